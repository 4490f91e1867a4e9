/*
 * Re-encodes header bytes between Latin-1 and UTF-8 and finds fields by name. A Latin-1 byte is
 * the code point of the same number, so one direction cannot fail, while the other refuses what
 * does not fit in a byte. Lookup goes through the case-insensitive comparison, which folds ASCII
 * letters alone.
 */
#include "http/wire/champs.hpp"

namespace kova::wire {

namespace {
constexpr char minuscule(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}
}  // namespace

std::string depuis_latin1(std::string_view latin1) {
    std::string sortie;
    sortie.reserve(latin1.size() + latin1.size() / 4);
    for (char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            sortie += ch;
        } else {
            // 0xE9 (é) gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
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
                // C3 A9 gives back E9: 3 << 6 is C0, joined with 29.
                sortie += char(((c & 0x03) << 6) | (s & 0x3F));
                ++i;
                continue;
            }
        }
        return std::nullopt;
    }
    return sortie;
}

bool egal_sans_casse(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscule(a[i]) != minuscule(b[i])) return false;
    return true;
}

std::optional<std::string_view> chercher(const Champs& champs, std::string_view nom) noexcept {
    // The view returned points into `champs` and must not outlive the field's value.
    for (const auto& c : champs)
        if (egal_sans_casse(c.nom, nom)) return std::string_view(c.valeur);
    return std::nullopt;
}

}  // namespace kova::wire
