// Feeds arbitrary bytes to the relay's query reader and checks what the
// relay relies on: the address is valid UTF-8 whatever the escapes, and the
// first "u" wins (a later one never replaces it, an earlier one always does).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/requete_relais.hpp"
#include "text/utf8.hpp"

namespace {

void verifier(bool condition) {
    if (!condition) std::abort();
}

bool utf8_valide(const std::string& s) {
    return kova::utf8_repare(s) == s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kova::lire_parametres_relais;
    const std::string requete(reinterpret_cast<const char*>(data), size);
    const auto p = lire_parametres_relais(requete);
    verifier(utf8_valide(p.url));

    // A value that is present never decodes to nothing, so an empty address
    // means no "u" at all: then a "u" added at the end is the one taken.
    const auto apres = lire_parametres_relais(requete + "&u=fin");
    verifier(apres.url == (p.url.empty() ? "fin" : p.url));
    verifier(apres.brut == p.brut);

    const auto avant = lire_parametres_relais("u=debut&" + requete);
    verifier(avant.url == "debut");
    verifier(avant.brut == p.brut);
    return 0;
}
