/*
 * Routes SIGINT through a handler that reads the caller's action from an atomic, and has SIGPIPE
 * ignored process-wide.
 */
#include <signal.h>

#include <atomic>

#include "app/interruption.hpp"

namespace kova {

namespace {

std::atomic<ActionInterruption> action_courante{nullptr};

extern "C" void sur_sigint(int) {
    if (auto action = action_courante.load()) action();
}

}  // namespace

void sur_interruption(ActionInterruption action) noexcept {
    // Stored before the handler is installed, so the first signal already finds it.
    action_courante.store(action);
    struct sigaction sa {};
    sa.sa_handler = sur_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

void ignorer_tubes_rompus() noexcept {
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace kova
