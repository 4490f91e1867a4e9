/*
 * Hands the address to xdg-open as a detached process.
 */
#include "base/navigateur.hpp"
#include "base/processus.hpp"

namespace kova {

bool ouvrir_navigateur(const std::string& adresse) noexcept {
    return lancer_detache("xdg-open", {adresse});
}

}  // namespace kova
