// splice(2): the body goes socket → pipe → socket inside the kernel. The pipe
// holds one block; it is written to the browser once full, or once its bytes
// have waited enough (bloc.hpp).
#include "http/transfert.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "base/erreurs.hpp"
#include "http/echec_ecriture.hpp"

namespace kova {

namespace {

// Room for a block even when the network hands it over in small pieces (each
// piece takes one of the pipe's slots). Pages are only used as data passes.
constexpr int TAILLE_TUBE = 1 << 20;

class Tube {
  public:
    Tube() {
        int fd[2];
        if (pipe2(fd, O_CLOEXEC | O_NONBLOCK) != 0) return;
        lecture = fd[0];
        ecriture = fd[1];
        fcntl(ecriture, F_SETPIPE_SZ, TAILLE_TUBE);  // the default size still works
    }
    ~Tube() {
        if (lecture >= 0) close(lecture);
        if (ecriture >= 0) close(ecriture);
    }
    Tube(const Tube&) = delete;
    Tube& operator=(const Tube&) = delete;

    int lecture = -1, ecriture = -1;
};

// Each connection's thread keeps its pipe from one relay to the next: making
// and sizing one is four system calls per segment saved. Only a pipe
// left empty goes back; one a failure left bytes in is closed with it.
thread_local std::unique_ptr<Tube> tube_libre;

std::unique_ptr<Tube> prendre_tube() {
    if (tube_libre) return std::move(tube_libre);
    auto tube = std::make_unique<Tube>();
    if (tube->lecture < 0) return nullptr;
    return tube;
}

[[noreturn]] void echec_reception(int erreur) {
    const std::error_code code(erreur, std::generic_category());
    const bool rompue = cause_de(code) == CauseEchec::rupture;
    throw EchecAmont(EchecAmont::Genre::connexion, "Erreur de réception : " + texte_erreur(code),
                     rompue ? CauseEchec::rupture : CauseEchec::autre);
}

[[noreturn]] void echec_envoi(int erreur) {
    throw EchecEcriture(std::error_code(erreur, std::system_category()));
}

// Waits for `fd` (-1: no limit); false on time-out. An error state counts as
// ready: the next call reports it.
bool attendre(int fd, short evenement, int delai_ms) {
    pollfd p{fd, evenement, 0};
    for (;;) {
        const int r = poll(&p, 1, delai_ms);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;
    }
}

// Waits for the server's bytes while watching the browser: one that closes
// or resets its connection meanwhile ends the relay at once, as a failed
// write to it would (a request it sends ahead does not count). False when
// nothing came within `delai_ms`.
bool guetter_serveur(int fd, int navigateur, int delai_ms) {
    pollfd p[2] = {{fd, POLLIN, 0}, {navigateur, POLLRDHUP, 0}};
    for (;;) {
        const int r = poll(p, 2, delai_ms);
        if (r == 0) return false;
        if (r > 0 || errno != EINTR) break;
    }
    if (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) echec_envoi(ECONNRESET);
    return true;
}

// The same within the time limit of a step, past which the relay fails.
void attendre_serveur(int fd, int navigateur, int delai_ms) {
    if (!guetter_serveur(fd, navigateur, delai_ms))
        throw EchecAmont(EchecAmont::Genre::connexion, "Délai dépassé en attendant le serveur",
                         CauseEchec::delai);
}

void envoyer(int vers, const char* p, std::size_t n, int delai_ecriture) {
    while (n > 0) {
        const auto k = ::send(vers, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) {
            p += k;
            n -= std::size_t(k);
        } else if (k < 0 && errno == EINTR) {
        } else if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The browser reads at its own pace, within its limit.
            if (!attendre(vers, POLLOUT, delai_ecriture)) echec_envoi(ETIMEDOUT);
        } else {
            echec_envoi(k == 0 ? EPIPE : errno);
        }
    }
}

// The n bytes in the pipe, to the browser.
void vider(const Tube& tube, int vers, std::size_t n, int delai_ecriture) {
    while (n > 0) {
        const auto k =
            splice(tube.lecture, nullptr, vers, nullptr, n, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (k > 0) {
            n -= std::size_t(k);
        } else if (k < 0 && errno == EINTR) {
        } else if (k < 0 && errno == EAGAIN) {
            if (!attendre(vers, POLLOUT, delai_ecriture)) echec_envoi(ETIMEDOUT);
        } else {
            echec_envoi(k == 0 ? EPIPE : errno);
        }
    }
}

}  // namespace

std::optional<BilanTransfert> transferer_direct(ReponseAmont& reponse, std::uintptr_t navigateur,
                                                RegleBloc& regle,
                                                std::chrono::milliseconds limite_ecriture) {
    const int delai_ecriture = int(std::min<long long>(limite_ecriture.count(), 1LL << 30));
    auto pris = prendre_tube();
    if (!pris) return std::nullopt;
    auto corps = reponse.corps_direct();
    if (!corps) {
        tube_libre = std::move(pris);
        return std::nullopt;
    }
    const Tube& tube = *pris;
    const std::size_t taille = regle.taille();
    using Horloge = RegleBloc::Horloge;

    const int de = int(corps->socket), vers = int(navigateur);
    // Every wait is ours (poll with the time limit), never the socket's: on
    // the browser's side too, for the time of this body (a splice to a
    // blocking socket would wait for a browser that stopped reading).
    if (const int f = fcntl(de, F_GETFL); f >= 0 && !(f & O_NONBLOCK))
        fcntl(de, F_SETFL, f | O_NONBLOCK);
    struct NonBloquant {
        int fd, avant;
        explicit NonBloquant(int f) : fd(f), avant(fcntl(f, F_GETFL)) {
            if (avant >= 0 && !(avant & O_NONBLOCK)) fcntl(fd, F_SETFL, avant | O_NONBLOCK);
        }
        ~NonBloquant() {
            if (avant >= 0 && !(avant & O_NONBLOCK)) fcntl(fd, F_SETFL, avant);
        }
    } navigateur_non_bloquant(vers);
    const int delai = int(std::min<long long>(corps->delai.count(), 1LL << 30));
    auto reste = corps->reste;
    BilanTransfert bilan;
    std::size_t en_tube = 0;
    // What the pipe holds, to the browser.
    const auto sortir = [&] {
        if (en_tube == 0) return;
        vider(tube, vers, en_tube, delai_ecriture);
        bilan.octets += en_tube;
        en_tube = 0;
        regle.vider();
    };

    // Bytes already received: whole blocks go out from memory, the rest
    // starts the first block in the pipe (or goes out from memory too when
    // the pipe will not take it all).
    std::string_view deja = corps->deja_recus;
    while (deja.size() >= taille) {
        envoyer(vers, deja.data(), taille, delai_ecriture);
        bilan.octets += taille;
        deja.remove_prefix(taille);
    }
    if (!deja.empty()) {
        const auto k = write(tube.ecriture, deja.data(), deja.size());
        en_tube = k > 0 ? std::size_t(k) : 0;
        regle.arrivee(en_tube, Horloge::now());
        if (en_tube < deja.size()) {
            sortir();
            envoyer(vers, deja.data() + (k > 0 ? k : 0), deja.size() - (k > 0 ? k : 0),
                    delai_ecriture);
            bilan.octets += deja.size() - (k > 0 ? std::size_t(k) : 0);
        }
    }

    bool attendu = false;  // the server was seen readable since the last move
    for (;;) {
        std::size_t voulu = taille - en_tube;
        if (reste) voulu = std::size_t(std::min<std::uint64_t>(voulu, *reste));
        if (voulu == 0) break;
        const auto k =
            splice(de, nullptr, tube.ecriture, nullptr, voulu, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (k > 0) {
            en_tube += std::size_t(k);
            if (reste) *reste -= std::uint64_t(k);
            const auto maintenant = Horloge::now();
            regle.arrivee(std::size_t(k), maintenant);
            if (regle.partir(maintenant)) sortir();
            attendu = false;
        } else if (k == 0) {  // the server closed
            break;
        } else if (errno == EINTR) {
        } else if (errno != EAGAIN) {
            echec_reception(errno);
        } else if (attendu) {
            // Data waits, yet nothing moves: the pipe is full (the network
            // gave the block in too many small pieces). What it holds goes.
            sortir();
            attendu = false;
        } else if (en_tube == 0) {
            attendre_serveur(de, vers, delai);
            attendu = true;
        } else {
            // Bytes wait: for more only until the block's time is up.
            const auto reste_ms =
                std::chrono::ceil<std::chrono::milliseconds>(regle.echeance() - Horloge::now());
            if (reste_ms.count() > 0 && guetter_serveur(de, vers, int(reste_ms.count()))) {
                attendu = true;
            } else {
                sortir();
            }
        }
    }
    sortir();
    tube_libre = std::move(pris);  // empty: every block went out
    return bilan;
}

}  // namespace kova
