// The stream relay, route "/p": fetches an http or https address for the
// player and answers with its body, raw as text on request ("brut"), as a
// rewritten HLS list, or streamed.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "http/reponse.hpp"
#include "upstream/amont.hpp"

namespace kova {

inline constexpr std::size_t PREMIERS_OCTETS = 2048;  // first read of a body
inline constexpr std::size_t BLOC_RELAIS = 65536;     // each further read when streaming
// Bodies read whole are bounded: beyond these, 502 without reading the rest.
inline constexpr std::size_t PLAFOND_HLS = std::size_t(16) << 20;
inline constexpr std::size_t PLAFOND_BRUT = std::size_t(128) << 20;

struct Services;

// What every relay of a run shares, fixed at start-up.
struct ReglagesRelais {
    // Limit of each blocking step of the upstream fetches (tests shorten it).
    std::chrono::milliseconds delai = DELAI;
};

// "/p?u=<address>[&brut=1]".
void route_relais(const Services& services, const Demande& demande, Reponse& reponse);
// The relay of `url`, answered through `reponse`.
void relais(const ReglagesRelais& reglages, Reponse& reponse, std::string_view url,
            bool brut = false);

}  // namespace kova
