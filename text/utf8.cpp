/*
 * Converts between UTF-8 bytes, code points and Latin-1 bytes. Two policies for bad input sit side
 * by side: lire_utf8 and vers_latin1 give up with nullopt, while ajouter_utf8_repare goes on and
 * writes a replacement character. The functions share no state; utf8_repare only wraps
 * ajouter_utf8_repare with a fresh string.
 */
#include "text/utf8.hpp"

namespace kova {

// The caller must ensure i < s.size(), since the lead byte is read before any bounds check. Each
// continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC.
std::optional<char32_t> lire_utf8(std::string_view s, std::size_t& i) noexcept {
    const auto o = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = o(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t n;
    char32_t v;
    char32_t minimum;
    if ((c & 0xE0) == 0xC0) {
        n = 1, v = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2, v = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3, v = c & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    for (std::size_t k = 1; k <= n; ++k) {
        if (i + k >= s.size() || (o(i + k) & 0xC0) != 0x80) return std::nullopt;
        v = (v << 6) | (o(i + k) & 0x3F);
    }
    // The shortest-form test needs the whole value: C0 80 decodes to 0, below the minimum 0x80 for
    // two bytes, so it is refused.
    if (v < minimum || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    i += n + 1;
    return v;
}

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
        // The valid range of the first continuation byte depends on the lead
        // byte (no overlong form, no surrogate, nothing past U+10FFFF).
        int suite = 0;
        // These bounds apply to the first continuation byte only; later ones use 80..BF.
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
        } else {
            sortie += REMPLACEMENT;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool valide = true;
        for (int k = 0; k < suite; ++k, ++j) {
            if (j >= octets.size()) {
                valide = false;
                break;
            }
            const auto s = static_cast<unsigned char>(octets[j]);
            const unsigned char b = k == 0 ? bas : 0x80, h = k == 0 ? haut : 0xBF;
            if (s < b || s > h) {
                valide = false;
                break;
            }
        }
        if (valide)
            sortie.append(octets.substr(i, j - i));
        else
            sortie += REMPLACEMENT;
        // On failure j rests on the offending byte, which is then examined again as a lead: E2 82
        // 41 gives one U+FFFD followed by 'A'. As j is at least i + 1, the loop always advances.
        i = j;
    }
}

std::string utf8_repare(std::string_view octets) {
    std::string sortie;
    // Only a starting size: one invalid byte grows to three.
    sortie.reserve(octets.size());
    ajouter_utf8_repare(sortie, octets);
    return sortie;
}

std::string depuis_latin1(std::string_view latin1) {
    std::string sortie;
    sortie.reserve(latin1.size() + latin1.size() / 4);
    for (char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            sortie += ch;
        } else {
            // E9 becomes C3 A9: the top two bits go into the lead, the low six into the
            // continuation.
            sortie += char(0xC0 | (c >> 6));
            sortie += char(0x80 | (c & 0x3F));
        }
    }
    return sortie;
}

std::optional<std::string> vers_latin1(std::string_view utf8) {
    std::string sortie;
    sortie.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            sortie += char(c);
            continue;
        }
        // Only two-byte sequences C2 80..C3 BF stay within Latin-1.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            const auto s = static_cast<unsigned char>(utf8[i + 1]);
            if ((s & 0xC0) == 0x80) {
                // The reverse of depuis_latin1: C3 A9 gives (3 << 6) | 0x29, which is E9.
                sortie += char(((c & 0x03) << 6) | (s & 0x3F));
                ++i;
                continue;
            }
        }
        return std::nullopt;
    }
    return sortie;
}

}  // namespace kova
