// Header fields shared by the request and response sides of the wire format.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::wire {

// One header line as received or to be sent; bytes are kept as they are
// (Latin-1 on the wire).
struct Champ {
    std::string nom;
    std::string valeur;
};

// Header fields in the order they came.
using Champs = std::vector<Champ>;

// Latin-1 bytes (as header bytes come) to program text (UTF-8); never fails,
// and vers_latin1 gives the bytes back unchanged.
std::string depuis_latin1(std::string_view latin1);

// UTF-8 text to Latin-1 bytes; nullopt when a character lies beyond U+00FF
// or the UTF-8 is broken.
std::optional<std::string> vers_latin1(std::string_view utf8);

// ASCII case-insensitive comparison, as header names and tokens require.
bool egal_sans_casse(std::string_view a, std::string_view b) noexcept;

// The value of the first field named `nom` (any case); nullopt when there is
// none, so that a missing field is told apart from an empty one.
std::optional<std::string_view> chercher(const Champs& champs, std::string_view nom) noexcept;

}  // namespace kova::wire
