// The routes of the channel checks, in JSON:
//   POST /api/verification/demarrer   {"source": "<id>", "nom": "…", "chaines": ["<address>", …],
//                                      "forcer": false}
//   GET  /api/verification/progression
//   GET  /api/verification/resultats?depuis=<revision>
//   POST /api/verification/arreter
//   POST /api/verification/lecture    {"url": "…", "etat": "en service" | "hors service",
//                                      "raison": "…", "detail": "…", "resolution": "720p"}
// Like every "/api/" route, they refuse what another site asks, and take the
// POSTs only from the player's own page (garde.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "channels/verification.hpp"
#include "http/reponse.hpp"

namespace kova {

// Channels one check may hold, and verdict rows one answer may carry (the
// player asks again from the last revision it got).
inline constexpr std::size_t CHAINES_MAX_VERIFICATION = 100000;
inline constexpr std::size_t RESULTATS_PAR_REPONSE = 20000;
// The longest start request (the routes' table gives it to the connection).
inline constexpr std::size_t CORPS_MAX_VERIFICATION = std::size_t(16) << 20;

// The body of a start request; a French reason when it is refused.
std::variant<verification::Lot, std::string> lire_lot(std::string_view corps);
// The body of a played channel's report, as {address, verdict}.
std::variant<std::pair<std::string, verification::Verdict>, std::string> lire_lecture(
    std::string_view corps);

void route_verification_demarrer(const Services& s, const Demande& d, Reponse& r);
void route_verification_progression(const Services& s, const Demande& d, Reponse& r);
void route_verification_resultats(const Services& s, const Demande& d, Reponse& r);
void route_verification_arreter(const Services& s, const Demande& d, Reponse& r);
void route_verification_lecture(const Services& s, const Demande& d, Reponse& r);

}  // namespace kova
