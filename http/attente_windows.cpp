/*
 * Does the same waits and writes over Winsock. Here envoyer_tout waits for room before each send,
 * so every piece of at most 1 MiB has its own `delai`, and a long write may last longer than that
 * in total.
 */
#include <winsock2.h>

#include <algorithm>

#include "http/attente.hpp"

namespace kova::plateforme {

bool attendre_lecture(std::uintptr_t poignee, std::chrono::milliseconds delai) noexcept {
    WSAPOLLFD p{static_cast<SOCKET>(poignee), POLLRDNORM, 0};
    // WSAPoll gives 0 on a time-out, a positive count when the socket is ready and SOCKET_ERROR,
    // which is negative, on failure.
    const int n = ::WSAPoll(&p, 1, int(delai.count()));
    return n != 0;  // an error: the read that follows reports it
}

bool attendre_ecriture(std::uintptr_t poignee, std::chrono::milliseconds delai) noexcept {
    WSAPOLLFD p{static_cast<SOCKET>(poignee), POLLWRNORM, 0};
    return ::WSAPoll(&p, 1, int(delai.count())) != 0;
}

std::error_code envoyer_tout(std::uintptr_t poignee, std::string_view octets,
                             std::chrono::milliseconds delai) noexcept {
    const auto s = static_cast<SOCKET>(poignee);
    while (!octets.empty()) {
        // Room first, then one send of what the system takes.
        if (!attendre_ecriture(poignee, delai)) return std::make_error_code(std::errc::timed_out);
        // send takes its length as an int, so a larger size_t must be cut down before the cast.
        const int n = int(std::min<std::size_t>(octets.size(), 1 << 20));
        const int k = ::send(s, octets.data(), n, 0);
        if (k == SOCKET_ERROR) return {::WSAGetLastError(), std::system_category()};
        octets.remove_prefix(std::size_t(k));
    }
    return {};
}

void couper(std::uintptr_t poignee) noexcept {
    ::shutdown(static_cast<SOCKET>(poignee), SD_BOTH);
}

void relever_limite_fichiers() noexcept {}

bool manque_descripteurs(int erreur) noexcept {
    return erreur == WSAEMFILE || erreur == WSAENOBUFS;
}

}  // namespace kova::plateforme
