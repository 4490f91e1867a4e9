// One guide file from its address into the store: fetched by the upstream
// client into a file beside the store (downloads from several servers run at
// once, while the store takes one writer), then inflated and parsed, written
// in one transaction that only a complete file commits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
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

// A file that reads well but gives no programme at all (an empty
// <tv></tv>, a well-formed quota page): nothing is replaced, the channels
// keep the programmes they had, and the file is tried again later.
inline constexpr std::string_view FICHIER_VIDE = "fichier vide";
class FichierVide : public EchecImport {
  public:
    FichierVide() : EchecImport(std::string(FICHIER_VIDE)) {}
};

struct OptionsImport {
    std::uint64_t plafond = TAILLE_MAX_FICHIER;
    // Each step up to the answer's head: guide servers often make the file
    // on demand and take their time before the first byte.
    std::chrono::milliseconds delai = std::chrono::seconds(90);
    // No byte for this long ends the download.
    std::chrono::milliseconds silence = std::chrono::seconds(60);
    // The whole download's limit: `duree` plus the time the announced size
    // (else the bytes received so far) takes at `debit` bytes a second.
    std::chrono::milliseconds duree = std::chrono::minutes(10);
    std::uint64_t debit = 16 * 1024;
    // The program's own port: an address that leads back to it is refused.
    std::uint16_t port_propre = 0;
    // Set by another thread to drop the import at its next read.
    const std::atomic<bool>* arret = nullptr;
};

struct BilanImport {
    std::uint64_t programmes = 0;
    std::uint64_t octets = 0;      // as received
    std::uint64_t octets_xml = 0;  // once inflated
};

// Throws EchecAmont, EchecImport, EchecXmltv or sqlite::EchecSqlite; the
// file's previous data then stays as it was. A stalled or too slow download
// is an EchecImport (the server answered: only this file is at fault).
BilanImport importer_fichier(Magasin& magasin, std::string_view adresse, std::int64_t maintenant,
                             const OptionsImport& options = {});

// The download alone, into `destination` (replaced); returns the bytes
// received. Same failures as importer_fichier's fetch.
std::uint64_t telecharger(std::string_view adresse, const std::filesystem::path& destination,
                          const OptionsImport& options);

// Whether a fetch failure says that the server cannot be reached at all
// (unknown name, connection impossible), as opposed to a server that
// answered badly or slowly: only the first holds the server's other files.
bool serveur_injoignable(const EchecAmont& e);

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
