#include "http/redirection.hpp"

#include <vector>

#include "text/adresse.hpp"
#include "text/pourcent.hpp"
#include "text/utf8.hpp"

namespace kova {

std::string location_dossier(std::string_view cible) {
    const auto parties = decouper_cible(cible);
    const auto decode = decoder_pourcent_texte(parties.chemin);
    const auto composants = composants_normalises(decode);
    std::string chemin;
    for (auto c : composants) chemin += "/" + encoder_pourcent_chemin(c);
    // Encoding already turns "\" into "%5C"; the leading run is collapsed all
    // the same, so that no path here can ever read as "//host".
    const auto premier = chemin.find_first_not_of("/\\");
    chemin = "/" + (premier == std::string::npos ? std::string() : chemin.substr(premier));
    if (!chemin.ends_with('/')) chemin += '/';
    return chemin + depuis_latin1(parties.suite);
}

}  // namespace kova
