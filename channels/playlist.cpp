#include "channels/playlist.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

#include "base/dossiers.hpp"
#include "base/erreurs.hpp"
#include "base/journal.hpp"
#include "upstream/amont.hpp"
#include "upstream/corps.hpp"

namespace kova {

namespace fs = std::filesystem;

namespace {

// A fresh list that cannot be had for a reason of our own (the upstream
// client's own failures are EchecAmont); the fallbacks answer instead.
class EchecSource : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A download that gives no usable body.
class EchecTelechargement : public EchecSource {
    using EchecSource::EchecSource;
};

// The cache file could not be replaced; what() is the system's reason.
class EchecCache : public EchecSource {
    using EchecSource::EchecSource;
};

// Age of the file from its modification time; nullopt when it cannot be
// examined (absent included).
std::optional<std::chrono::duration<double>> age(const fs::path& fichier) {
    std::error_code ec;
    const auto modifie = fs::last_write_time(fichier, ec);
    if (ec) return std::nullopt;
    return std::chrono::duration<double>(fs::file_time_type::clock::now() - modifie);
}

// The whole file, or nullopt when it is not a plain file that reads whole
// (a folder or a pipe in its place counts as no file).
std::optional<std::string> lire_fichier(const fs::path& chemin) {
    std::error_code ec;
    if (!fs::is_regular_file(chemin, ec)) return std::nullopt;
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return std::nullopt;
    std::string octets;
    char tampon[65536];
    while (f.read(tampon, sizeof tampon) || f.gcount() > 0)
        octets.append(tampon, std::size_t(f.gcount()));
    if (f.bad()) return std::nullopt;
    return octets;
}

// The body, cut off at TAILLE_MAX_PLAYLIST instead of filling the memory,
// and never half a list.
std::string telecharger(const SourcesPlaylist& s) {
    OptionsOuverture o;
    o.delai = s.delai;
    o.limite_totale = s.limite;
    auto reponse = ouvrir(s.adresse, o);
    try {
        LecteurCorps corps(reponse, TAILLE_MAX_PLAYLIST);
        auto liste = corps.lire_tout();
        reponse.fermer();
        return liste;
    } catch (const CorpsTropVolumineux&) {
        throw EchecTelechargement("liste trop volumineuse (plus de " +
                                  std::to_string(TAILLE_MAX_PLAYLIST >> 20) + " Mio)");
    } catch (const CorpsInterrompu& e) {
        throw EchecTelechargement("liste interrompue (" + std::to_string(e.recus()) +
                                  " octets sur " + std::to_string(e.annoncee()) + ")");
    }
}

std::string raison_systeme(int numero) {
    if (numero == 0) return "erreur d'écriture";
    const std::error_code code(numero, std::generic_category());
    if (code == std::errc::file_too_large) return "fichier trop volumineux pour le système";
    if (code == std::errc::io_error) return "erreur d'entrée-sortie";
    if (code == std::errc::no_space_on_device) return "disque plein";
    return texte_erreur(code);
}

// Writes beside the cache and renames over it, so that a write that fails
// part-way (a full disk) leaves the previous list whole: a later request would
// otherwise take half a list for a fresh cache. Throws EchecCache.
void ecrire_cache(const fs::path& cache, std::string_view corps) {
    // A name of its own per write: two copies of the program share the folder.
    static thread_local std::mt19937_64 alea{std::random_device{}()};
    char suffixe[32];
    std::snprintf(suffixe, sizeof suffixe, ".%016llx.tmp", static_cast<unsigned long long>(alea()));
    fs::path temporaire = cache;
    temporaire += suffixe;

    auto echouer = [&](int numero) {
        std::error_code ignore;
        fs::remove(temporaire, ignore);
        throw EchecCache(raison_systeme(numero));
    };
    {
        errno = 0;
        std::ofstream f(temporaire, std::ios::binary | std::ios::trunc);
        if (!f) echouer(errno);
        errno = 0;
        f.write(corps.data(), std::streamsize(corps.size()));
        f.flush();
        if (!f) echouer(errno);
        errno = 0;
        f.close();
        if (!f) echouer(errno);
    }
    std::error_code ec;
    fs::rename(temporaire, cache, ec);
    if (ec) echouer(ec.value());
}

Playlist servir(const SourcesPlaylist& s,
               std::optional<std::chrono::steady_clock::time_point>& echec_cache) {
    const auto age_cache = age(s.cache);
    if (age_cache && cache_frais(*age_cache)) {
        if (auto liste = lire_fichier(s.cache)) return {std::move(*liste), CACHE};
    }
    const auto maintenant = std::chrono::steady_clock::now();
    // A cache that could not be written lately: downloading again would only
    // fail to keep the list again.
    const bool attendre = echec_cache && maintenant - *echec_cache < MAJ_PLAYLIST;
    if (!attendre) {
        try {
            auto corps = telecharger(s);
            if (playlist_acceptee(corps)) {
                // A list that could not be kept goes the way of a failed
                // download: the answer comes from the fallbacks below.
                try {
                    ecrire_cache(s.cache, corps);
                } catch (const EchecCache&) {
                    echec_cache = maintenant;
                    throw;
                }
                echec_cache.reset();
                return {std::move(corps), EN_LIGNE};
            }
            journal::warning("playlist inattendue (%d octets), ignorée", corps.size());
        } catch (const EchecAmont& e) {
            journal::warning("playlist injoignable : %s", e.what());
        } catch (const EchecCache& e) {
            journal::warning("playlist reçue mais impossible à garder en cache : %s", e.what());
        } catch (const EchecSource& e) {
            journal::warning("playlist injoignable : %s", e.what());
        }
    }
    if (age_cache) {
        if (auto liste = lire_fichier(s.cache)) return {std::move(*liste), CACHE};
    }
    if (auto liste = lire_fichier(s.instantane)) return {std::move(*liste), INSTANTANE};
    throw PlaylistIndisponible();
}

}  // namespace

const fs::path& CACHE_PLAYLIST() {
    static const fs::path chemin = dossier_donnees() / "playlist.m3u8";
    return chemin;
}

PlaylistIndisponible::PlaylistIndisponible()
    : std::runtime_error("liste des chaînes indisponible") {}

bool cache_frais(std::chrono::duration<double> age) noexcept {
    return age < MAJ_PLAYLIST;
}

bool playlist_acceptee(std::string_view corps) noexcept {
    const auto debut = corps.find_first_not_of(" \t\n\r\v\f");
    return debut != std::string_view::npos && corps.substr(debut).starts_with("#EXTM3U");
}

SourcesPlaylist sources_programme() {
    return {std::string(SOURCE_PLAYLIST), CACHE_PLAYLIST(), dossier_www() / "playlist.m3u8",
            std::chrono::duration_cast<std::chrono::milliseconds>(DELAI)};
}

namespace {

// Temporaries of cache writes that never finished (the program killed in
// the middle): "playlist.m3u8.<hex>.tmp" beside the cache. One younger than
// an hour may be another copy's write in progress, and is left alone.
void retirer_temporaires(const fs::path& cache) {
    const auto prefixe = cache.filename().string() + ".";
    std::error_code ec;
    for (fs::directory_iterator i(cache.parent_path(), ec), fin; !ec && i != fin; i.increment(ec)) {
        const auto nom = i->path().filename().string();
        if (!nom.starts_with(prefixe) || !nom.ends_with(".tmp")) continue;
        const auto a = age(i->path());
        if (!a || *a < std::chrono::hours(1)) continue;
        std::error_code ignore;
        if (fs::remove(i->path(), ignore))
            journal::info("fichier temporaire abandonné retiré : %s", i->path());
    }
}

}  // namespace

ListeChaines::ListeChaines(SourcesPlaylist sources) : sources_(std::move(sources)) {
    retirer_temporaires(sources_.cache);
}

Playlist ListeChaines::playlist() {
    std::lock_guard garde(_verrou_playlist);
    return servir(sources_, echec_cache_);
}

}  // namespace kova
