// Shared by the address files of this folder only: the pieces of splitting
// and of path normalisation that resolution reuses. Not for other modules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/adresse.hpp"

namespace kova::detail {

inline constexpr bool est_lettre(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline constexpr bool est_chiffre(char c) {
    return c >= '0' && c <= '9';
}
inline constexpr bool est_hex(char c) {
    return est_chiffre(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline constexpr bool est_car_schema(char c) {
    return est_lettre(c) || est_chiffre(c) || c == '+' || c == '-' || c == '.';
}

// Drops what browsers ignore (leading controls and spaces, TAB/CR/LF
// anywhere); copies into `tampon` only when it must.
std::string_view nettoyer(std::string_view texte, std::string& tampon);
// Throws EchecAdresse, quoting the address cut short.
[[noreturn]] void echouer(std::string_view adresse, std::string_view raison);
// Splits an already cleaned address; `originale` only serves the error
// message. With `verifier` false the bracket checks are skipped.
VueAdresse decouper_vue(std::string_view s, std::string_view originale, bool verifier = true);
// Appends "?query" and "#fragment" when present.
void ecrire_suite(std::string& sortie, const VueAdresse& v);

// The one lexical path normaliser (chemins.cpp), for list resolution and for
// local paths alike.
bool chemin_simple(std::string_view chemin, bool vides_permis);
void empiler(std::string_view chemin, bool filtrer, bool debut_chemin, bool fin_chemin,
             std::vector<std::string_view>& pile);
void joindre(const std::vector<std::string_view>& pile, bool racine, std::string& sortie);

}  // namespace kova::detail
