// Moving a relayed body from the upstream socket to the browser's socket
// without copying it through user space, where the system allows it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "upstream/amont.hpp"

namespace kova {

struct BilanTransfert {
    std::uint64_t octets = 0;  // bytes written to the browser
};

// Streams the rest of `reponse`'s body to the socket `navigateur` in blocks
// of `taille` bytes: each block is written only once complete (or at the end
// of the body), so a slow stream reaches the browser in steps of `taille`.
// `bloc` (room for `taille` bytes) is the relay's own block, used only when
// the kernel cannot hold a whole block in flight.
// Returns nothing, having touched nothing, when the system or the response
// does not allow it (TLS, chunked body): the caller then copies the body
// itself. Upstream failures throw EchecAmont (time-out, reset, other), failed
// writes EchecEcriture, as the ordinary paths do.
// `delai_ecriture`: how long a write may wait for the browser to take bytes
// (then EchecEcriture, cause `delai`).
std::optional<BilanTransfert> transferer_direct(ReponseAmont& reponse, std::uintptr_t navigateur,
                                                char* bloc, std::size_t taille,
                                                std::chrono::milliseconds delai_ecriture);

}  // namespace kova
