// The toolkit's standard error box, for the one message shown before any
// window exists (the port held by another program).
#pragma once

#include <string>

namespace kova {

// Shows `message` in an error box titled with the program's name, with the
// error icon and a single "OK" button, and returns once the user has closed
// it: true. False, with nothing shown, when there is no display. Never
// throws. Main thread only.
bool boite_erreur(const std::string& message) noexcept;

}  // namespace kova
