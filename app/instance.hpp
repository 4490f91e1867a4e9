// One instance per port: a second launch hands over to the first, and a
// port held by another program is told apart from it.
#pragma once

#include <chrono>

namespace kova {

// Whether this program already answers on 127.0.0.1:`port`: its signature
// route gives a success status with the body NOM exactly. Any failure (no
// listener, time-out, error status, malformed answer) means no. `delai`
// bounds the connection and each wait for data.
bool deja_lance(int port,
                std::chrono::milliseconds delai = std::chrono::milliseconds(1500)) noexcept;

// Whether 127.0.0.1:`port` can be bound right now, with the same address
// reuse rule as the server. The trial socket is closed without listening.
bool port_libre(int port) noexcept;

}  // namespace kova
