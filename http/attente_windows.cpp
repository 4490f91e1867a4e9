#include <winsock2.h>

#include "http/attente.hpp"

namespace kova::plateforme {

bool attendre_lecture(std::uintptr_t poignee, std::chrono::milliseconds delai) noexcept {
    WSAPOLLFD p{static_cast<SOCKET>(poignee), POLLRDNORM, 0};
    const int n = ::WSAPoll(&p, 1, int(delai.count()));
    return n != 0;  // an error: the read that follows reports it
}

void relever_limite_fichiers() noexcept {}

bool manque_descripteurs(int erreur) noexcept {
    return erreur == WSAEMFILE || erreur == WSAENOBUFS;
}

}  // namespace kova::plateforme
