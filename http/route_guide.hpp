// The route "/api/guide": what is on, for the channels the player shows.
//   /api/guide?ids=France2.fr,TF1.fr[&de=<epoch>&a=<epoch>][&sources=<addresses>]
// `sources`: the guide addresses (comma-separated, as a list's x-tvg-url
// gives them) of a list that is not the public one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/reponse.hpp"

namespace kova {

// At most this many channels per request.
inline constexpr std::size_t IDS_MAX_GUIDE = 300;
// The widest window one request may ask for, in seconds.
inline constexpr std::int64_t FENETRE_MAX_GUIDE = 8 * 86400;

struct ParametresGuide {
    std::vector<std::string> ids;  // without repeats, in order
    std::optional<std::int64_t> de, a;
    std::vector<std::string> sources;
};

// The query part as sent (not decoded); a French reason when it is refused.
std::variant<ParametresGuide, std::string> lire_parametres_guide(std::string_view requete);

void route_guide(const Services& services, const Demande& demande, Reponse& reponse);

}  // namespace kova
