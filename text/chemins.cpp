// Lexical normalisation of paths: one walk over the segments, for the
// addresses of lists and for the paths of local files.
#include <cstring>

#include "text/adresse.hpp"
#include "text/adresse_interne.hpp"

namespace kova {

namespace detail {

// True when normalising would not change the path: no "." or ".." segment,
// and (unless `vides_permis`) no empty segment before the last. A relative
// path like that, joined to a normalised directory, is already normalised.
bool chemin_simple(std::string_view chemin, bool vides_permis) {
    if (chemin.empty()) return true;
    const char* p = chemin.data();
    const size_t n = chemin.size();
    for (const char* point = p; (point = static_cast<const char*>(
                                     std::memchr(point, '.', size_t(p + n - point)))) != nullptr;) {
        if (point == p || point[-1] == '/') {
            const char* fin = point + 1;
            if (fin < p + n && *fin == '.') ++fin;
            if (fin == p + n || *fin == '/') return false;
        }
        if (++point == p + n) break;
    }
    return vides_permis || chemin.find("//") == std::string_view::npos;
}

// Takes the segments of `chemin` into `pile`: "." is skipped, ".." drops the
// last entry (and does nothing at the root), and a "." or ".." at the very end
// leaves a trailing "/". With `filtrer`, empty segments are dropped except the
// first and the last of the whole path (`debut_chemin`/`fin_chemin` tell
// whether `chemin` holds them), so that "a//b" counts as "a/b".
void empiler(std::string_view chemin, bool filtrer, bool debut_chemin, bool fin_chemin,
             std::vector<std::string_view>& pile) {
    size_t debut = 0;
    for (bool premier = debut_chemin;; premier = false) {
        size_t barre = chemin.find('/', debut);
        bool dernier = barre == std::string_view::npos;
        std::string_view seg =
            chemin.substr(debut, dernier ? std::string_view::npos : barre - debut);
        bool final = dernier && fin_chemin;
        if (seg == ".") {
            if (final) pile.emplace_back();
        } else if (seg == "..") {
            if (!pile.empty()) pile.pop_back();
            if (final) pile.emplace_back();
        } else if (!seg.empty() || !filtrer || premier || final) {
            pile.push_back(seg);
        }
        if (dernier) return;
        debut = barre + 1;
    }
}

void joindre(const std::vector<std::string_view>& pile, bool racine, std::string& sortie) {
    size_t depart = sortie.size();
    for (size_t k = 0; k < pile.size(); ++k) {
        if (k) sortie += '/';
        sortie += pile[k];
    }
    if (sortie.size() == depart)
        sortie += '/';
    else if (racine && sortie[depart] != '/')
        sortie.insert(sortie.begin() + depart, '/');
}

}  // namespace detail

std::vector<std::string_view> composants_normalises(std::string_view chemin) {
    std::vector<std::string_view> composants;
    detail::empiler(chemin, true, false, false, composants);
    return composants;
}

}  // namespace kova
