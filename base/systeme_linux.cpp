#include <system_error>

#include "base/systeme.hpp"

namespace kova::systeme {

Systeme courant() noexcept {
    return Systeme::autre;
}

std::filesystem::path chemin_executable() {
    // The kernel's link already has every symbolic link resolved.
    return std::filesystem::read_symlink("/proc/self/exe");
}

}  // namespace kova::systeme
