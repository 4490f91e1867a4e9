/*
 * Makes the two-argument chemin_local apply its checks for Windows names.
 */
#include "http/statique.hpp"

namespace kova {

bool chemins_windows() noexcept {
    return true;
}

}  // namespace kova
