/*
 * Waits on a socket with poll and writes to it with send. envoyer_tout tries to send first and
 * turns to attendre_ecriture when the system has no room, so its delay bounds each wait and not
 * the whole write. Both waits count down to a fixed deadline on the steady clock, so signals do
 * not lengthen them.
 */
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "http/attente.hpp"

namespace kova::plateforme {

bool attendre_lecture(std::uintptr_t poignee, std::chrono::milliseconds delai) noexcept {
    const auto fin = std::chrono::steady_clock::now() + delai;
    pollfd p{static_cast<int>(poignee), POLLIN, 0};
    while (true) {
        // Taken again after each signal: 100 ms interrupted at 30 ms polls again for 70. Rounding
        // up keeps 0.4 ms from becoming a zero timeout.
        const auto reste =
            std::chrono::ceil<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        // poll takes a negative timeout as no limit, hence the floor at 0 once the deadline has
        // passed.
        const int n = ::poll(&p, 1, int(std::max<long long>(0, reste.count())));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true;  // the read that follows reports it
    }
}

bool attendre_ecriture(std::uintptr_t poignee, std::chrono::milliseconds delai) noexcept {
    const auto fin = std::chrono::steady_clock::now() + delai;
    pollfd p{static_cast<int>(poignee), POLLOUT, 0};
    while (true) {
        const auto reste =
            std::chrono::ceil<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        const int n = ::poll(&p, 1, int(std::max<long long>(0, reste.count())));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true;
    }
}

std::error_code envoyer_tout(std::uintptr_t poignee, std::string_view octets,
                             std::chrono::milliseconds delai) noexcept {
    const int fd = static_cast<int>(poignee);
    while (!octets.empty()) {
        // MSG_DONTWAIT returns EAGAIN instead of blocking, even on a blocking socket, so that the
        // wait stays under `delai`.
        const auto k = ::send(fd, octets.data(), octets.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k > 0) {
            octets.remove_prefix(std::size_t(k));
        } else if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!attendre_ecriture(poignee, delai))
                return std::make_error_code(std::errc::timed_out);
        } else if (k < 0 && errno != EINTR) {
            return {errno, std::generic_category()};
        }
    }
    return {};
}

void couper(std::uintptr_t poignee) noexcept {
    ::shutdown(static_cast<int>(poignee), SHUT_RDWR);
}

void relever_limite_fichiers() noexcept {
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur >= l.rlim_max) return;
    const auto actuelle = l.rlim_cur;
    l.rlim_cur = l.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &l) == 0) return;
    // macOS refuses an unlimited soft limit; its usual ceiling is OPEN_MAX.
    constexpr rlim_t PLAFOND = 10240;
    // A limit already above the ceiling must not be lowered: 256 goes up to 10240, 20000 stays.
    if (actuelle >= PLAFOND) return;
    l.rlim_cur = PLAFOND;
    ::setrlimit(RLIMIT_NOFILE, &l);
}

bool manque_descripteurs(int erreur) noexcept {
    return erreur == EMFILE || erreur == ENFILE;
}

}  // namespace kova::plateforme
