// Waiting for a socket to become readable, with a time limit; one file per
// system.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace kova::plateforme {

// True once `poignee` (a descriptor, or a SOCKET on Windows) has bytes to
// read, an end of stream or an error; false when `delai` ran out first.
bool attendre_lecture(std::uintptr_t poignee, std::chrono::milliseconds delai) noexcept;

// Writes all of `octets` to the socket `poignee`, waiting for room at most
// `delai` at a time (a browser that stops reading); never raises SIGPIPE.
// Returns the failure: timed_out when the wait ran out, the system's error
// otherwise; none when everything went.
std::error_code envoyer_tout(std::uintptr_t poignee, std::string_view octets,
                             std::chrono::milliseconds delai) noexcept;

// Waits at most `delai` for room to write on `poignee`; false when it ran
// out first (an error counts as room: the write that follows reports it).
bool attendre_ecriture(std::uintptr_t poignee, std::chrono::milliseconds delai) noexcept;

// Shuts the socket down both ways, from any thread: its owner's wait ends
// at once and sees the end of the connection.
void couper(std::uintptr_t poignee) noexcept;

// Raises this process's soft limit on open files to its hard limit, so that
// many browser connections do not run out of descriptors. Nothing to do on
// Windows, whose sockets are not counted against such a limit.
void relever_limite_fichiers() noexcept;

// Whether an accept failed because descriptors ran out.
bool manque_descripteurs(int erreur) noexcept;

}  // namespace kova::plateforme
