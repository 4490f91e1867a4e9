/*
 * Reads the query of a relay request into its parameters, and writes the channel's headers back as
 * query text so that the addresses of a rewritten list carry them on. The query is cut at "&" and
 * "=" before anything is decoded, so an encoded "%26" stays inside its value.
 */
#include "http/requete_relais.hpp"

#include "text/pourcent.hpp"
#include "text/utf8.hpp"

#include <utility>

namespace kova {

ParametresRelais lire_parametres_relais(std::string_view requete) {
    ParametresRelais p;
    bool adresse_trouvee = false, agent_trouve = false, referent_trouve = false;
    while (!requete.empty()) {
        const auto et = requete.find('&');
        const auto piece = requete.substr(0, et);
        requete = et == std::string_view::npos ? std::string_view() : requete.substr(et + 1);
        const auto egal = piece.find('=');
        // Dropped before the "first one wins" tests below: in "u=&u=x" the address is "x".
        if (egal == std::string_view::npos || egal + 1 == piece.size()) continue;
        const auto nom = utf8_repare(decoder_formulaire(piece.substr(0, egal)));
        // The value is not looked at: "brut=0" turns raw mode on just as "brut=1" does.
        if (nom == "brut") {
            p.brut = true;
        } else if (nom == "cle") {
            p.cle = true;
        } else if (nom == "u" && !adresse_trouvee) {
            p.url = utf8_repare(decoder_formulaire(piece.substr(egal + 1)));
            adresse_trouvee = true;
        } else if (nom == "agent" && !agent_trouve) {
            p.entetes.agent = utf8_repare(decoder_formulaire(piece.substr(egal + 1)));
            agent_trouve = true;
        } else if (nom == "referent" && !referent_trouve) {
            p.entetes.referent = utf8_repare(decoder_formulaire(piece.substr(egal + 1)));
            referent_trouve = true;
        }
    }
    // The agent is checked first and the first refusal ends the check, so one reason at most is
    // kept.
    for (const auto& [nom, valeur] :
         {std::pair{"User-Agent", &p.entetes.agent}, std::pair{"Referer", &p.entetes.referent}}) {
        if (auto refus = valeur_entete_refusee(nom, *valeur)) {
            p.refus = std::move(*refus);
            break;
        }
    }
    return p;
}

std::string suite_entetes(const EntetesChaine& entetes) {
    std::string s;
    if (!entetes.agent.empty()) {
        s += "&agent=";
        encoder_pourcent(entetes.agent, s);
    }
    if (!entetes.referent.empty()) {
        s += "&referent=";
        encoder_pourcent(entetes.referent, s);
    }
    return s;
}

}  // namespace kova
