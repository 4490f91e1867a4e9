// One upstream connection (private to the upstream client): each blocking
// step runs as an asynchronous operation on the connection's own io_context
// for at most `delai`; on expiry the socket is closed, which cancels the
// operation, so that nothing can hang. Every failure is an EchecAmont of
// genre `connexion` carrying its cause.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include "channels/requete_amont.hpp"

namespace kova {

class Connexion {
  public:
    explicit Connexion(std::chrono::milliseconds delai);
    ~Connexion();
    Connexion(const Connexion&) = delete;
    Connexion& operator=(const Connexion&) = delete;

    // Resolves, connects to the first address that answers, then, with a
    // `contexte`, sets up TLS with the host's identity checked.
    void connecter(const RequeteAmont& a, boost::asio::ssl::context* contexte);
    void envoyer(const std::string& octets);
    // Appends what arrives (one wait) to `tampon`; false at the end of the stream.
    bool recevoir(std::string& tampon);
    void fermer();

  private:
    static constexpr std::size_t TAILLE_LECTURE = 64 * 1024;

    // Runs the pending operation for at most `delai_`; false on expiry.
    bool executer();

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
    std::chrono::milliseconds delai_;
    bool termine_ = false;  // the server has closed its side
};

}  // namespace kova
