// One browser connection: reads its requests one after another (keep-alive,
// time-outs, bodies dropped), hands each to the route table (routes.hpp)
// through the reply interface it implements, and closes the connection at
// the end. It belongs to its connection's thread alone.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <memory>

#include "http/places.hpp"
#include "http/reponse.hpp"
#include "http/services.hpp"
#include "wire/champs.hpp"
#include "wire/ecriture.hpp"

namespace kova {

class Gestionnaire final : public Reponse {
  public:
    using Socket = boost::asio::ip::tcp::socket;

    // `dossier_www`: the folder static files come from, for this connection.
    Gestionnaire(Socket socket, std::shared_ptr<const Services> services,
                 std::filesystem::path dossier_www);
    Gestionnaire(const Gestionnaire&) = delete;
    Gestionnaire& operator=(const Gestionnaire&) = delete;

    // Serves the connection until it ends, then shuts it down for writing and
    // closes it. A failure that escapes a request ends the connection and is
    // logged (ERROR, with the client and the failure's causes), a time-out
    // excepted; nothing escapes from here.
    void servir() noexcept;
    // The connection's place among those served: marked idle while a
    // request is awaited, given back before the socket closes.
    void occuper(std::unique_ptr<Places::Place> place) noexcept { place_ = std::move(place); }

    // The reply interface (reponse.hpp), for the request in hand.
    void _envoyer(int code, std::string_view corps, std::string_view type_contenu,
                  const wire::Champs& extra = {}) override;
    void commencer_reponse(int code) override;
    void ajouter_entete(std::string_view nom, std::string_view valeur) override;
    void terminer_entetes() override;
    void ecrire_corps(std::string_view octets) override;
    std::uintptr_t flux() noexcept override;
    std::uint16_t port_local() noexcept override;
    bool navigateur_parti() noexcept override;
    void fermer_apres_reponse() noexcept override { fermer_ = true; }
    std::chrono::milliseconds delai_ecriture() const noexcept override { return delais_.ecriture; }
    void page_erreur(int code, std::string_view message, std::string_view detail = {}) override;

  private:
    enum class Suite { continuer, terminer };

    Suite traiter_une_requete();
    bool lire_plus();
    // False when nothing came before `echeance`.
    bool attendre(std::chrono::steady_clock::time_point echeance);
    // Kept in corps_ up to `max` bytes; false: the peer went away or took too long.
    bool lire_corps(std::uint64_t longueur, std::size_t max);

    void commencer_reponse(int code, std::string_view phrase);
    void ecrire(std::string_view octets);

    Socket socket_;
    std::shared_ptr<const Services> services_;
    std::filesystem::path dossier_www_;
    std::string client_;  // "address:port", for failure reports
    Delais delais_;
    std::chrono::steady_clock::time_point ouverture_;
    bool premiere_requete_ = true;

    std::string tampon_;  // bytes read but not yet used
    std::string methode_;
    std::string cible_;
    wire::Champs champs_;
    std::string corps_;
    bool corps_trop_gros_ = false;
    bool fermer_ = true;
    wire::BlocEntetes bloc_;
    std::unique_ptr<Places::Place> place_;
};

}  // namespace kova
