// Feeds arbitrary bytes to the request-head reader: whole, cut in two, and in
// pieces through one incremental reader, and checks that every reading agrees.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wire/requete.hpp"

namespace {

using namespace kova::wire;

// An answer given before all the bytes were there must be the final one.
void meme_lecture(const LectureRequete& a, const LectureRequete& b) {
    if (a.etat != b.etat || a.code != b.code || a.consommes != b.consommes) std::abort();
    if (a.etat == Etat::complete &&
        (a.requete.methode != b.requete.methode || a.requete.cible != b.requete.cible ||
         a.requete.champs.size() != b.requete.champs.size() ||
         a.requete.longueur_corps != b.requete.longueur_corps))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view octets(reinterpret_cast<const char*>(data), size);
    const LimitesRequete limites{.ligne = 256, .champs = 16};
    const auto entiere = lire_requete(octets, limites);
    if (entiere.etat == Etat::complete || entiere.etat == Etat::vide) {
        if (entiere.consommes == 0 || entiere.consommes > size) std::abort();
    }
    if (size > 0) {
        const auto debut = lire_requete(octets.substr(0, size / 2), limites);
        if (debut.etat != Etat::incomplete) meme_lecture(debut, entiere);
    }
    // Pieces whose lengths come from the bytes themselves (1 to 16).
    LecteurRequete lecteur(limites);
    LectureRequete lecture;
    for (std::size_t n = 0; n < size;) {
        n = std::min(size, n + 1 + (data[n] & 15));
        lecture = lecteur.lire(octets.substr(0, n));
        if (lecture.etat != Etat::incomplete) break;
    }
    if (size > 0) meme_lecture(lecture, entiere);
    return 0;
}
