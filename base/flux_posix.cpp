#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/flux.hpp"

namespace kova {

namespace {

bool manquant(int fd) {
    return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace

bool rediriger_flux_manquants(const std::filesystem::path& journal) noexcept {
    const bool sortie = manquant(STDOUT_FILENO);
    const bool erreur = manquant(STDERR_FILENO);
    if (!sortie && !erreur) return false;
    // open() takes the lowest free descriptor, which may well be 1 or 2.
    const int fd = open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (sortie && fd != STDOUT_FILENO) dup2(fd, STDOUT_FILENO);
    if (erreur && fd != STDERR_FILENO) dup2(fd, STDERR_FILENO);
    // Copies made by dup2 lose close-on-exec like any standard stream; the
    // descriptor open() handed over must lose it too when it is one of them.
    if (fd == STDOUT_FILENO || fd == STDERR_FILENO)
        fcntl(fd, F_SETFD, 0);
    else
        close(fd);
    if (sortie) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    return true;
}

void console_utf8() noexcept {}

}  // namespace kova
