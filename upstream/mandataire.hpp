// Proxies, as common HTTP clients take them from the environment: http_proxy
// for http addresses, https_proxy for https ones (a lower-case variable wins
// over its upper-case twin), no_proxy for the hosts reached directly. Plain
// http goes to the proxy with the whole address as request target; https
// goes through a CONNECT tunnel, with TLS to the origin inside it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "upstream/echec_amont.hpp"
#include "upstream/requete_amont.hpp"

namespace kova {

class Connexion;

struct Mandataire {
    std::string hote;  // to resolve: brackets removed
    std::string port;
    std::string nom;           // "host:port", for messages: never the credentials
    std::string autorisation;  // Proxy-Authorization value; empty without credentials

    bool operator==(const Mandataire&) const = default;
};

// An environment variable by name; nullopt when unset.
using LireVariable = std::function<std::optional<std::string>(const std::string&)>;

// The proxy for request `a`, or nullopt to go direct: loopback hosts
// ("localhost", 127.0.0.0/8, ::1) always go direct, then no_proxy, then the
// scheme's variable. Throws EchecAmont (connexion) when that variable cannot
// be used: a scheme other than http, no host, a port that is not a number.
std::optional<Mandataire> mandataire_pour(const RequeteAmont& a, const LireVariable& variable);

// Whether `hote` (brackets removed) on `port` is in a no_proxy list: entries
// split by commas or blanks, "*" for every host, a name matching itself and
// its subdomains (a leading "." or "*." changes nothing), an IP address or
// a CIDR block, each optionally restricted to one port ("name:port",
// "[v6]:port"). Case is ignored.
bool hors_mandataire(std::string_view hote, std::string_view port, std::string_view liste);

// The request for http address `a` as sent to a proxy: the whole address as target,
// then the proxy's credentials when it has some.
std::string texte_requete_mandataire(const RequeteAmont& a, const Mandataire& m);

// Asks the proxy, over `c` already connected to it, for a tunnel to `a`'s
// host and port. Throws EchecAmont (connexion) when the proxy refuses.
void ouvrir_tunnel(Connexion& c, const RequeteAmont& a, const Mandataire& m);

// The failure for an http proxy's 407 answer.
EchecAmont refus_identification(const Mandataire& m);

}  // namespace kova
