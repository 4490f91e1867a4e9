/*
 * Answers a GET or HEAD for a static file or folder. servir_statique maps the target to a path
 * with chemin_local, then hands a file to servir_fichier, or sends a folder to a redirect, its
 * index page or servir_dossier. The functions keep no state between requests. Each finishes the
 * checks that can end in a 404 before commencer_reponse, since an error page can't follow headers
 * already begun.
 */
#include "http/statique.hpp"

#include <fstream>
#include <system_error>
#include <vector>

#include "base/systeme.hpp"
#include "http/dates.hpp"
#include "http/page_dossier.hpp"
#include "http/redirection.hpp"
#include "http/types_media.hpp"
#include "text/adresse.hpp"
#include "text/pourcent.hpp"
#include "text/utf8.hpp"

namespace kova {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t TAILLE_MORCEAU = 65536;  // pieces of a file

// Whether the second character (not byte) of `composant`, valid UTF-8, is a
// colon: Windows takes "C:", and "é:" as well, for a drive.
bool deux_points_second(std::string_view composant) {
    if (composant.empty()) return false;
    // The first byte gives the character's length: "é:" is C3 A9 3A, so `premier` is 2 and the
    // colon is looked for at index 2.
    const std::size_t premier = longueur_utf8(static_cast<unsigned char>(composant[0]));
    return composant.size() > premier && composant[premier] == ':';
}

void servir_fichier(const Demande& d, Reponse& r, const fs::path& chemin) {
    // A trailing slash after a file's name, or anything but a plain file (a
    // pipe would hold the connection forever).
    std::error_code ec;
    if (!chemin.has_filename() || !fs::is_regular_file(chemin, ec))
        return r.page_erreur(404, "Fichier introuvable");
    std::ifstream fichier(chemin, std::ios::binary);
    if (!fichier) return r.page_erreur(404, "Fichier introuvable");
    const auto modifie = fs::last_write_time(chemin, ec);
    if (ec) return r.page_erreur(404, "Fichier introuvable");
    // HTTP dates carry whole seconds. Without the floor, a file changed at 12:00:00.7 would stay
    // later than the 12:00:00 the browser sends back, and would never get a 304.
    const auto modification =
        std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(modifie));

    const auto depuis = wire::chercher(d.champs, "If-Modified-Since");
    // If-None-Match takes precedence over the date in HTTP, so its presence brings the full
    // answer. So does a date that can't be read.
    if (depuis && !wire::chercher(d.champs, "If-None-Match")) {
        if (const auto date = lire_date_http(*depuis); date && modification <= *date) {
            r.commencer_reponse(304);
            r.terminer_entetes();
            return;
        }
    }

    fichier.seekg(0, std::ios::end);
    const auto fin = fichier.tellg();
    fichier.seekg(0, std::ios::beg);
    if (fin < 0 || !fichier) return r.page_erreur(404, "Fichier introuvable");
    const auto taille = static_cast<std::uint64_t>(fin);

    r.commencer_reponse(200);
    r.ajouter_entete("Content-type", type_contenu(chemin));
    r.ajouter_entete("Content-Length", std::to_string(taille));
    r.ajouter_entete("Last-Modified", date_http(modification));
    r.terminer_entetes();
    // HEAD gets the same headers as GET, Content-Length included, but no body.
    if (d.methode == "HEAD") return;

    // Never more than announced; a file cut short while we send it leaves the
    // browser waiting, so the connection ends after it instead.
    std::string morceau(TAILLE_MORCEAU, '\0');
    std::uint64_t reste = taille;
    while (reste > 0) {
        // The last read is cut to what remains: 150000 bytes go out as 65536, 65536 and 18928.
        fichier.read(morceau.data(),
                     std::streamsize(std::min<std::uint64_t>(reste, morceau.size())));
        const auto lus = static_cast<std::size_t>(fichier.gcount());
        if (lus == 0) {
            r.fermer_apres_reponse();
            break;
        }
        r.ecrire_corps(std::string_view(morceau.data(), lus));
        reste -= lus;
    }
}

