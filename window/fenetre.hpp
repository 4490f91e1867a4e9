// The small control window: shows the local address and the version, and
// lets the user reopen the player or quit.
#pragma once

#include <functional>
#include <string>

namespace kova {

// Shows the control window on the calling thread and returns once the user
// has quit. `arreter_service` is called (from a short-lived thread of its
// own) to stop the local service when the user quits; the window goes at
// once, without waiting for it. Throws a std::exception (EchecFenetre when
// there is no display) when the window cannot be shown.
void fenetre(const std::string& adresse, std::function<void()> arreter_service);

}  // namespace kova
