// The version text, read from the player's "version.js" so that the page and
// the program always agree.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kova {

// The first VERSION = '…' definition in `contenu` (the name may end a longer
// one such as APP_VERSION; blanks around "=" allowed; single quotes only, at
// least one character). "?" when there is none or `contenu` is not UTF-8.
std::string version_de(std::string_view contenu);

// version_de of dossier / "version.js", read anew; "?" when it cannot be read.
std::string version(const std::filesystem::path& dossier);

// The version of the resource folder beside the program. Never fails.
std::string version();

}  // namespace kova
