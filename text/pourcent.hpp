// Percent-encoding and decoding (RFC 3986 section 2.1), in the few forms the
// program needs. Decoders never fail: a "%" not followed by two hex digits is
// kept as it is.
#pragma once

#include <string>
#include <string_view>

namespace kova {

// 0 to 15 for a hex digit (either case), -1 otherwise.
constexpr int valeur_hex(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends `octets` percent-encoded: ASCII letters, digits, "-", ".", "_" and
// "~" stay, every other byte becomes "%" and two upper-case hex digits. One
// decoding gives the bytes back exactly.
void encoder_pourcent(std::string_view octets, std::string& sortie);

// The same, "/" kept as well: a path made into a link.
std::string encoder_pourcent_chemin(std::string_view octets);

// Only the bytes that cannot stand in a request target as sent (controls,
// space, DEL and every byte beyond ASCII) encoded; all else kept.
std::string encoder_hors_ascii(std::string_view octets);

// Every "%XX" made its byte; the result is bytes, not necessarily UTF-8.
std::string decoder_pourcent(std::string_view texte);

// A form-encoded value (a query's parameters): "+" is a space, then every
// "%XX" its byte.
std::string decoder_formulaire(std::string_view texte);

// A request target made text: each run of "%XX" decoded as UTF-8 (an invalid
// sequence becoming U+FFFD), every other byte taken as Latin-1, which is how
// targets arrive. "+" stays "+".
std::string decoder_pourcent_texte(std::string_view texte);

}  // namespace kova
