#include "http/routes.hpp"

#include "base/constantes.hpp"
#include "http/gestionnaire.hpp"
#include "http/statique.hpp"
#include "text/adresse.hpp"

namespace kova {

namespace {

// What an instance probe looks for.
void route_signature(Gestionnaire& g) {
    g._envoyer(200, NOM, "text/plain");
}

void route_playlist(Gestionnaire& g) {
    g.page_erreur(503, "Service indisponible", "La liste des chaînes n'est pas encore disponible.");
}

void route_relais(Gestionnaire& g, std::string_view /*requete*/) {
    g.page_erreur(503, "Service indisponible", "Le relais des flux n'est pas encore disponible.");
}

}  // namespace

void router(Gestionnaire& g) {
    const auto parties = decouper_cible(g.cible());
    if (parties.chemin == SIGNATURE)
        route_signature(g);
    else if (parties.chemin == "/api/playlist")
        route_playlist(g);
    else if (parties.chemin == "/p")
        route_relais(g, parties.requete);
    else
        servir_statique(g);
}

}  // namespace kova
