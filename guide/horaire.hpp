// XMLTV times and the few text rules of the guide. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::guide {

// "YYYYMMDDhhmmss +hhmm" (seconds, or minutes and seconds, may be left out;
// the offset may be missing, meaning UTC, or written "+hh:mm", "+hh", or as
// a zone's name: UTC, GMT, BST, CET, CEST, EET, EEST, WET, WEST, EST, EDT,
// CST, CDT, MST, MDT, PST, PDT) as seconds
// since 1970-01-01 UTC. nullopt for anything else or an impossible date.
std::optional<std::int64_t> lire_horaire_xmltv(std::string_view texte) noexcept;

// The addresses named by the list's first line ("#EXTM3U x-tvg-url=… " or
// its alias url-tvg=…), each attribute a comma-separated list; only http and
// https addresses, white space trimmed, duplicates dropped, in order.
std::vector<std::string> sources_guide(std::string_view entete_liste);

// Whether an address is one the guide may fetch: http or https, no white
// space or control characters, of a sane length.
bool adresse_guide_acceptable(std::string_view adresse) noexcept;

// Whether a guide file's name carries a channel id's country: "France2.fr"
// and ".../epg_ripper_FR1.xml.gz" (the name's words, digits at their end
// aside, compared without case).
bool fichier_du_pays(std::string_view adresse, std::string_view id_chaine);

}  // namespace kova::guide
