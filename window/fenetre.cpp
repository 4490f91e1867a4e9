#include "window/fenetre.hpp"

#include <stdexcept>

namespace kova {

void fenetre(const std::string& /*adresse*/, std::function<void()> /*arreter_service*/) {
    // Until the window exists, the program keeps serving without one, as it
    // does on a machine without a display.
    throw std::runtime_error("fenêtre de contrôle pas encore disponible");
}

}  // namespace kova
