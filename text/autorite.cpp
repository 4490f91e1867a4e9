/*
 * Peels the user information off first, then reads the rest either as a bracketed host or as a
 * host cut at its first colon, and reports misplaced brackets through `defaut` instead of failing.
 */
#include "text/autorite.hpp"

namespace kova {

Autorite decouper_autorite(std::string_view reseau) noexcept {
    Autorite a;
    // The last "@" counts: "a:b@c@h:80" gives the user "a:b@c", the host "h" and the port "80".
    if (const auto at = reseau.rfind('@'); at != std::string_view::npos) {
        a.a_utilisateur = true;
        a.utilisateur = reseau.substr(0, at);
        reseau.remove_prefix(at + 1);
    }
    if (reseau.starts_with('[')) {
        const auto ferme = reseau.find(']');
        if (ferme == std::string_view::npos) {
            a.defaut = Autorite::Defaut::crochet;
            a.hote = reseau.substr(1);
            return a;
        }
        a.crochets = true;
        a.hote = reseau.substr(1, ferme - 1);
        const auto apres = reseau.substr(ferme + 1);
        if (apres.starts_with(':')) {
            a.a_port = true;
            a.port = apres.substr(1);
        } else if (!apres.empty()) {
            a.defaut = Autorite::Defaut::apres_crochet;
        }
        // Catches "[::1]:8]"; the port is still empty here when no ":" followed the bracket.
        if (a.port.find_first_of("[]") != std::string_view::npos)
            a.defaut = Autorite::Defaut::crochet;
        return a;
    }
    const auto dp = reseau.find(':');
    a.hote = reseau.substr(0, dp);
    if (dp != std::string_view::npos) {
        a.a_port = true;
        a.port = reseau.substr(dp + 1);
    }
    if (reseau.find_first_of("[]") != std::string_view::npos) a.defaut = Autorite::Defaut::crochet;
    return a;
}

}  // namespace kova
