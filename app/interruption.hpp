// Ctrl+C in the console, and the other process-wide signal settings a
// server needs.
#pragma once

namespace kova {

using ActionInterruption = void (*)() noexcept;

// From now on an interrupt from the console (Ctrl+C) calls `action` instead
// of ending the process. `action` may run inside a signal handler: it must
// only do what is safe there (set a flag).
void sur_interruption(ActionInterruption action) noexcept;

// A write to a pipe or socket whose reader has gone fails with an error
// instead of killing the process.
void ignorer_tubes_rompus() noexcept;

}  // namespace kova
