#include "window/affichage.hpp"

namespace kova {

// A Windows session always has its desktop: nothing to open beforehand.
void ouvrir_affichage_systeme() {}

}  // namespace kova
