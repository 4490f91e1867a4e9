#include "http/page_dossier.hpp"

#include <algorithm>
#include <utility>

#include "text/pourcent.hpp"
#include "text/utf8.hpp"

namespace kova {
namespace {

// The lower case of the capitals of Latin-1, Latin Extended-A, Greek and
// Cyrillic (besides A to Z); every other code point stays as it is.
char32_t minuscule(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 32;  // × has no case
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return U'i';  // İ
        if (c == 0x178) return 0xFF;  // Ÿ
        // Pairs, capital first: even capitals, except in two runs where the
        // lone ĸ and ŉ shift them to odd.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 ? c + 1 : c;
        if (c <= 0x137 || (c >= 0x14A && c <= 0x177)) return c % 2 ? c : c + 1;
        return c;
    }
    if (c == 0x386) return 0x3AC;                 // Ά
    if (c >= 0x388 && c <= 0x38A) return c + 37;  // Έ Ή Ί
    if (c == 0x38C) return 0x3CC;                 // Ό
    if (c == 0x38E || c == 0x38F) return c + 63;  // Ύ Ώ
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;  // Ѐ to Џ
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

// Sort key of a name: its code points in lower case (bytes that are not
// UTF-8 count as U+FFFD).
std::u32string cle_de_tri(std::string_view nom) {
    std::string utf8;
    ajouter_utf8_repare(utf8, nom);
    std::u32string cle;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t longueur = longueur_utf8(c);
        char32_t point = longueur == 1 ? c : c & (0x7F >> longueur);
        for (std::size_t k = 1; k < longueur; ++k)
            point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        cle += minuscule(point);
        i += longueur;
    }
    return cle;
}

}  // namespace

std::string echapper_html(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (char c : texte) {
        switch (c) {
            case '&':
                sortie += "&amp;";
                break;
            case '<':
                sortie += "&lt;";
                break;
            case '>':
                sortie += "&gt;";
                break;
            case '"':
                sortie += "&quot;";
                break;
            case '\'':
                sortie += "&#x27;";
                break;
            default:
                sortie += c;
        }
    }
    return sortie;
}

std::string page_dossier(std::string_view titre, std::vector<std::string> entrees) {
    // Keys made once, not at every comparison; names equal but for case keep
    // a fixed order.
    std::vector<std::pair<std::u32string, std::string>> tri;
    tri.reserve(entrees.size());
    for (auto& nom : entrees) tri.emplace_back(cle_de_tri(nom), std::move(nom));
    std::sort(tri.begin(), tri.end());
    for (std::size_t i = 0; i < tri.size(); ++i) entrees[i] = std::move(tri[i].second);
    std::string t;
    ajouter_utf8_repare(t, titre);
    const auto titre_html = echapper_html(t);
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Contenu de " +
        titre_html + "</title>\n</head>\n<body>\n<h1>Contenu de " + titre_html +
        "</h1>\n<hr>\n<ul>\n";
    for (const auto& nom : entrees) {
        std::string affiche;
        ajouter_utf8_repare(affiche, nom);
        page += "<li><a href=\"" + encoder_pourcent_chemin(nom) + "\">" + echapper_html(affiche) +
                "</a></li>\n";
    }
    page += "</ul>\n<hr>\n</body>\n</html>\n";
    return page;
}

}  // namespace kova
