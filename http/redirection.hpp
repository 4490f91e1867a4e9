// Where a folder asked for without its trailing slash is sent.
#pragma once

#include <string>
#include <string_view>

namespace kova {

// The Location for `cible` (raw request target, whose path names a folder):
// its path decoded, normalised from the root ("." and ".." resolved, empty
// components dropped), percent-encoded again and ended with "/", then the
// query and fragment as they came. Built from the raw target, "/\h/../sub"
// would send the browser to the host "h"; this one always begins with a
// single "/" followed by something other than "/" or "\".
std::string location_dossier(std::string_view cible);

}  // namespace kova
