// When the program is started without a console, its standard output and
// error streams may not exist at all; what it would print there goes into
// the log file instead, as plain lines.
#pragma once

#include <filesystem>

namespace kova {

// Opens `journal` once more for appending, on its own handle, and puts it in
// place of whichever of the standard output and error streams is missing; a
// stream that exists is left alone. Standard output then flushes at every
// line end. Returns whether anything was redirected; a failure to open the
// file leaves the streams as they were.
bool rediriger_flux_manquants(const std::filesystem::path& journal) noexcept;

// Everything we print is UTF-8: have the console show it as such (Windows
// consoles default to an old code page); nothing to do elsewhere.
void console_utf8() noexcept;

}  // namespace kova
