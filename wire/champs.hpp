// Header fields shared by the request and response sides of the wire format.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/casse.hpp"
#include "text/utf8.hpp"

namespace kova::wire {

// One header line as received or to be sent; bytes are kept as they are
// (Latin-1 on the wire).
struct Champ {
    std::string nom;
    std::string valeur;
};

// Header fields in the order they came.
using Champs = std::vector<Champ>;

// Header bytes are Latin-1: depuis_latin1 and vers_latin1 (text/utf8.hpp)
// turn them into program text and back; names and tokens compare with
// egal_sans_casse (text/casse.hpp).

// The value of the first field named `nom` (any case); nullopt when there is
// none, so that a missing field is told apart from an empty one.
std::optional<std::string_view> chercher(const Champs& champs, std::string_view nom) noexcept;

}  // namespace kova::wire
