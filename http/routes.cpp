/*
 * Chooses the route that answers a request by searching one constant table of methods and paths.
 * The router and the body limit go through the same search, so the limit applied to a body is that
 * of the route that will receive it.
 */
#include "http/routes.hpp"

#include <string>

#include "base/constantes.hpp"
#include "http/relais.hpp"
#include "http/route_enregistrements.hpp"
#include "http/route_guide.hpp"
#include "http/route_playlist.hpp"
#include "http/route_verification.hpp"
#include "http/statique.hpp"
#include "text/adresse.hpp"
#include "text/utf8.hpp"

namespace kova {

namespace {

// What an instance probe looks for.
void route_signature(const Services&, const Demande&, Reponse& r) {
    r._envoyer(200, NOM, "text/plain");
}

// One row of the table. The defaults suit an exact path with an ordinary body; a prefix row must
// spell out the body limit too, as `prefixe` comes after it.
struct Entree {
    std::string_view methode;
    std::string_view chemin;  // empty: any path not named before for this method
    Route route;
    std::size_t corps = CORPS_REQUETE_MAX;  // the longest body it takes
    bool prefixe = false;                   // `chemin` and anything after it
};

// First match wins.
// clang-format off
constexpr Entree TABLE[] = {
    {"GET", SIGNATURE, route_signature},
    {"GET", "/api/playlist", route_playlist},
    {"GET", "/api/guide", route_guide},
    {"GET", "/api/verification/progression", route_verification_progression},
    {"GET", "/api/verification/resultats", route_verification_resultats},
    {"POST", "/api/verification/demarrer", route_verification_demarrer, CORPS_MAX_VERIFICATION},
    {"POST", "/api/verification/arreter", route_verification_arreter},
    {"POST", "/api/verification/lecture", route_verification_lecture},
    {"GET", "/api/enregistrements", route_enregistrements_liste},
    {"POST", "/api/enregistrements", route_enregistrements_ajouter},
    {"DELETE", "/api/enregistrements/", route_enregistrements_supprimer, CORPS_REQUETE_MAX, true},
    {"GET", "/enregistrements/", route_enregistrement_fichier, CORPS_REQUETE_MAX, true},
    {"HEAD", "/enregistrements/", route_enregistrement_fichier, CORPS_REQUETE_MAX, true},
    {"GET", "/p", route_relais},
    {"GET", {}, servir_statique},
    {"HEAD", {}, servir_statique},
};
// clang-format on

const Entree* entree(std::string_view methode, std::string_view chemin) noexcept {
    // The order of the rows matters: an empty path matches everything for its method, so those
    // rows must stay last. "/enregistrements/7" reaches the recordings' route only because its row
    // comes before them. POST and DELETE have no such row, so an unknown path gives null.
    for (const auto& e : TABLE)
        if (e.methode == methode &&
            (e.chemin.empty() || e.chemin == chemin || (e.prefixe && chemin.starts_with(e.chemin))))
            return &e;
    return nullptr;
}

}  // namespace

std::size_t corps_max(std::string_view methode, std::string_view chemin) noexcept {
    const auto* e = entree(methode, chemin);
    // A request that no row takes still has a bounded body.
    return e ? e->corps : CORPS_REQUETE_MAX;
}

void router(const Services& services, const Demande& d, Reponse& r) {
    // Only the path is compared: "/api/guide?ids=x" is looked up as "/api/guide".
    if (const auto* e = entree(d.methode, decouper_cible(d.cible).chemin))
        return e->route(services, d, r);
    // A method nothing takes, or one taken elsewhere only (POST).
    r.page_erreur(501, "Méthode non prise en charge (" + depuis_latin1(d.methode) + ")");
}

}  // namespace kova
