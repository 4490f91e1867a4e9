// The XMLTV reader on arbitrary bytes, cut in two at a point the input
// chooses (the reader must not care where a read ends). Whatever the file,
// the reader either refuses it with its French failure or hands out
// channels and programmes whose kept fields stay within their bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "guide/xmltv.hpp"

using namespace kova::guide;

namespace {

void verifier(bool condition) {
    if (!condition) std::abort();
}

// Far above any field the reader keeps, far below the input's own size
// limit: a field that grows with the input shows here.
constexpr std::size_t CHAMP_MAX = 64 * 1024;

void borne(const std::optional<std::string>& champ) {
    verifier(!champ || champ->size() <= CHAMP_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    if (taille == 0) return 0;
    const std::string_view tout(reinterpret_cast<const char*>(donnees) + 1, taille - 1);
    const std::size_t coupure = tout.empty() ? 0 : donnees[0] % (tout.size() + 1);
    LecteurXmltv lecteur(
        {.chaine =
             [](const Chaine& c) {
                 verifier(c.id.size() <= CHAMP_MAX && c.nom.size() <= CHAMP_MAX);
                 borne(c.icone);
             },
         .programme =
             [](const Programme& p) {
                 verifier(!p.chaine.empty() && p.chaine.size() <= CHAMP_MAX);
                 verifier(p.titre.size() <= CHAMP_MAX);
                 for (const auto* champ :
                      {&p.sous_titre, &p.description, &p.categorie, &p.episode, &p.icone})
                     borne(*champ);
             },
         .horaire_illisible = [](std::string_view) {}},
        // Small enough that a bomb ends fast under the fuzzer.
        std::uint64_t(8) << 20);
    try {
        lecteur.lire(tout.substr(0, coupure));
        lecteur.lire(tout.substr(coupure));
        lecteur.finir();
    } catch (const EchecXmltv& e) {
        verifier(*e.what() != '\0');
    }
    return 0;
}
