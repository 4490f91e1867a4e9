// Any bytes as a chunked body: decoding in one go and decoding in pieces
// (cut where the first byte says, with a small output bound) must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wire/morceaux.hpp"

using kova::wire::DecodeurMorceaux;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    if (taille < 1) return 0;
    // The first byte sets both the size of the pieces and the output bound, from 1 to 7: a byte of
    // 10 gives 1 + 10 % 7 = 4. The body starts after it.
    const std::size_t borne = 1 + donnees[0] % 7;
    const std::string_view octets(reinterpret_cast<const char*>(donnees + 1), taille - 1);

    DecodeurMorceaux entier;
    std::string sortie_entiere;
    const auto pas = entier.decoder(octets, sortie_entiere);
    if (pas.consommes > octets.size()) std::abort();

    DecodeurMorceaux morceaux;
    std::string tampon, sortie;
    DecodeurMorceaux::Etat etat = DecodeurMorceaux::Etat::encore;
    for (std::size_t i = 0; i < octets.size() && etat == DecodeurMorceaux::Etat::encore;) {
        const std::size_t n = std::min(borne, octets.size() - i);
        tampon.append(octets.substr(i, n));
        i += n;
        // The output bound can stop the decoder with input left over, so it is called again until
        // the state changes or a call neither consumes nor produces. Unconsumed bytes stay in
        // tampon, ahead of the next piece.
        for (;;) {
            const auto avant = sortie.size();
            const auto p = morceaux.decoder(tampon, sortie, borne);
            if (p.consommes > tampon.size() || sortie.size() - avant > borne) std::abort();
            tampon.erase(0, p.consommes);
            etat = p.etat;
            if (etat != DecodeurMorceaux::Etat::encore ||
                (sortie.size() == avant && p.consommes == 0))
                break;
        }
    }
    if (etat != pas.etat) std::abort();
    // Output is compared only for a finished body; otherwise agreeing on the state is enough.
    if (etat == DecodeurMorceaux::Etat::fini && sortie != sortie_entiere) std::abort();
    return 0;
}
