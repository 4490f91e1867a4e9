// The static-file side of the local service: content types, the mapping of a
// request target into the resource folder, and folder listings.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// Consulted first for every file served; keys are lower-case extensions.
extern const std::map<std::string_view, std::string_view> TYPES;

// Content-Type of the file at `chemin`: TYPES, then a table of common media
// types, then "application/octet-stream".
std::string_view type_contenu(const std::filesystem::path& chemin);

// Percent-decodes as UTF-8 ("+" stays "+"); decoded bytes that are not valid
// UTF-8 become U+FFFD. Other bytes of `texte` are taken as Latin-1, which is
// how request targets arrive.
std::string decoder_cible(std::string_view texte);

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

// Splitting of a request target as URL syntax does it, without decoding.
struct PartiesCible {
    std::string_view debut;    // "scheme://host:port" of an absolute-form target, else empty
    std::string_view chemin;   // up to the first "?" or "#"
    std::string_view suite;    // from that "?" or "#" on
    std::string_view requete;  // after "?", before "#"; empty when "#" comes first
};
PartiesCible decouper_cible(std::string_view cible);

// The HTML page listing a folder. `entrees`: names (UTF-8), folders with a
// trailing "/"; sorted here without regard to case. `titre`: the decoded path.
std::string page_dossier(std::string_view titre, std::vector<std::string> entrees);

// "&", "<", ">", '"' and "'" as character references.
std::string echapper_html(std::string_view texte);

// Percent-encodes every byte but letters, digits, "-", ".", "_", "~" and "/".
std::string encoder_lien(std::string_view texte);

// Whether paths follow Windows rules (drive letters, backslashes).
bool chemins_windows() noexcept;

}  // namespace kova
