// Where a DASH manifest's media begins: the address of the first section a
// player would fetch for its first video representation (or the first
// representation at all, for a radio).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::verification {

// `adresse`: the manifest's own address, which its BaseURLs and templates
// resolve against. The initialisation section when the representation has
// one, else its first segment, else its BaseURL itself (a single file).
// nullopt for a manifest that is not XML or names no representation.
std::optional<std::string> premier_media_dash(std::string_view manifeste, std::string_view adresse);

}  // namespace kova::verification
