// The query of "/p": which address to relay, and whether in raw mode.
// Pure: text in, parameters out.
#pragma once

#include <string>
#include <string_view>

namespace kova {

struct ParametresRelais {
    std::string url;  // UTF-8; empty when no "u" is given
    bool brut = false;
    bool cle = false;  // an HLS key ("cle", as the list rewriting marks them)

    bool operator==(const ParametresRelais&) const = default;
};

// Reads the query part (not decoded) as a form: pieces cut at "&" only, a
// piece without "=" or with an empty value dropped, names and values decoded
// ("+" is a space, "%XX" a byte, the bytes read as UTF-8 with U+FFFD for what
// is invalid, a "%" without two hex digits kept). The first "u" gives the
// address; any "brut" turns raw mode on, any "cle" marks a key. Never throws.
ParametresRelais lire_parametres_relais(std::string_view requete);

}  // namespace kova
