#include "http/requete_relais.hpp"

#include "text/pourcent.hpp"
#include "text/utf8.hpp"

namespace kova {

ParametresRelais lire_parametres_relais(std::string_view requete) {
    ParametresRelais p;
    bool adresse_trouvee = false;
    while (!requete.empty()) {
        const auto et = requete.find('&');
        const auto piece = requete.substr(0, et);
        requete = et == std::string_view::npos ? std::string_view() : requete.substr(et + 1);
        const auto egal = piece.find('=');
        if (egal == std::string_view::npos || egal + 1 == piece.size()) continue;
        const auto nom = utf8_repare(decoder_formulaire(piece.substr(0, egal)));
        if (nom == "brut") {
            p.brut = true;
        } else if (nom == "cle") {
            p.cle = true;
        } else if (nom == "u" && !adresse_trouvee) {
            p.url = utf8_repare(decoder_formulaire(piece.substr(egal + 1)));
            adresse_trouvee = true;
        }
    }
    return p;
}

}  // namespace kova
