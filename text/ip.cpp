// IP literals.
#include "text/adresse.hpp"
#include "text/adresse_interne.hpp"

namespace kova {

using namespace detail;

// Dotted quad, four decimal numbers up to 255 without leading zeros (a leading
// zero reads as octal to some resolvers, so it is not an address we accept).
bool est_ipv4(std::string_view s) noexcept {
    int parties = 0;
    size_t i = 0;
    for (;;) {
        size_t debut = i;
        int valeur = 0;
        while (i < s.size() && est_chiffre(s[i]) && i - debut < 4)
            valeur = valeur * 10 + (s[i++] - '0');
        size_t longueur = i - debut;
        if (longueur == 0 || longueur > 3 || (longueur > 1 && s[debut] == '0') || valeur > 255)
            return false;
        ++parties;
        if (i == s.size()) return parties == 4;
        if (s[i] != '.' || parties == 4) return false;
        ++i;
    }
}

// RFC 4291 text form: eight groups of one to four hex digits, at most one "::"
// standing for at least one group, an optional dotted quad as the last two
// groups, and an optional zone ("%" and a non-empty name).
bool est_ipv6(std::string_view s) noexcept {
    if (size_t pct = s.find('%'); pct != std::string_view::npos) {
        std::string_view zone = s.substr(pct + 1);
        if (zone.empty() || zone.find('%') != std::string_view::npos) return false;
        s = s.substr(0, pct);
    }
    const size_t n = s.size();
    size_t i = 0, groupes = 0;
    bool abrege = false;
    if (s.starts_with("::")) {
        abrege = true;
        i = 2;
        if (i == n) return true;
    }
    for (;;) {
        size_t debut = i;
        while (i < n && est_hex(s[i])) ++i;
        if (i < n && s[i] == '.') {
            if (!est_ipv4(s.substr(debut))) return false;
            groupes += 2;
            break;
        }
        if (i == debut || i - debut > 4) return false;
        ++groupes;
        if (i == n) break;
        if (s[i] != ':') return false;
        if (++i == n) return false;
        if (s[i] == ':') {
            if (abrege) return false;
            abrege = true;
            if (++i == n) break;
        }
    }
    return abrege ? groupes < 8 : groupes == 8;
}

bool est_ipvfutur(std::string_view s) noexcept {
    if (s.size() < 2 || (s[0] != 'v' && s[0] != 'V')) return false;
    const auto point = s.find('.');
    if (point == std::string_view::npos || point == 1 || point + 1 == s.size()) return false;
    for (char c : s.substr(1, point - 1))
        if (!est_hex(c)) return false;
    for (char c : s.substr(point + 1))
        if (!est_lettre(c) && !est_chiffre(c) &&
            std::string_view("-._~!$&'()*+,;=:").find(c) == std::string_view::npos)
            return false;
    return true;
}

}  // namespace kova
