#include "http/transfert.hpp"

namespace kova {

// No socket-to-socket move here: the relay copies through its block.
std::optional<BilanTransfert> transferer_direct(ReponseAmont&, std::uintptr_t, RegleBloc&,
                                                std::chrono::milliseconds) {
    return std::nullopt;
}

}  // namespace kova