void servir_dossier(const Demande& d, Reponse& r, const fs::path& dossier) {
    std::vector<std::string> noms;
    std::error_code ec;
    fs::directory_iterator it(dossier, ec);
    if (ec) return r.page_erreur(404, "Dossier illisible");
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return r.page_erreur(404, "Dossier illisible");
        auto nom = texte_utf8(it->path().filename());
        // A separate error code: an entry whose type can't be read is listed without its "/" and
        // doesn't fail the whole listing.
        std::error_code ec_type;
        if (fs::is_directory(it->path(), ec_type)) nom += '/';
        noms.push_back(std::move(nom));
    }
    // A failed increment turns `it` into the end iterator, so the loop stops as if complete; this
    // check keeps a partial listing from being sent.
    if (ec) return r.page_erreur(404, "Dossier illisible");
    const auto corps =
        page_dossier(decoder_pourcent_texte(decouper_cible(d.cible).chemin), std::move(noms));
    r.commencer_reponse(200);
    r.ajouter_entete("Content-type", "text/html; charset=utf-8");
    r.ajouter_entete("Content-Length", std::to_string(corps.size()));
    r.terminer_entetes();
    if (d.methode != "HEAD") r.ecrire_corps(corps);
}

}  // namespace

std::optional<std::filesystem::path> chemin_local(std::string_view cible,
                                                  const std::filesystem::path& racine,
                                                  bool windows) {
    // No folder, no file: an empty path would name the current directory.
    if (racine.empty()) return std::nullopt;
    // Cut before decoding, so that an encoded "?" stays in the name: "/a%3Fb?x=1" names the file
    // "a?b".
    cible = cible.substr(0, cible.find_first_of("?#"));
    const bool barre_finale = !cible.empty() && cible.back() == '/';
    const auto decode = decoder_pourcent_texte(cible);
    // System calls end a name at a NUL, so "a.txt%00.png" would open "a.txt".
    if (decode.find('\0') != std::string::npos) return std::nullopt;

    // Lexical normalisation from the root: ".." never climbs above it.
    const auto composants = composants_normalises(decode);
    auto chemin = racine;
    for (auto c : composants) {
        // Such a component is skipped, not refused: "/a/C:/b" gives a/b under `racine`. Appended
        // on Windows, a drive would replace the path built so far, and a backslash would act as a
        // separator that the normalisation did not handle.
        if (windows && (c.find('\\') != std::string_view::npos || deux_points_second(c))) continue;
        chemin /= chemin_utf8(c);
    }
    // Puts back the slash lost with the split into components; servir_fichier relies on it to
    // refuse "/a.txt/".
    if (barre_finale) chemin += std::filesystem::path::preferred_separator;
    return chemin;
}

std::optional<std::filesystem::path> chemin_local(std::string_view cible,
                                                  const std::filesystem::path& racine) {
    return chemin_local(cible, racine, chemins_windows());
}

void servir_statique(const Services&, const Demande& d, Reponse& r) {
    const auto chemin = chemin_local(d.cible, d.dossier_www);
    if (!chemin) return r.page_erreur(404, "Fichier introuvable");
    std::error_code ec;
    // A path that doesn't exist or can't be examined also goes this way, and gets its 404 there.
    if (!fs::is_directory(*chemin, ec)) return servir_fichier(d, r, *chemin);

    const auto parties = decouper_cible(d.cible);
    // Without the final "/", the browser would resolve a page's relative links one level too high:
    // "a.css" in "/docs" would become "/a.css".
    if (!parties.chemin.ends_with('/')) {
        r.commencer_reponse(301);
        r.ajouter_entete("Location", location_dossier(d.cible));
        r.ajouter_entete("Content-Length", "0");
        r.terminer_entetes();
        return;
    }
    for (const char* index : {"index.html", "index.htm"}) {
        const auto page = *chemin / index;
        if (fs::is_regular_file(page, ec)) return servir_fichier(d, r, page);
    }
    servir_dossier(d, r, *chemin);
}

}  // namespace kova
