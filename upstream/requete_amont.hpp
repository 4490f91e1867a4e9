// The pure half of a fetch: an address made into the request that is sent
// for it, and a redirect's Location made into the next address. No I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kova {

// How we present ourselves to remote servers, on every system alike: some
// streaming servers refuse clients that do not look like a browser.
inline constexpr std::string_view AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/128.0 Safari/537.36";

// The request headers a channel asks for in its list, sent in place of ours
// (User-Agent) or beside them (Referer); empty means not asked for. Values
// are printable ASCII (valeur_entete_refusee).
struct EntetesChaine {
    std::string agent;     // User-Agent
    std::string referent;  // Referer

    bool operator==(const EntetesChaine&) const = default;
};
inline constexpr std::size_t ENTETE_CHAINE_MAX = 512;

// Why a header value cannot be sent (in French, naming `nom`), or nothing
// when it can: more than ENTETE_CHAINE_MAX bytes, or a byte outside
// printable ASCII (CR and LF above all, which would add headers of their own).
std::optional<std::string> valeur_entete_refusee(std::string_view nom, std::string_view valeur);

// What a request to one address needs.
struct RequeteAmont {
    bool https = false;
    std::string hote;         // to resolve: brackets removed
    std::string port;         // digits, the scheme's default when none is written
    std::string hote_entete;  // the Host value: host and port as written (Latin-1 bytes)
    std::string cible;        // request target, origin form
    EntetesChaine entetes{};  // the channel's own, on every hop

    bool operator==(const RequeteAmont&) const = default;
};

// Prepares the request for an absolute http or https address; credentials and
// the fragment are never sent. Throws EchecAmont: genre `adresse` when the
// address cannot be made into a request, `connexion` when it names no host or
// an IPvFuture host (which nothing here can reach).
RequeteAmont preparer_requete(std::string_view url);

// The bytes of the request: the same fixed form for every address.
std::string texte_requete(const RequeteAmont& requete);

// A redirect's Location resolved against the address that gave it (RFC 3986),
// as it is then asked for: an absolute target with a host and no path gets
// "/", and bytes outside printable ASCII and spaces are percent-encoded.
std::string suivre_redirection(std::string_view adresse, std::string_view location);

}  // namespace kova
