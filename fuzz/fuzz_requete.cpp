// Feeds arbitrary bytes to the request-head reader, whole and cut in two, and
// checks that both readings agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/wire/requete.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kova::wire;
    const std::string_view octets(reinterpret_cast<const char*>(data), size);
    const LimitesRequete limites{.ligne = 256, .champs = 16};
    const auto entiere = lire_requete(octets, limites);
    if (entiere.etat == Etat::complete || entiere.etat == Etat::vide) {
        if (entiere.consommes == 0 || entiere.consommes > size) std::abort();
    }
    if (size > 0) {
        const auto debut = lire_requete(octets.substr(0, size / 2), limites);
        if (debut.etat != Etat::incomplete &&
            (debut.etat != entiere.etat || debut.code != entiere.code ||
             debut.consommes != entiere.consommes))
            std::abort();
    }
    return 0;
}
