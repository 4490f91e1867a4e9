#include "http/fichiers.hpp"

namespace kova {

bool chemins_windows() noexcept {
    return true;
}

}  // namespace kova
