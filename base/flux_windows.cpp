/*
 * Reopens stdout and stderr on the log file when they lack a usable system handle, and switches
 * the console's output to UTF-8.
 */
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "base/flux.hpp"

namespace kova {

namespace {

bool manquant(std::FILE* flux) {
    const int fd = _fileno(flux);
    // A stream with no file behind it has a negative descriptor, which is tested before its
    // handle.
    return fd < 0 || _get_osfhandle(fd) < 0;
}

}  // namespace

bool rediriger_flux_manquants(const std::filesystem::path& journal) noexcept {
    bool fait = false;
    for (std::FILE* flux : {stdout, stderr}) {
        if (!manquant(flux)) continue;
        std::FILE* f = nullptr;
        if (_wfreopen_s(&f, journal.c_str(), L"ab", flux) != 0) continue;
        // The Windows C library has no line buffering: write through.
        std::setvbuf(flux, nullptr, _IONBF, 0);
        fait = true;
    }
    return fait;
}

void console_utf8() noexcept {
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace kova
