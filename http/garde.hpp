// Who may talk to the local service. It listens on loopback, yet any web page
// the user opens can send it requests, and a page whose name is re-pointed at
// 127.0.0.1 (DNS rebinding) even becomes same-origin with it. So: the Host
// must name this machine by a loopback name, and the routes that reach
// further (the relay and every "/api/" route) refuse requests that come from
// another site: marked so by the browser (Sec-Fetch-Site), or whose Origin
// (else Referer) is not the player's own. Requests that change something
// (any method but GET and HEAD) must moreover show that they come from the
// player itself.
#pragma once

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

// Whether an origin ("http://host:port", as in Origin, or the start of a
// Referer) is the player's own: http, a loopback name, and `port`.
bool origine_propre(std::string_view origine, int port);

// Whether the route path leads beyond the player's own files.
bool route_protegee(std::string_view chemin) noexcept;

// The refusal a request gets before anything else looks at it, or nothing.
// `majeure`.`mineure`: its HTTP version; `chemin`: its route path (not
// decoded); `port`: the one the service listens on. HTTP/1.1 needs exactly
// one Host; HTTP/1.0 may leave it out.
std::optional<Refus> garder(int majeure, int mineure, const wire::Champs& champs,
                            std::string_view chemin, std::string_view methode = "GET",
                            int port = 0);

}  // namespace kova
