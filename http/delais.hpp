// How long a browser connection may sit without sending us a request, or
// without reading what we send.
#pragma once

#include <chrono>

namespace kova {

struct Delais {
    // For a whole request head, from the moment we start waiting for it (the
    // first request) or from its first byte (the next ones).
    std::chrono::milliseconds entete = std::chrono::seconds(60);
    // Between the end of a response and the first byte of the next request.
    std::chrono::milliseconds entre_requetes = std::chrono::seconds(75);
    // A browser that takes nothing of what we write for this long is gone
    // (a paused video reads again well before).
    std::chrono::milliseconds ecriture = std::chrono::seconds(120);
};

}  // namespace kova
