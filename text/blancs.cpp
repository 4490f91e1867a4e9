/*
 * Matches the UTF-8 bytes of white space directly, without decoding; the backward test reuses the
 * forward one on the last two or three bytes, and trimming repeats both until they return 0.
 */
#include "text/blancs.hpp"

namespace kova {

std::size_t blanc_devant(std::string_view s) noexcept {
    if (s.empty()) return 0;
    const auto o = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = o(0);
    if (c < 0x80) return est_blanc_ascii(c) ? 1 : 0;
    if (c == 0xC2) return s.size() >= 2 && (o(1) == 0x85 || o(1) == 0xA0) ? 2 : 0;
    if (s.size() < 3) return 0;
    const unsigned char b = o(1), d = o(2);
    switch (c) {
        case 0xE1:
            return b == 0x9A && d == 0x80 ? 3 : 0;
        case 0xE2:
            // U+2000 to U+200A are E2 80 80 to E2 80 8A; U+2028, U+2029 and U+202F end in A8, A9
            // and AF.
            if (b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF))
                return 3;
            return b == 0x81 && d == 0x9F ? 3 : 0;
        case 0xE3:
            return b == 0x80 && d == 0x80 ? 3 : 0;
        default:
            return 0;
    }
}

std::size_t blanc_derriere(std::string_view s) noexcept {
    if (s.empty()) return 0;
    const auto c = static_cast<unsigned char>(s.back());
    if (c < 0x80) return est_blanc_ascii(c) ? 1 : 0;
    // The exact length matters: a space followed by a stray non-ASCII byte gives 1 here, and that
    // space does not end the text.
    if (s.size() >= 2 && blanc_devant(s.substr(s.size() - 2)) == 2) return 2;
    if (s.size() >= 3 && blanc_devant(s.substr(s.size() - 3)) == 3) return 3;
    return 0;
}

std::string_view rogner_blancs(std::string_view s) noexcept {
    while (auto n = blanc_devant(s)) s.remove_prefix(n);
    while (auto n = blanc_derriere(s)) s.remove_suffix(n);
    return s;
}

}  // namespace kova
