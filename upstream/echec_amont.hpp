// The upstream client's one failure type, apart from the client, so that
// the parts it is made of (connection, TLS, request preparation) report
// failures without including the module that calls them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "base/erreurs.hpp"
#include "wire/champs.hpp"

namespace kova {

// A fetch that gives no upstream response. what() is a French description.
class EchecAmont : public std::runtime_error {
  public:
    enum class Genre {
        statut_erreur,  // the final answer is not a success (refused redirects included)
        connexion,      // resolution, connection, time-out, TLS, network error, no status line
        adresse,        // the address cannot be made into a request
        protocole,      // not acceptable HTTP/1.x, or a broken body framing
    };

    // `cause`: what ended a connection failure, as seen where it arrived
    // (any other genre is `autre`).
    EchecAmont(Genre genre, const std::string& description, CauseEchec cause = CauseEchec::autre);
    // An error status; the description names the code and the reason phrase.
    EchecAmont(int code, std::string raison, wire::Champs entetes);

    Genre genre() const noexcept { return genre_; }
    // For a connection failure: `tls` for a TLS set-up failure (certificate,
    // handshake, non-TLS answer), `delai` when one blocking step exceeded its
    // limit, `rupture` when the server reset, broke or aborted the connection
    // while we sent or read (a relay that streams a body ends quietly on it;
    // a clean close is never one: a body cut short that way simply ends when
    // read in pieces, and is a protocol failure when read whole), else `autre`.
    CauseEchec cause() const noexcept { return cause_; }
    // Error status only: the code, the reason phrase and the header block of
    // that answer (text, each received byte taken as a Latin-1 character).
    int code() const noexcept { return code_; }
    const std::string& raison() const noexcept { return raison_; }
    const wire::Champs& entetes() const noexcept { return entetes_; }

  private:
    Genre genre_;
    CauseEchec cause_ = CauseEchec::autre;
    int code_ = 0;
    std::string raison_;
    wire::Champs entetes_;
};

// What an address that leads back to the program itself is refused with.
inline constexpr std::string_view BOUCLE = "boucle : l'adresse mène au relais lui-même";

}  // namespace kova
