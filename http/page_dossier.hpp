// The HTML page that lists a folder of the resource tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kova {

// `entrees`: names (UTF-8), folders with a trailing "/"; sorted here without
// regard to case. `titre`: the decoded path.
std::string page_dossier(std::string_view titre, std::vector<std::string> entrees);

// "&", "<", ">", '"' and "'" as character references.
std::string echapper_html(std::string_view texte);

}  // namespace kova
