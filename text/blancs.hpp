// White space as Unicode counts it (what "\s" matches in a Unicode regex):
// TAB to CR, U+001C to U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000. U+200B and U+FEFF are not.
#pragma once

#include <cstddef>
#include <string_view>

namespace kova {

constexpr bool est_blanc_ascii(unsigned char c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

constexpr bool est_blanc(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length in bytes of the white-space character (UTF-8) that `s` begins with,
// or ends with; 0 when there is none.
std::size_t blanc_devant(std::string_view s) noexcept;
std::size_t blanc_derriere(std::string_view s) noexcept;

// `s` without the white space at either end.
std::string_view rogner_blancs(std::string_view s) noexcept;

}  // namespace kova
