// What a route sees of its exchange: the request in hand and a small reply
// interface. The connection (gestionnaire.hpp) implements it; routes never
// see the connection, its socket or its buffers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "wire/champs.hpp"

namespace kova {

// The request a route answers, valid for the route's call.
struct Demande {
    std::string_view methode;
    std::string_view cible;  // raw bytes, as sent (leading "//" folded to "/")
    const wire::Champs& champs;
    const std::filesystem::path& dossier_www;  // the folder static files come from
    // The request's body; nullopt when it was longer than its route takes
    // (CORPS_REQUETE_MAX unless the route table says more): read and dropped.
    std::optional<std::string_view> corps = std::string_view();
};

// Request bodies longer than this are dropped unread by any route.
inline constexpr std::size_t CORPS_REQUETE_MAX = 16384;

class Reponse {
  public:
    // One complete response: status, "Content-Type", "Content-Length", the
    // `extra` headers in order, then the body in one write (none for HEAD).
    virtual void _envoyer(int code, std::string_view corps, std::string_view type_contenu,
                          const wire::Champs& extra = {}) = 0;

    // For answers whose body is streamed.
    // Starts the pending block: status line, "Server", "Date".
    virtual void commencer_reponse(int code) = 0;
    // Adds "name: value" (UTF-8 text, sent as Latin-1; anything else throws
    // wire::EntetesInvalides). "Connection: close" / "keep-alive" decide
    // whether the connection ends after this response.
    virtual void ajouter_entete(std::string_view nom, std::string_view valeur) = 0;
    // Adds "Cache-Control: no-store" and the empty line, and writes the whole
    // block in one write.
    virtual void terminer_entetes() = 0;
    // Writes at once, unbuffered. A failed write throws EchecEcriture (cause
    // `delai` when the browser took nothing for delai_ecriture()).
    virtual void ecrire_corps(std::string_view octets) = 0;
    // The browser's socket, for a body the system moves itself once the head
    // is written (transfert.hpp); the same failures as ecrire_corps apply.
    virtual std::uintptr_t flux() noexcept = 0;
    // The local port the browser's connection arrived on: the program's own
    // listening port, which no relayed address may lead back to.
    virtual std::uint16_t port_local() noexcept = 0;
    // Whether the browser has closed or reset the connection (a request it
    // sends ahead does not count); never waits.
    virtual bool navigateur_parti() noexcept = 0;
    virtual void fermer_apres_reponse() noexcept = 0;
    // How long a write may wait for the browser to take bytes; past it the
    // write fails as a time-out (the browser stopped reading).
    virtual std::chrono::milliseconds delai_ecriture() const noexcept = 0;

    // A complete HTML error page; the connection closes after it. `detail`
    // defaults to a French explanation of the code.
    virtual void page_erreur(int code, std::string_view message, std::string_view detail = {}) = 0;

  protected:
    ~Reponse() = default;
};

struct Services;

// What a route is: it answers the request through the reply, with the
// services of the run, or lets a failure escape (the connection ends and
// reports it).
using Route = void (*)(const Services& services, const Demande& demande, Reponse& reponse);

}  // namespace kova
