#include "http/requete_relais.hpp"

#include <algorithm>

namespace kova {

namespace {

// TODO(couches): replaced by the shared text helpers (form decoding, UTF-8
// repair) once they exist; kept private until then.
int chiffre_hexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends `octets` read as UTF-8, each maximal invalid subsequence replaced
// by one U+FFFD.
void ajouter_utf8_repare(std::string& sortie, std::string_view octets) {
    static constexpr std::string_view REMPLACEMENT = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < octets.size()) {
        const auto c = static_cast<unsigned char>(octets[i]);
        if (c < 0x80) {
            sortie += char(c);
            ++i;
            continue;
        }
        int suite = 0;
        unsigned char bas = 0x80, haut = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            suite = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            suite = 2;
            if (c == 0xE0) bas = 0xA0;
            if (c == 0xED) haut = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            suite = 3;
            if (c == 0xF0) bas = 0x90;
            if (c == 0xF4) haut = 0x8F;
        }
        std::size_t j = i + 1;
        for (int k = 0; k < suite && j < octets.size(); ++k, ++j) {
            const auto d = static_cast<unsigned char>(octets[j]);
            if (d < (k == 0 ? bas : 0x80) || d > (k == 0 ? haut : 0xBF)) break;
        }
        if (suite > 0 && j - i == std::size_t(suite) + 1) {
            sortie.append(octets.substr(i, j - i));
        } else {
            sortie += REMPLACEMENT;
            j = std::max(j, i + 1);
        }
        i = j;
    }
}

// "+" is a space, then "%XX" a byte; the bytes are then read as UTF-8.
std::string decoder_formulaire(std::string_view texte) {
    std::string octets;
    octets.reserve(texte.size());
    for (std::size_t i = 0; i < texte.size(); ++i) {
        const char c = texte[i];
        if (c == '+') {
            octets += ' ';
        } else if (c == '%' && i + 2 < texte.size() && chiffre_hexa(texte[i + 1]) >= 0 &&
                   chiffre_hexa(texte[i + 2]) >= 0) {
            octets += char(chiffre_hexa(texte[i + 1]) * 16 + chiffre_hexa(texte[i + 2]));
            i += 2;
        } else {
            octets += c;
        }
    }
    std::string sortie;
    sortie.reserve(octets.size());
    ajouter_utf8_repare(sortie, octets);
    return sortie;
}

}  // namespace

ParametresRelais lire_parametres_relais(std::string_view requete) {
    ParametresRelais p;
    bool adresse_trouvee = false;
    while (!requete.empty()) {
        const auto et = requete.find('&');
        const auto piece = requete.substr(0, et);
        requete = et == std::string_view::npos ? std::string_view() : requete.substr(et + 1);
        const auto egal = piece.find('=');
        if (egal == std::string_view::npos || egal + 1 == piece.size()) continue;
        const auto nom = decoder_formulaire(piece.substr(0, egal));
        if (nom == "brut") {
            p.brut = true;
        } else if (nom == "u" && !adresse_trouvee) {
            p.url = decoder_formulaire(piece.substr(egal + 1));
            adresse_trouvee = true;
        }
    }
    return p;
}

}  // namespace kova
