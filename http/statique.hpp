// Static files: the request target mapped into the resource folder, and the
// answers made of files and folder listings.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "http/reponse.hpp"

namespace kova {

// Maps a request target to a path under `racine`; nothing above `racine` can
// be named. The result ends with a separator when the target's path did.
// Nothing when the target cannot name a file at all (a NUL byte in it), and
// nothing at all without a `racine`.
// `windows`: also leave out components holding a backslash or a drive colon.
std::optional<std::filesystem::path> chemin_local(std::string_view cible,
                                                  const std::filesystem::path& racine,
                                                  bool windows);
// The same with the rule of the system we run on.
std::optional<std::filesystem::path> chemin_local(std::string_view cible,
                                                  const std::filesystem::path& racine);

// Whether paths follow Windows rules (drive letters, backslashes); one file
// per system says (chemins_posix.cpp, chemins_windows.cpp).
bool chemins_windows() noexcept;

// Answers the request in hand from the resource folder: a file, a folder's
// index page or listing, a redirect to the folder's "/" form, or 404.
void servir_statique(const Services& services, const Demande& demande, Reponse& reponse);

}  // namespace kova
