// The stream relay, route "/p": fetches an http or https address for the
// player and answers with its body, raw as text on request ("brut"), as a
// rewritten HLS list, or streamed.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <string>
#include <string_view>

#include "http/reponse.hpp"
#include "upstream/amont.hpp"

namespace kova {

inline constexpr std::size_t PREMIERS_OCTETS = 2048;  // first read of a body
inline constexpr std::size_t BLOC_RELAIS = 65536;     // each further read when streaming
// Bodies read whole are bounded: beyond these, 502 without reading the rest.
inline constexpr std::size_t PLAFOND_HLS = std::size_t(16) << 20;
inline constexpr std::size_t PLAFOND_BRUT = std::size_t(32) << 20;
// Raw bodies read at once, each up to PLAFOND_BRUT: the memory they may take
// together is bounded; a further one waits its turn (a limited time).
inline constexpr std::ptrdiff_t BRUTS_SIMULTANES = 2;

struct Services;

// The hosts whose certificate went unchecked, each named once in the log.
class HotesNonVerifies {
  public:
    // True the first time `hote` is given (and for every host once the
    // memory of them is full: the log then says it again rather than grow).
    bool premiere_fois(std::string_view hote);

  private:
    static constexpr std::size_t MAX = 4096;
    std::mutex verrou_;
    std::set<std::string, std::less<>> vus_;
};

// What every relay of a run shares, fixed at start-up.
struct ReglagesRelais {
    // Limit of each blocking step of the upstream fetches (tests shorten it).
    std::chrono::milliseconds delai = DELAI;
    // Whether a stream whose server's certificate is refused may still be
    // played without the check (never a raw list, a key, or an address with
    // a login); off with --certificats-stricts.
    bool tolerance = true;
    std::shared_ptr<HotesNonVerifies> non_verifies = std::make_shared<HotesNonVerifies>();
    std::shared_ptr<std::counting_semaphore<>> bruts =
        std::make_shared<std::counting_semaphore<>>(BRUTS_SIMULTANES);
};

// The answer field that tells the player its stream came unchecked.
inline constexpr std::string_view ENTETE_NON_VERIFIE = "X-Connexion";
inline constexpr std::string_view VALEUR_NON_VERIFIE = "non-verifiee";

// "/p?u=<address>[&brut=1][&cle=1][&agent=<User-Agent>][&referent=<Referer>]".
void route_relais(const Services& services, const Demande& demande, Reponse& reponse);
// The relay of `url`, answered through `reponse`. `brut`: the body as text,
// unchanged; `cle`: an HLS key. Neither is ever fetched with its certificate
// unchecked. `entetes`: the channel's own request headers, sent upstream at
// every hop and carried into every address of a rewritten HLS list.
void relais(const ReglagesRelais& reglages, Reponse& reponse, std::string_view url,
            bool brut = false, bool cle = false, const EntetesChaine& entetes = {});

}  // namespace kova
