// The local HTTP server: one listening IPv4 socket, one detached thread and
// one Gestionnaire per accepted connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/erreurs.hpp"
#include "http/services.hpp"

namespace kova {

class Serveur {
  public:
    // Creates the socket, applies the address-reuse rule, binds to the
    // numeric address (no name lookup) and listens with the system's largest
    // backlog. Raises the open-files limit first. Every connection and route
    // gets `services`.
    // Throws EchecSysteme (a std::system_error), the socket closed.
    Serveur(std::string_view adresse, int port, std::shared_ptr<const Services> services);
    // A server of static files alone, from the folder `dossier` gives.
    Serveur(std::string_view adresse, int port, std::function<std::filesystem::path()> dossier);
    ~Serveur();
    Serveur(const Serveur&) = delete;
    Serveur& operator=(const Serveur&) = delete;

    int port() const noexcept { return port_; }  // as bound (port 0: the system's choice)
    const std::string& nom() const noexcept { return nom_; }

    // Accepts connections on the calling thread until a stop request, which
    // it notices within 0.5 s.
    void servir();
    // From another thread: asks the loop to end and returns once it has.
    void arreter();
    // Async-signal-safe (for a Ctrl+C handler): only sets a flag.
    void signaler_arret() noexcept;
    // Connections being served, each on its own thread (tests wait for 0).
    int connexions_en_cours() const noexcept { return en_cours_->load(); }

  private:
    void accepter_suivante();
    void lancer_connexion(boost::asio::ip::tcp::socket socket);

    std::shared_ptr<boost::asio::io_context> contexte_;  // outlives every connection
    boost::asio::ip::tcp::acceptor accepteur_;
    boost::asio::steady_timer pause_;  // between a failed accept and the next
    std::shared_ptr<const Services> services_;
    bool manque_signale_ = false;  // out of descriptors, already logged
    std::string nom_;
    int port_ = 0;

    // Shared with the detached connection threads, which may outlive us.
    std::shared_ptr<std::atomic<int>> en_cours_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<Places> places_;
    bool plein_signale_ = false;  // every place busy, already logged
    std::atomic<bool> arret_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::mutex verrou_;
    std::condition_variable fin_;
    bool en_service_ = false;
};

}  // namespace kova
