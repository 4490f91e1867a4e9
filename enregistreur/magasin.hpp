// The recordings, kept in SQLite in the data folder: what is planned, what
// runs, what is done or failed and why, how much of each file is known to be
// on the disk, and the gaps each recording has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::sqlite {
class Base;
}

namespace kova::enregistreur {

inline constexpr std::string_view PREVU = "prevu";
inline constexpr std::string_view EN_COURS = "en_cours";
inline constexpr std::string_view TERMINE = "termine";
inline constexpr std::string_view ECHEC = "echec";

// A stretch the recording lacks (origin out of reach, program stopped),
// in seconds since 1970 and seconds.
struct Lacune {
    std::int64_t debut = 0, duree = 0;
};

struct Enregistrement {
    std::int64_t id = 0;
    std::string nom;     // the channel's name
    std::string titre;   // the programme's, when it came from the guide
    std::string adresse;
    std::int64_t debut = 0, fin = 0;  // seconds since 1970
    std::string etat;                 // PREVU, EN_COURS, TERMINE, ECHEC
    std::string fichier;              // its name in the recordings' folder; empty before the first byte
    std::int64_t octets = 0;          // of the file, synced
    std::int64_t duree_ms = 0;        // of the media written
    std::int64_t manquants = 0;       // segments the origin lost, skipped
    std::int64_t parties = 0;         // times it started (a restart adds one)
    std::string raison;               // French; why it failed or stopped early
    std::int64_t maj = 0;             // when it last wrote
    std::vector<Lacune> lacunes;
};

class Magasin {
  public:
    // Opens the store (a damaged one is set aside, see sqlite.hpp; `ecarte`
    // then says why). Throws sqlite::EchecSqlite when not even a new one can
    // be made.
    Magasin(const std::filesystem::path& fichier, std::string& ecarte);
    ~Magasin();
    Magasin(const Magasin&) = delete;
    Magasin& operator=(const Magasin&) = delete;

    // Every call is safe from any thread.
    std::int64_t ajouter(const Enregistrement& e);
    std::vector<Enregistrement> tous();
    std::optional<Enregistrement> un(std::int64_t id);
    void etat(std::int64_t id, std::string_view etat, std::string_view raison);
    void raison(std::int64_t id, std::string_view raison);
    void fichier(std::int64_t id, std::string_view nom);
    void progression(std::int64_t id, std::int64_t octets, std::int64_t duree_ms,
                     std::int64_t manquants, std::int64_t maj);
    void nouvelle_partie(std::int64_t id);
    void lacune(std::int64_t id, Lacune l);
    bool supprimer(std::int64_t id);

  private:
    std::mutex verrou_;
    std::unique_ptr<sqlite::Base> base_;
};

}  // namespace kova::enregistreur
