// Who may talk to the local service. It listens on loopback, yet any web page
// the user opens can send it requests, and a page whose name is re-pointed at
// 127.0.0.1 (DNS rebinding) even becomes same-origin with it. So: the Host
// must name this machine by a loopback name, and the routes that reach
// further (the relay, the channel list, the guide, the channel checks) refuse
// requests that the browser marks as coming from another site, and the
// requests that change something (POST) must show they come from the player.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/champs.hpp"

namespace kova {

struct Refus {
    int code;                 // 400 or 403
    std::string message;      // status phrase, French
    std::string explication;  // one sentence for the error page
};

// Whether a Host value names this machine: "localhost" or "localhost.", a
// name ending in ".localhost", an address of 127.0.0.0/8 in dotted decimal,
// or "[::1]"; any case, with or without a ":port".
bool hote_local(std::string_view hote) noexcept;

// The refusal a request gets before anything else looks at it, or nothing.
// `majeure`.`mineure`: its HTTP version; `chemin`: its route path (not
// decoded). HTTP/1.1 needs exactly one Host; HTTP/1.0 may leave it out.
std::optional<Refus> garder(int majeure, int mineure, const wire::Champs& champs,
                            std::string_view chemin);

// The refusal of a request that changes something, unless it shows it comes
// from the player's own page: "Sec-Fetch-Site: same-origin" (or "none": typed
// by the user), or, from a browser that sends no such field, an Origin that
// is this service's own address (a loopback name, `port`). A request with
// neither is refused: a page of another site can send a form without either.
std::optional<Refus> garder_ecriture(const wire::Champs& champs, std::uint16_t port);

}  // namespace kova
