// The toolkit's connection to the display, opened so that its absence is a
// failure we can handle rather than the end of the process.
#pragma once

#include <stdexcept>

namespace kova {

// The display cannot be opened, or the toolkit hit an unrecoverable error.
class EchecFenetre : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Makes the toolkit's fatal errors throw EchecFenetre instead of exiting,
// then opens the display. Throws EchecFenetre when there is none.
// Main thread only.
void ouvrir_affichage();

// The system part of the above, one file per system: X11 and macOS open their
// display here; Windows has nothing to open.
void ouvrir_affichage_systeme();

}  // namespace kova
