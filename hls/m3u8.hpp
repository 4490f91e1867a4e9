// HLS lists (RFC 8216) seen through the relay: recognising one, and rewriting
// it so that every address in it comes back through the relay.
//
// Pure functions: no I/O, nothing kept between calls; safe on any number of
// threads at once.
#pragma once

#include <string>
#include <string_view>

#include "text/adresse.hpp"

namespace kova {

// Rewrites the list `texte` (UTF-8) so that each address in it becomes the
// relay path (`via_relais`) of that address resolved against `base`.
//
// Lines are cut at LF, CR, CR LF, U+000B, U+000C, U+001C to U+001E, U+0085,
// U+2028 and U+2029, and written back separated and ended by LF. Each line is
// judged by its form stripped of Unicode white space:
// - empty: kept as it is, white space included;
// - starting with "#": kept, except that the value of every URI="…" attribute
//   (SERVER-URI="…" included; case-sensitive, no space around "=", non-empty
//   value) is replaced by its relay path, followed by MARQUE_CLE on the
//   lines of keys (#EXT-X-KEY, #EXT-X-SESSION-KEY);
// - anything else is an address: the stripped form becomes its relay path.
// The result always ends with LF (an empty list gives "\n").
// Throws EchecAdresse when `base` or one of the addresses cannot be split; no
// partial result is returned then.
// `suite` (query text already encoded, such as "&agent=…") follows every
// relay path written, so that what the list asks for is fetched the way the
// list itself was.
std::string reecrire_m3u8(std::string_view texte, std::string_view base,
                          std::string_view suite = {});

// What follows the relay path of a key.
inline constexpr std::string_view MARQUE_CLE = "&cle=1";

// Whether an upstream response is an HLS list: its content type holds
// "mpegurl" (any case), or the path of `url` ends with ".m3u8" or ".m3u" (any
// case), or the first bytes of the body, past ASCII white space, are "#EXTM3U".
// Never throws.
bool est_m3u8(std::string_view url, std::string_view type_contenu, std::string_view debut);

// The relay path of an address: "/p?u=" and the address percent-encoded
// (encoder_pourcent), so that one decoding gives it back exactly. Never fails.
// `suite` follows it, as for reecrire_m3u8.
std::string via_relais(std::string_view url, std::string_view suite = {});

}  // namespace kova
