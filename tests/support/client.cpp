/*
 * Sends raw bytes to a server on loopback and cuts what comes back into responses. lire() is the
 * usual way in: it appends received bytes to tampon_, and the readers above it take heads and
 * bodies from the front, leaving the rest for the next call. ferme_ records that the connection
 * ended, while a timeout leaves it unset. The free functions normalise or split a received text,
 * or run the curl program instead of this client.
 */
#include "support/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

namespace kova::essai {

Client::Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The destructor does not run when a constructor throws, so the socket is closed here.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        throw std::runtime_error("connexion impossible");
    }
}

Client::~Client() {
    ::close(fd_);
}

void Client::envoyer(std::string_view octets) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program. A failed ASSERT only leaves this function; the caller goes on.
    ASSERT_EQ(::send(fd_, octets.data(), octets.size(), MSG_NOSIGNAL), ssize_t(octets.size()));
}

void Client::get(std::string_view cible, std::string_view entetes) {
    envoyer("GET " + std::string(cible) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
            std::string(entetes) + "\r\n");
}

bool Client::lire(std::chrono::milliseconds delai) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(delai.count())) <= 0) return false;
    char morceau[65536];
    const auto n = ::recv(fd_, morceau, sizeof morceau, 0);
    // Zero is an orderly end and a negative value an error such as a reset; both count as closed.
    if (n <= 0) {
        ferme_ = true;
        return false;
    }
    tampon_.append(morceau, std::size_t(n));
    return true;
}

std::string Client::tete() {
    // On a timeout or a close the partial bytes are handed over and the buffer emptied, so a
    // result without a blank line means the head never ended.
    while (tampon_.find("\r\n\r\n") == std::string::npos)
        if (!lire()) return std::exchange(tampon_, {});
    const auto fin = tampon_.find("\r\n\r\n") + 4;
    auto t = tampon_.substr(0, fin);
    tampon_.erase(0, fin);
    return t;
}

namespace {

// No header gives nullopt, which reponse() treats differently from a length of 0.
std::optional<std::size_t> longueur(const std::string& tete) {
    std::smatch m;
    if (!std::regex_search(tete, m, std::regex("\r\nContent-Length: (\\d+)\r\n")))
        return std::nullopt;
    return std::stoull(m[1]);
}

}  // namespace

std::pair<std::string, std::string> Client::reponse() {
    auto t = tete();
    if (const auto n = longueur(t)) {
        while (tampon_.size() < *n && lire()) {
        }
        auto c = tampon_.substr(0, std::min(*n, tampon_.size()));
        tampon_.erase(0, c.size());
        return {t, c};
    }
    // Without a length the body ends at the close, or after 5 s of silence.
    while (lire()) {
    }
    return {t, std::exchange(tampon_, {})};
}

std::string Client::texte(bool avec_corps) {
    auto t = tete();
    if (t.find("\r\n\r\n") == std::string::npos) return t;
    const std::size_t n = avec_corps ? longueur(t).value_or(0) : 0;
    while (tampon_.size() < n && lire()) {
    }
    const auto c = tampon_.substr(0, std::min(n, tampon_.size()));
    tampon_.erase(0, c.size());
    return t + c;
}

// The delay restarts with each batch of bytes: it bounds the silence, not the total wait.
bool Client::ferme(std::chrono::milliseconds delai) {
    while (!ferme_ && lire(delai)) {
    }
    return ferme_;
}

// Calls recv itself because lire() reports an orderly end and a reset alike.
bool Client::ferme_aussitot() {
    if (!tampon_.empty()) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;  // an orderly end, not a reset
}

void Client::couper() {
    // Lingering on with a time of zero makes close() send a reset and drop unsent data.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    // A fresh, unconnected socket gives the destructor a descriptor of its own to close, not a
    // number that may since have been reused.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

std::string sans_date(std::string r) {
    return std::regex_replace(r, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: D\r\n");
}

std::string corps(const std::string& r) {
    const auto fin = r.find("\r\n\r\n");
    return fin == std::string::npos ? "" : r.substr(fin + 4);
}

std::string curl(const std::string& arguments) {
    const std::string commande = "curl -sS --noproxy '*' --max-time 30 " + arguments + " 2>&1";
    std::string sortie;
    if (FILE* f = ::popen(commande.c_str(), "r")) {
        char morceau[65536];
        for (std::size_t n; (n = std::fread(morceau, 1, sizeof morceau, f)) > 0;)
            sortie.append(morceau, n);
        // pclose returns the shell's status, which is not 0 when curl fails.
        EXPECT_EQ(::pclose(f), 0) << commande << "\n" << sortie;
    }
    return sortie;
}

}  // namespace kova::essai
