// UTF-8 and Latin-1: strict decoding, repair of invalid bytes, and the
// conversions between Latin-1 bytes (what HTTP heads carry) and UTF-8 text.
// Pure: no I/O, no shared state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kova {

// Decodes the character starting at s[i] and moves `i` past it; nullopt on an
// invalid sequence (overlong forms, surrogates and values past U+10FFFF
// included), `i` then left as it was.
std::optional<char32_t> lire_utf8(std::string_view s, std::size_t& i) noexcept;

// Bytes taken by the character that valid UTF-8 starts with `premier`.
constexpr std::size_t longueur_utf8(unsigned char premier) noexcept {
    return premier < 0x80 ? 1 : premier < 0xE0 ? 2 : premier < 0xF0 ? 3 : 4;
}

// Appends `octets` read as UTF-8, each maximal invalid subsequence replaced
// by one U+FFFD.
void ajouter_utf8_repare(std::string& sortie, std::string_view octets);
std::string utf8_repare(std::string_view octets);

// Each byte taken as a Latin-1 character, written as UTF-8.
std::string depuis_latin1(std::string_view latin1);
// The Latin-1 bytes of UTF-8 text; nullopt when a character lies beyond
// U+00FF (or the text is not UTF-8).
std::optional<std::string> vers_latin1(std::string_view utf8);

}  // namespace kova
