// Any bytes, as an upstream server might send: the head reader must neither
// crash nor over-read, and a complete head must read the same from exactly
// the bytes it consumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wire/reponse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    using kova::wire::LectureReponse;
    const std::string_view octets(reinterpret_cast<const char*>(donnees), taille);
    const auto r = kova::wire::lire_tete_reponse(octets);
    if (r.etat != LectureReponse::Etat::complet) return 0;
    if (r.consommes > taille || r.tete.statut < 100 || r.tete.statut > 999) std::abort();
    if (r.tete.champs.size() > kova::wire::CHAMPS_MAX) std::abort();
    const auto exact = kova::wire::lire_tete_reponse(octets.substr(0, r.consommes));
    if (exact.etat != LectureReponse::Etat::complet || exact.consommes != r.consommes) std::abort();
    (void)kova::wire::cadrage(r.tete);
    return 0;
}
