// The recordings' routes:
//   GET    /api/enregistrements        {"enregistrements": [...], "libre": <bytes free>, "maintenant": <s>}
//   POST   /api/enregistrements        {"adresse", "nom", "titre", "debut" (optional), "fin"} → 201
//   DELETE /api/enregistrements/<id>   → 204; a running recording stops, its file goes
//   GET    /enregistrements/<id>       the file, with Range (206), its type and a download
//                                      name ("?telecharger=1": as an attachment)
// Like every "/api/" route, they refuse what another site asks, and take the
// POST and DELETE only from the player's own page (garde.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/reponse.hpp"

namespace kova {

// A single "bytes=" range against a file of `taille` bytes: {first, last}
// inclusive; nullopt for a form we ignore (several ranges, another unit:
// the whole file is sent); a French reason when it cannot be satisfied.
struct PlageOctets {
    std::uint64_t debut, fin;
};
std::variant<std::monostate, PlageOctets, std::string> lire_plage(std::string_view valeur,
                                                                  std::uint64_t taille);

namespace enregistreur {
struct Demande;
}
// The body of a POST; a French reason when it is refused.
std::variant<enregistreur::Demande, std::string> lire_demande_enregistrement(std::string_view corps);

void route_enregistrements_liste(const Services& s, const Demande& d, Reponse& r);
void route_enregistrements_ajouter(const Services& s, const Demande& d, Reponse& r);
void route_enregistrements_supprimer(const Services& s, const Demande& d, Reponse& r);
void route_enregistrement_fichier(const Services& s, const Demande& d, Reponse& r);

}  // namespace kova
