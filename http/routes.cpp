#include "http/routes.hpp"

#include "base/constantes.hpp"
#include "http/gestionnaire.hpp"
#include "http/requete_relais.hpp"
#include "http/route_guide.hpp"
#include "http/route_playlist.hpp"
#include "http/statique.hpp"
#include "text/adresse.hpp"

namespace kova {

namespace {

// What an instance probe looks for.
void route_signature(Gestionnaire& g) {
    g._envoyer(200, NOM, "text/plain");
}

void route_relais(Gestionnaire& g, std::string_view requete) {
    const auto p = lire_parametres_relais(requete);
    g.relais(p.url, p.brut);
}

}  // namespace

void router(Gestionnaire& g) {
    const auto parties = decouper_cible(g.cible());
    if (parties.chemin == SIGNATURE)
        route_signature(g);
    else if (parties.chemin == "/api/playlist")
        route_playlist(g);
    else if (parties.chemin == "/api/guide")
        route_guide(g, parties.requete);
    else if (parties.chemin == "/p")
        route_relais(g, parties.requete);
    else
        servir_statique(g);
}

}  // namespace kova
