// A recording's file, open for appending. What the store says was written is
// on the disk: the file is synced before the store moves on, and a file
// reopened after a crash is first cut back to that length.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kova::enregistreur {

class FichierAjout {
  public:
    // Opens `chemin` (creating it) and cuts it to `longueur` bytes; writes
    // go at the end. Throws std::system_error.
    FichierAjout(const std::filesystem::path& chemin, std::uint64_t longueur);
    ~FichierAjout();
    FichierAjout(const FichierAjout&) = delete;
    FichierAjout& operator=(const FichierAjout&) = delete;

    // Throws std::system_error (disk full, removed medium…).
    void ecrire(std::string_view octets);
    // Up to here, on the disk itself.
    void synchroniser();
    std::uint64_t taille() const noexcept { return taille_; }

  private:
    std::intptr_t f_ = -1;
    std::uint64_t taille_ = 0;
};

}  // namespace kova::enregistreur
