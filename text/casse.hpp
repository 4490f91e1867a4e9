// ASCII case: the case rules of schemes, header names, tags and extensions.
// Bytes beyond ASCII are never changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kova {

constexpr char minuscule_ascii(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Appends without clearing, so a caller can build on text already in `sortie`.
inline void ajouter_minuscules_ascii(std::string& sortie, std::string_view texte) {
    for (char c : texte) sortie += minuscule_ascii(c);
}

inline std::string minuscules_ascii(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    ajouter_minuscules_ascii(sortie, texte);
    return sortie;
}

constexpr bool egal_sans_casse(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscule_ascii(a[i]) != minuscule_ascii(b[i])) return false;
    return true;
}

constexpr bool finit_par_sans_casse(std::string_view texte, std::string_view fin) noexcept {
    // The length test comes first: without it the subtraction would wrap and `substr` would throw
    // on a text shorter than `fin`.
    return texte.size() >= fin.size() &&
           egal_sans_casse(texte.substr(texte.size() - fin.size()), fin);
}

constexpr bool contient_sans_casse(std::string_view texte, std::string_view mot) noexcept {
    // Adding the sizes rather than subtracting them avoids a wrap when `mot` is longer than the
    // text; the loop then does not run. An empty `mot` matches at 0, even in an empty text.
    for (std::size_t i = 0; i + mot.size() <= texte.size(); ++i)
        if (egal_sans_casse(texte.substr(i, mot.size()), mot)) return true;
    return false;
}

}  // namespace kova
