// Media types of the files served, by extension.
#pragma once

#include <filesystem>
#include <map>
#include <string_view>

namespace kova {

// Consulted first for every file served; keys are lower-case extensions.
extern const std::map<std::string_view, std::string_view> TYPES;

// Content-Type of the file at `chemin`: TYPES, then a table of common media
// types, then "application/octet-stream".
std::string_view type_contenu(const std::filesystem::path& chemin);

}  // namespace kova
