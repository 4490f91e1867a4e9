/*
 * Names the macOS family and asks the dynamic loader for the program's path, first its size, then
 * the text.
 */
#include <mach-o/dyld.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "base/systeme.hpp"

namespace kova::systeme {

Systeme courant() noexcept {
    return Systeme::macos;
}

std::filesystem::path chemin_executable() {
    std::uint32_t taille = 0;
    _NSGetExecutablePath(nullptr, &taille);  // asks for the size
    std::vector<char> tampon(taille + 1);
    // Non-zero means the buffer was too small.
    if (_NSGetExecutablePath(tampon.data(), &taille) != 0)
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "chemin du programme");
    return std::filesystem::path(tampon.data());
}

}  // namespace kova::systeme
