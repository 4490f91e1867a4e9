// Moving a relayed body from the upstream socket to the browser's socket
// without copying it through user space, where the system allows it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "http/bloc.hpp"
#include "upstream/amont.hpp"

namespace kova {

struct BilanTransfert {
    std::uint64_t octets = 0;  // bytes written to the browser
};

// Streams the rest of `reponse`'s body to the socket `navigateur`, each
// block going out by `regle` (bloc.hpp): once full, or once its bytes have
// waited enough; no write is longer than the rule's block.
// Returns nothing, having touched nothing, when the system or the response
// does not allow it (TLS, chunked body): the caller then copies the body
// itself. Upstream failures throw EchecAmont (time-out, reset, other), failed
// writes EchecEcriture, as the ordinary paths do.
// `delai_ecriture`: how long a write may wait for the browser to take bytes
// (then EchecEcriture, cause `delai`).
std::optional<BilanTransfert> transferer_direct(ReponseAmont& reponse, std::uintptr_t navigateur,
                                                RegleBloc& regle,
                                                std::chrono::milliseconds delai_ecriture);

}  // namespace kova
