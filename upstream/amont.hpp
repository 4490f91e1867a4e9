// The upstream client: the program's one way of opening a remote http or
// https address. Every request has the same fixed form (nothing from the
// browser ever reaches a server), every blocking step is bounded by DELAI,
// redirects are followed here, and every fault ends in one EchecAmont.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "upstream/echec_amont.hpp"
#include "upstream/requete_amont.hpp"
#include "wire/champs.hpp"

namespace kova {

// Limit of each single blocking step (connect, TLS handshake, sending, each
// wait for data); the whole exchange is not bounded, so that a slow but
// living stream is never cut off.
inline constexpr std::chrono::seconds DELAI{15};

// A successful answer (status 200 to 299) with its body not yet read and the
// connection it comes from. Move-only; the destructor closes it.
class ReponseAmont {
  public:
    struct Etat;
    explicit ReponseAmont(std::unique_ptr<Etat> etat);
    ReponseAmont(ReponseAmont&&) noexcept;
    ReponseAmont& operator=(ReponseAmont&&) noexcept;
    ~ReponseAmont();

    // The address of the last request, after every redirect.
    const std::string& adresse_finale() const;
    int statut() const;
    // The first field of that name, any case; nullopt when absent (an empty
    // field is an empty value). Values are text, each received byte taken
    // as a Latin-1 character.
    std::optional<std::string_view> entete(std::string_view nom) const;
    std::string entete(std::string_view nom, std::string_view defaut) const;
    // The body's length as this client frames it: 0 for a status without a
    // body, nullopt for a chunked body or one that runs until the close. A
    // Content-Length that the framing ignores (beside chunked, not a number,
    // on a 204) is never taken for the length.
    std::optional<std::uint64_t> longueur() const;
    // Empty when every certificate of the chain of this answer was checked
    // (or none was met); after the tolerant retry, why the checked attempt
    // was refused (« Échec TLS avec hôte : certificat autosigné »).
    const std::string& certificat_non_verifie() const;

    // The next bytes of the body: exactly n unless the body ends sooner; empty
    // once it has ended. A body cut short by the server simply ends here.
    std::string lire(std::size_t n);
    // Every remaining byte; a body shorter than its announced length is a
    // protocol failure here.
    std::string lire_tout();
    // Same, but stops once more than `plafond` bytes are in hand, leaving
    // the rest unread (the result is then longer than `plafond`).
    std::string lire_tout(std::size_t plafond);
    // As lire(n), into `dest` (room for n bytes); returns the count. For the
    // relay's hot path: an identity body goes from the socket straight into
    // `dest`, with no allocation, zero-filling or extra copy.
    std::size_t lire(char* dest, std::size_t n);
    // For a stream that goes out as it comes: one wait at most, until
    // `limite` when given (else the time limit of a step, as ever). The
    // bytes at hand or that come by then, at most n, into `dest`: a count
    // above 0; 0 once the body has ended; nullopt when nothing came by
    // `limite`.
    std::optional<std::size_t> lire_avant(
        char* dest, std::size_t n,
        std::optional<std::chrono::steady_clock::time_point> limite = std::nullopt);

    // The rest of a plain-http body framed by its length or by the close,
    // handed over so that it can be moved without passing through user
    // space: the bytes already received, then the socket. The socket stays
    // owned by the response (fermer() closes it); lire() gives nothing
    // afterwards. Nothing for TLS, chunked or empty bodies.
    struct CorpsDirect {
        std::uintptr_t socket;               // native handle
        std::string deja_recus;              // the body's next bytes
        std::optional<std::uint64_t> reste;  // bytes still to come after them, when known
        std::chrono::milliseconds delai;     // limit of each wait for data
    };
    std::optional<CorpsDirect> corps_direct();
    // From now on, every wait for the body's bytes also asks `parti`, a few
    // times a second, whether the reader has gone; if so, the read fails as
    // a reset connection would (cause `rupture`), and the connection closes.
    void surveiller(std::function<bool()> parti);
    // Another limit for each wait for the body's bytes from now on (the
    // head may have been slow to come while the body must keep flowing).
    void regler_delai(std::chrono::milliseconds delai);
    // Releases the connection; harmless twice; later reads yield nothing.
    void fermer();

  private:
    std::unique_ptr<Etat> etat_;
};

// What a fetch may be given beyond its address.
struct OptionsOuverture {
    // One retry without certificate checks after a TLS set-up failure (see
    // ouvrir below).
    bool tolerant = false;
    // Limit of each blocking step.
    std::chrono::milliseconds delai = DELAI;
    // The program's own port, refused at every hop (see below); 0: none.
    std::uint16_t port_propre = 0;
    // Asked a few times a second during every wait, from the connection to
    // the last byte of the body: once it says the one we fetch for has gone,
    // the wait ends as a reset connection would (cause `rupture`).
    std::function<bool()> parti;
    // Limit of the whole exchange, redirects and body included (a download
    // that must end, whatever pace the server keeps); none by default, so
    // that a living stream is never cut off.
    std::optional<std::chrono::milliseconds> limite_totale;
    // The channel's own request headers, sent at every hop (checked by
    // valeur_entete_refusee: a refused value is an address failure).
    EntetesChaine entetes;
};

// However slowly the head of an answer comes (header lines one at a time,
// interim 100 answers over and over), it must be whole within this many
// times the step limit of its request, counted from the request's sending.
inline constexpr int FACTEUR_LIMITE_TETE = 4;

// Opens an absolute http or https address (white space at either end is
// ignored), following redirects, and returns once the head of the final
// answer has been read. `tolerant` allows one retry without certificate
// checks after a TLS set-up failure, except for an address that carries user
// information (a login goes with it: see reprise_tolerante_permise). Throws
// EchecAmont.
ReponseAmont ouvrir(std::string_view url, bool tolerant = false);
// Same, with another limit for each blocking step (tests, the instance probe).
ReponseAmont ouvrir(std::string_view url, bool tolerant, std::chrono::milliseconds delai);
// Same, refusing at every hop (the address, then each redirect) an address
// that resolves to any loopback address on `port_propre`: the program's own
// listening socket, which would relay the fetch to itself again and again.
// The refusal is an address failure described by BOUCLE (echec_amont.hpp).
ReponseAmont ouvrir(std::string_view url, bool tolerant, std::chrono::milliseconds delai,
                    std::uint16_t port_propre);
// Same, with every option.
ReponseAmont ouvrir(std::string_view url, const OptionsOuverture& options);

// Whether an address may ever be fetched without its certificate checked:
// not when it names a user (« user:pass@ »), whose login must only go to the
// server it was meant for. (Callers refuse the retry for lists, keys, the
// guide and recordings themselves.)
bool reprise_tolerante_permise(std::string_view url) noexcept;

// Builds the two TLS configurations (verifying first, then tolerant). Called
// once at start-up; the fetches build them on first use otherwise. Throws
// std::runtime_error (French) when the shipped root bundle cannot be loaded.
void charger_tls();

}  // namespace kova
