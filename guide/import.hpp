// One guide file from its address into the store: fetched by the upstream
// client, inflated and parsed as the bytes arrive, written in one
// transaction that only a complete file commits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "guide/magasin.hpp"
#include "upstream/amont.hpp"

namespace kova::guide {

// Compressed size above which a file is not taken.
inline constexpr std::uint64_t TAILLE_MAX_FICHIER = std::uint64_t(256) << 20;

// A file refused or cut short on the way (too big, connection dropped
// before its announced length). what() is French.
class EchecImport : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct OptionsImport {
    std::uint64_t plafond = TAILLE_MAX_FICHIER;
    std::chrono::milliseconds delai = DELAI;
    // Set by another thread to drop the import at its next read.
    const std::atomic<bool>* arret = nullptr;
};

struct BilanImport {
    std::uint64_t programmes = 0;
    std::uint64_t octets = 0;      // as received
    std::uint64_t octets_xml = 0;  // once inflated
};

// Throws EchecAmont, EchecImport, EchecXmltv or sqlite::EchecSqlite; the
// file's previous data then stays as it was.
BilanImport importer_fichier(Magasin& magasin, std::string_view adresse, std::int64_t maintenant,
                             const OptionsImport& options = {});

// The same from bytes already read (a reader of any kind): what the
// benchmark and the tests of the reader use.
class Source {
  public:
    virtual ~Source() = default;
    // The next bytes; empty at the end.
    virtual std::string_view lire() = 0;
};
BilanImport importer_source(Magasin& magasin, std::string_view adresse, Source& source,
                            std::int64_t maintenant, std::uint64_t plafond = TAILLE_MAX_FICHIER);

}  // namespace kova::guide
