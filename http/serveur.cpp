#include "http/serveur.hpp"

#include <boost/asio/socket_base.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <thread>

#include "base/dossiers.hpp"
#include "base/erreurs.hpp"
#include "base/journal.hpp"
#include "base/plateforme.hpp"
#include "http/attente.hpp"
#include "http/gestionnaire.hpp"

namespace kova {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto INTERVALLE_ARRET = std::chrono::milliseconds(500);
constexpr auto PAUSE_ACCEPTATION = std::chrono::milliseconds(50);

}  // namespace

Serveur::Serveur(std::string_view adresse, int port, std::function<std::filesystem::path()> dossier)
    : Serveur(adresse, port,
              std::make_shared<const Services>(Services{.dossier_www = std::move(dossier)})) {}

Serveur::Serveur(std::string_view adresse, int port, std::shared_ptr<const Services> services)
    : contexte_(std::make_shared<asio::io_context>()),
      accepteur_(*contexte_),
      pause_(*contexte_),
      services_(std::move(services)),
      nom_(adresse),
      places_(std::make_shared<Places>(services_->connexions_max)) {
    plateforme::relever_limite_fichiers();
    const std::string lieu = nom_ + ":" + std::to_string(port);
    boost::system::error_code ec;
    // A numeric address only: creating the server never waits on a name
    // service.
    const auto ip = asio::ip::make_address_v4(nom_, ec);
    if (ec || port < 0 || port > 65535)
        throw EchecSysteme(std::make_error_code(std::errc::invalid_argument),
                           "adresse d'écoute invalide : " + lieu);
    const tcp::endpoint point(ip, static_cast<unsigned short>(port));
    auto echec = [&](const char* etape) {
        const auto cause = ec;
        boost::system::error_code ignoree;
        accepteur_.close(ignoree);  // the socket goes before the failure reaches the caller
        return EchecSysteme(std::error_code(cause), std::string("impossible d'écouter sur ") +
                                                        lieu + " (" + etape +
                                                        ") : " + texte_erreur(cause));
    };
    accepteur_.open(point.protocol(), ec);
    if (ec) throw echec("création du socket");
    plateforme::fermer_a_l_execution(accepteur_.native_handle());
    if (plateforme::reutiliser_adresse()) {
        accepteur_.set_option(tcp::acceptor::reuse_address(true), ec);
        if (ec) throw echec("SO_REUSEADDR");
    }
    accepteur_.bind(point, ec);
    if (ec) throw echec("liaison");
    // A page load opens a dozen connections at once; a short queue would
    // make some of them wait a whole second for the system's retry.
    accepteur_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw echec("écoute");
    port_ = accepteur_.local_endpoint(ec).port();
    if (ec) throw echec("port lié");
}

Serveur::~Serveur() {
    boost::system::error_code ec;
    accepteur_.close(ec);
}

void Serveur::servir() {
    {
        std::lock_guard garde(verrou_);
        en_service_ = true;
    }
    struct Fin {
        Serveur& s;
        ~Fin() {
            // Leaves no accept pending behind the loop, so a later loop starts
            // afresh; a connection accepted meanwhile is still served.
            boost::system::error_code ec;
            s.accepteur_.cancel(ec);
            try {
                s.pause_.cancel();
                s.contexte_->restart();
                s.contexte_->run();
                s.contexte_->restart();
            } catch (...) {
            }
            s.arret_ = false;
            std::lock_guard garde(s.verrou_);
            s.en_service_ = false;
            s.fin_.notify_all();
        }
    } fin{*this};

    contexte_->restart();
    accepter_suivante();
    while (!arret_.load()) {
        contexte_->run_for(INTERVALLE_ARRET);
        if (contexte_->stopped()) contexte_->restart();
    }
}

void Serveur::arreter() {
    arret_ = true;
    contexte_->stop();  // wakes the loop now rather than at its next look
    std::unique_lock garde(verrou_);
    fin_.wait(garde, [this] { return !en_service_; });
}

void Serveur::signaler_arret() noexcept {
    arret_.store(true);
}

void Serveur::accepter_suivante() {
    accepteur_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            manque_signale_ = false;
            lancer_connexion(std::move(socket));
            if (!arret_.load()) accepter_suivante();
            return;
        }
        // A failed accept is skipped, but the next one waits a little: while
        // descriptors run out (EMFILE) every retry fails at once, and the loop
        // would spin. The pause is a timer of this same loop, so a stop
        // request is still noticed. The connection stays queued and is taken
        // as soon as a descriptor frees up.
        if (plateforme::manque_descripteurs(ec.value()) && !manque_signale_) {
            manque_signale_ = true;
            journal::warning(
                "Plus de descripteurs de fichiers libres : les nouvelles connexions attendent.");
        }
        pause_.expires_after(PAUSE_ACCEPTATION);
        pause_.async_wait([this](const boost::system::error_code& fin) {
            if (!fin && !arret_.load()) accepter_suivante();
        });
    });
}

void Serveur::lancer_connexion(tcp::socket socket) {
    // Asio leaves accepted sockets inheritable; the browser must not get them.
    plateforme::fermer_a_l_execution(socket.native_handle());
    boost::system::error_code ec;
    // A header block followed by its body in a second write would otherwise
    // wait for the browser's delayed acknowledgement.
    socket.set_option(tcp::no_delay(true), ec);
    // Bounded: a flood of connections is not a flood of threads.
    auto place = places_->prendre(std::uintptr_t(socket.native_handle()));
    if (!place) {
        if (!plein_signale_)
            journal::warning("Trop de connexions en cours (%d) : les nouvelles sont refusées.",
                             services_->connexions_max);
        plein_signale_ = true;
        socket.close(ec);
        return;
    }
    plein_signale_ = false;
    auto partage = std::make_shared<tcp::socket>(std::move(socket));
    try {
        ++*en_cours_;
        std::thread([contexte = contexte_, partage, services = services_, en_cours = en_cours_,
                     places = places_, place = std::move(place)]() mutable {
            std::filesystem::path www;
            try {
                if (services->dossier_www) www = services->dossier_www();
            } catch (...) {
                // Without a resource folder every static path is simply absent.
            }
            Gestionnaire g(std::move(*partage), services, std::move(www));
            g.occuper(std::move(place));
            g.servir();
            partage.reset();
            --*en_cours;
            (void)contexte;  // keeps the sockets' context alive until here
            (void)places;    // and the places, until this one is given back
        }).detach();
    } catch (const std::exception& e) {
        --*en_cours_;
        std::string client = "?";
        const auto pair = partage->remote_endpoint(ec);
        if (!ec) client = pair.address().to_string() + ":" + std::to_string(pair.port());
        partage->close(ec);
        journal::error_echec(e, "Échec pendant le traitement d'une requête de %s", client);
    }
}

}  // namespace kova
