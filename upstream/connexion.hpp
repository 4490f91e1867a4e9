// One upstream connection (private to the upstream client): each blocking
// step runs as an asynchronous operation on the connection's own io_context
// for at most `delai`; on expiry the socket is closed, which cancels the
// operation, so that nothing can hang. Every failure is an EchecAmont of
// genre `connexion` carrying its cause.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include "upstream/requete_amont.hpp"

namespace kova {

struct Mandataire;

class Connexion {
  public:
    explicit Connexion(std::chrono::milliseconds delai);
    ~Connexion();
    Connexion(const Connexion&) = delete;
    Connexion& operator=(const Connexion&) = delete;

    // From then on, an address that resolves to a loopback address (or the
    // unspecified one, which reaches it too) on `port` is refused: the
    // program's own listening socket.
    void interdire_boucle(std::uint16_t port) { port_interdit_ = port; }
    // Resolves, connects to the first address that answers (the proxy's when
    // there is one, then a tunnel through it for https), then, with a
    // `contexte`, sets up TLS with the host's identity checked.
    void connecter(const RequeteAmont& a, boost::asio::ssl::context* contexte,
                   const Mandataire* mandataire = nullptr);
    void envoyer(const std::string& octets);
    // Appends what arrives (one wait) to `tampon`; false at the end of the stream.
    bool recevoir(std::string& tampon);
    // What arrives (one wait, at most `taille` bytes) into `dest`; 0 at the
    // end of the stream.
    std::size_t recevoir_vers(char* dest, std::size_t taille);
    // Same, but waits only until `limite` (a moment shorter than the time
    // limit of a step): nullopt when nothing came by then, the connection
    // unharmed for the next read.
    std::optional<std::size_t> recevoir_avant(char* dest, std::size_t taille,
                                              std::chrono::steady_clock::time_point limite);
    // The plain socket, for moving a body without copying it; none under TLS
    // or once the server has closed.
    std::optional<std::uintptr_t> socket_brut();
    std::chrono::milliseconds delai() const { return delai_; }
    // Another limit for the steps to come (a body's waits after its head).
    void regler_delai(std::chrono::milliseconds delai) { delai_ = delai; }
    // While waiting for the server, `parti` is asked a few times a second
    // whether the one we fetch for has gone; once it says so, the wait ends
    // with a connection failure of cause `rupture`.
    void surveiller(std::function<bool()> parti) { parti_ = std::move(parti); }
    // From then on, no wait goes past `fin` (a whole-exchange limit on top of
    // each step's own): one that would ends as that step's time-out.
    void limiter(std::chrono::steady_clock::time_point fin) { fin_ = fin; }
    void fermer();

  private:
    static constexpr std::size_t TAILLE_LECTURE = 64 * 1024;

    // `de` and `vers` name what is reached in the messages (" d'hôte", " à ").
    void joindre(const std::string& hote, const std::string& port, const char* de,
                 const char* vers);
    void securiser(const RequeteAmont& a, boost::asio::ssl::context& contexte);
    // Runs the pending operation for at most `delai_`; false on expiry.
    bool executer();
    // The outcome of a read that has completed.
    std::size_t conclure_reception(const boost::system::error_code& e, std::size_t n);

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
    std::chrono::milliseconds delai_;
    bool termine_ = false;  // the server has closed its side
    std::uint16_t port_interdit_ = 0;
    std::function<bool()> parti_;
    std::chrono::steady_clock::time_point prochain_regard_{};
    std::chrono::steady_clock::time_point fin_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace kova
