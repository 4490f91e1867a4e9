// The receive buffer of an upstream connection, fitted to how far its
// server is.
#pragma once

#include <cstdint>

namespace kova {

// Called once `socket` is connected. A server close by (the same machine,
// the local network) gets a fixed receive buffer ample for any stream: the
// system's own sizing starts small and grows one exchange at a time, so that
// each segment of a near server, on a new connection, crawls through small
// windows, every one of them reopened by our reads. A far server keeps the
// system's sizing, which can grow past any fixed size.
void regler_reception(std::uintptr_t socket);

}  // namespace kova
