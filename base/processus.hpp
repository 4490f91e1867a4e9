// Starting a helper program on POSIX systems, detached from us.
#pragma once

#include <string>
#include <vector>

namespace kova {

// Starts `programme` (looked up in PATH) with `arguments`, without a shell,
// in a session of its own, its standard streams on /dev/null. Does not wait
// for it; it is reaped in the background. Returns whether it started.
bool lancer_detache(const std::string& programme,
                    const std::vector<std::string>& arguments) noexcept;

}  // namespace kova
