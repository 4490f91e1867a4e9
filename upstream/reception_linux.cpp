#include "upstream/reception.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace kova {

namespace {

// Near: under a millisecond there and back. At that distance 1 MiB carries
// gigabits a second (the system may hold it to its own ceiling,
// net.core.rmem_max, still several times its starting size).
constexpr unsigned PROCHE_US = 1000;
constexpr int TAMPON_PROCHE = 1 << 20;

}  // namespace

void regler_reception(std::uintptr_t socket) {
    const int fd = int(socket);
    tcp_info info{};
    socklen_t taille = sizeof info;
    // The handshake gave the first round-trip time; 0 is "not known".
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &taille) != 0) return;
    if (info.tcpi_rtt == 0 || info.tcpi_rtt >= PROCHE_US) return;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &TAMPON_PROCHE, sizeof TAMPON_PROCHE);
}

}  // namespace kova
