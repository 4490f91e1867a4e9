/*
 * Turns bytes into percent-escapes, and escapes back into bytes or text. The appending encoder
 * goes through a table of ready-made codes, while the two others test each byte against their own
 * kept set. The decoders share one reader of "%XX": two of them replace each escape by its byte,
 * and the third gathers neighbouring escapes first, so that a multi-byte UTF-8 character is
 * decoded whole.
 */
#include "text/pourcent.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/utf8.hpp"

namespace kova {
namespace {

constexpr char HEX[] = "0123456789ABCDEF";

constexpr bool non_reserve(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// What each byte becomes, as up to four bytes written at once (only the first
// `longueur` count), so that encoding has no branch per byte: relay paths are
// made for every line of a list.
struct Code {
    char octets[4];
    std::uint8_t longueur;
};

// Built at compile time. Byte 0xE9 has the high half 14 and the low half 9, hence "%E9" with
// length 3.
constexpr std::array<Code, 256> CODES = [] {
    std::array<Code, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (non_reserve(static_cast<unsigned char>(c)))
            t[c] = {{char(c), 0, 0, 0}, 1};
        else
            t[c] = {{'%', HEX[c >> 4], HEX[c & 15], 0}, 3};
    }
    return t;
}();

void ajouter_code(std::string& sortie, unsigned char c) {
    sortie += '%';
    sortie += HEX[c >> 4];
    sortie += HEX[c & 15];
}

// The byte of "%XX" at texte[i], or -1 when there is none.
int octet_code(std::string_view texte, std::size_t i) {
    // The last digit sits at i + 2, so a "%4" that ends the text is refused before anything past
    // its end is read.
    if (texte[i] != '%' || i + 2 >= texte.size()) return -1;
    const int h = valeur_hex(texte[i + 1]), b = valeur_hex(texte[i + 2]);
    return h < 0 || b < 0 ? -1 : h * 16 + b;
}

std::string decoder(std::string_view texte, bool plus_espace) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (std::size_t i = 0; i < texte.size(); ++i) {
        if (const int o = octet_code(texte, i); o >= 0) {
            sortie += char(o);
            // Two here and one in the loop step over the whole escape. Output is not read again:
            // "%2541" gives "%41".
            i += 2;
        } else {
            sortie += plus_espace && texte[i] == '+' ? ' ' : texte[i];
        }
    }
    return sortie;
}

}  // namespace

void encoder_pourcent(std::string_view octets, std::string& sortie) {
    const std::size_t depart = sortie.size();
    // Room for the worst case of three bytes each: two escaped bytes need 7, the last write
    // covering offsets 3 to 6.
    sortie.resize(depart + 3 * octets.size() + 1);  // +1: the last write is four bytes wide
    char* p = sortie.data() + depart;
    for (char c : octets) {
        const Code& code = CODES[static_cast<unsigned char>(c)];
        std::memcpy(p, code.octets, 4);
        p += code.longueur;
    }
    sortie.resize(static_cast<std::size_t>(p - sortie.data()));
}

std::string encoder_pourcent_chemin(std::string_view octets) {
    std::string sortie;
    for (char ch : octets) {
        const auto c = static_cast<unsigned char>(ch);
        if (non_reserve(c) || c == '/')
            sortie += ch;
        else
            ajouter_code(sortie, c);
    }
    return sortie;
}

std::string encoder_hors_ascii(std::string_view octets) {
    std::string sortie;
    for (char ch : octets) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" lies inside the kept range, so escapes already written are not encoded a second
        // time.
        if (c <= 0x20 || c >= 0x7F)
            ajouter_code(sortie, c);
        else
            sortie += ch;
    }
    return sortie;
}

std::string decoder_pourcent(std::string_view texte) {
    return decoder(texte, false);
}

std::string decoder_formulaire(std::string_view texte) {
    return decoder(texte, true);
}

std::string decoder_pourcent_texte(std::string_view texte) {
    std::string sortie;
    std::string octets;  // a run of %XX, decoded together
    for (std::size_t i = 0; i < texte.size(); ++i) {
        if (const int o = octet_code(texte, i); o >= 0) {
            octets += char(o);
            i += 2;
            continue;
        }
        if (!octets.empty()) {
            ajouter_utf8_repare(sortie, octets);
            octets.clear();
        }
        sortie += depuis_latin1(texte.substr(i, 1));
    }
    // A run that reaches the end of the text has no later byte to flush it.
    ajouter_utf8_repare(sortie, octets);
    return sortie;
}

}  // namespace kova
