#include <FL/Fl.H>
#include <FL/x.H>

#include "window/affichage.hpp"

namespace kova {

// Under X11 this is where a missing display shows; FLTK reports it through
// Fl::fatal, which ouvrir_affichage() has made throw.
void ouvrir_affichage_systeme() {
    fl_open_display();
}

}  // namespace kova
