// Word-at-a-time byte tests for the hot loops of list rewriting: most of a
// list is printable ASCII, and eight such bytes can be skipped at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kova::octets {

inline constexpr uint64_t UNS = 0x0101010101010101ULL;
inline constexpr uint64_t HAUTS = 0x8080808080808080ULL;

inline uint64_t charger(const unsigned char* p) {
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

// Non-zero when one of the eight bytes is below 0x20 (exact, whatever the
// byte order, since a borrow only starts at such a byte).
inline uint64_t controles(uint64_t x) {
    return (x - UNS * 0x20) & ~x & HAUTS;
}

// Non-zero when one of the eight bytes is below 0x20 or above 0x7F.
inline uint64_t hors_ascii_imprimable(uint64_t x) {
    return controles(x) | (x & HAUTS);
}

// Index of the first byte below 0x20 in p[0..n), or n.
inline size_t premier_controle(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i + 8 <= n && !controles(charger(p + i))) i += 8;
    while (i < n && p[i] >= 0x20) ++i;
    return i;
}

}  // namespace kova::octets
