// The handler of one browser connection: reads its requests one after
// another, hands each to the route table (routes.hpp) and offers the
// response primitives the routes answer with. It belongs to its connection's
// thread alone.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/erreurs.hpp"
#include "http/delais.hpp"
#include "http/wire/champs.hpp"
#include "http/wire/ecriture.hpp"

namespace kova {

class ReponseAmont;

// A write to the browser that failed. cause(): `rupture` when the browser
// reset or closed the connection, `delai` for a time-out, `autre` when the
// system aborted the connection or anything else went wrong. what() is French.
class EchecEcriture : public EchecSysteme {
  public:
    explicit EchecEcriture(std::error_code code);
    CauseEchec cause() const noexcept { return cause_de(code()); }
};

class Gestionnaire {
  public:
    using Socket = boost::asio::ip::tcp::socket;

    Gestionnaire(Socket socket, std::filesystem::path dossier_www, Delais delais = {});
    Gestionnaire(const Gestionnaire&) = delete;
    Gestionnaire& operator=(const Gestionnaire&) = delete;

    // Serves the connection until it ends, then shuts it down for writing and
    // closes it. A failure that escapes a request ends the connection and is
    // reported on the error stream; nothing escapes from here.
    void servir() noexcept;

    // One complete response: status, "Content-Type", "Content-Length", the
    // `extra` headers in order, then the body in one write (none for HEAD).
    void _envoyer(int code, std::string_view corps, std::string_view type_contenu,
                  const wire::Champs& extra = {});

    // Response primitives, for answers whose body is streamed.
    // Logs the request line and starts the pending block: status line,
    // "Server", "Date".
    void commencer_reponse(int code);
    // Adds "name: value" (UTF-8 text, sent as Latin-1; anything else throws
    // wire::EntetesInvalides). "Connection: close" / "keep-alive" set or clear
    // the close flag.
    void ajouter_entete(std::string_view nom, std::string_view valeur);
    // Adds "Cache-Control: no-store" and the empty line, and writes the whole
    // block in one write.
    void terminer_entetes();
    // Writes at once, unbuffered. A failed write throws EchecEcriture.
    void ecrire_corps(std::string_view octets);
    void fermer_apres_reponse() noexcept { fermer_ = true; }
    // A complete HTML error page; the connection closes after it. `detail`
    // defaults to a French explanation of the code.
    void page_erreur(int code, std::string_view message, std::string_view detail = {});

    // The stream relay of "/p" (relais.cpp): fetches `url` and answers with
    // its body, raw (`brut`), as a rewritten HLS list, or streamed.
    void relais(std::string_view url, bool brut = false);

    // The request in hand.
    const std::string& methode() const noexcept { return methode_; }
    const std::string& cible() const noexcept { return cible_; }  // raw bytes
    const wire::Champs& champs() const noexcept { return champs_; }
    const std::filesystem::path& dossier_www() const noexcept { return dossier_www_; }

  private:
    enum class Suite { continuer, terminer };

    Suite traiter_une_requete();
    bool lire_plus();
    // False when nothing came before `echeance`.
    bool attendre(std::chrono::steady_clock::time_point echeance);
    bool jeter_corps(std::uint64_t longueur);  // false: the peer went away

    void commencer_reponse(int code, std::string_view phrase);
    void ecrire(std::string_view octets);
    std::uint64_t passer_corps(ReponseAmont& reponse, char* bloc, std::size_t premiers);
    // Whether the browser has closed or reset the connection (a request it
    // sends ahead does not count).
    bool navigateur_parti();
    void journaliser_requete(int code);

    Socket socket_;
    std::filesystem::path dossier_www_;
    std::string client_;  // "address:port", for failure reports
    Delais delais_;
    std::chrono::steady_clock::time_point ouverture_;
    bool premiere_requete_ = true;

    std::string tampon_;  // bytes read but not yet used
    std::string ligne_requete_;
    std::string methode_;
    std::string cible_;
    wire::Champs champs_;
    bool fermer_ = true;
    wire::BlocEntetes bloc_;
};

// The failure report written to the error stream: a line of 40 "-", the
// client, the failure's type and message with its nested causes, 40 "-".
std::string rapport_echec(std::string_view client, const std::exception* echec);

}  // namespace kova
