// The query of "/p": which address to relay, and whether in raw mode.
// Pure: text in, parameters out.
#pragma once

#include <string>
#include <string_view>

#include "upstream/requete_amont.hpp"

namespace kova {

struct ParametresRelais {
    std::string url;  // UTF-8; empty when no "u" is given
    bool brut = false;
    bool cle = false;  // an HLS key ("cle", as the list rewriting marks them)
    // "agent" and "referent": the User-Agent and Referer the channel asks for.
    EntetesChaine entetes;
    // Why one of them cannot be sent (French), empty when both can.
    std::string refus;

    bool operator==(const ParametresRelais&) const = default;
};

// Reads the query part (not decoded) as a form: pieces cut at "&" only, a
// piece without "=" or with an empty value dropped, names and values decoded
// ("+" is a space, "%XX" a byte, the bytes read as UTF-8 with U+FFFD for what
// is invalid, a "%" without two hex digits kept). The first "u" gives the
// address; any "brut" turns raw mode on, any "cle" marks a key; the first
// "agent" and "referent" give the channel's headers, checked by
// valeur_entete_refusee. Never throws.
ParametresRelais lire_parametres_relais(std::string_view requete);

// The query text that carries `entetes` to the next relay path ("&agent=…
// &referent=…", percent-encoded; empty without them).
std::string suite_entetes(const EntetesChaine& entetes);

}  // namespace kova
