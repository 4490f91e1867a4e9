// Waiting for a socket to become readable, with a time limit; one file per
// system.
#pragma once

#include <chrono>
#include <cstdint>

namespace kova::plateforme {

// True once `poignee` (a descriptor, or a SOCKET on Windows) has bytes to
// read, an end of stream or an error; false when `delai` ran out first.
bool attendre_lecture(std::uintptr_t poignee, std::chrono::milliseconds delai) noexcept;

// Raises this process's soft limit on open files to its hard limit, so that
// many browser connections do not run out of descriptors. Nothing to do on
// Windows, whose sockets are not counted against such a limit.
void relever_limite_fichiers() noexcept;

// Whether an accept failed because descriptors ran out.
bool manque_descripteurs(int erreur) noexcept;

}  // namespace kova::plateforme
