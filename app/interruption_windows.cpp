#include <windows.h>

#include <atomic>

#include "app/interruption.hpp"

namespace kova {

namespace {

std::atomic<ActionInterruption> action_courante{nullptr};

// Runs on a thread the system starts for the event.
BOOL WINAPI sur_evenement(DWORD evenement) {
    if (evenement != CTRL_C_EVENT && evenement != CTRL_BREAK_EVENT) return FALSE;
    if (auto action = action_courante.load()) action();
    return TRUE;
}

}  // namespace

void sur_interruption(ActionInterruption action) noexcept {
    action_courante.store(action);
    SetConsoleCtrlHandler(sur_evenement, TRUE);
}

// Windows has no SIGPIPE: a broken socket already fails with an error.
void ignorer_tubes_rompus() noexcept {}

}  // namespace kova
