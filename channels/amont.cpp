/*
 * Fetches an http or https address with a GET and hands the answer's body out piece by piece.
 * ouvrir trims the address and calls chercher_chaine, which for each hop parses it, opens a
 * Connexion, sends the request and reads the head, then returns a ReponseAmont or follows the
 * redirect on a new connection. The Etat behind a ReponseAmont owns the connection, the bytes
 * already received and the body's framing; reads use up those bytes before the socket. Failures
 * are thrown as EchecAmont, whose TLS mark decides whether ouvrir may start again without
 * certificate checks.
 */
#include "channels/amont.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <utility>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include "app/base/erreurs.hpp"
#include "channels/tls.hpp"
#include "http/wire/morceaux.hpp"
#include "http/wire/reponse.hpp"

namespace kova {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
using Genre = EchecAmont::Genre;

// ---------------------------------------------------------------- failures

EchecAmont::EchecAmont(Genre genre, const std::string& description, bool echec_tls)
    : std::runtime_error(description), genre_(genre), echec_tls_(echec_tls) {}

// Keeps the kind `connexion`, so a caller that only looks at the kind treats a time-out as any
// failed connection; the flag tells it apart for those that care.
EchecAmont EchecAmont::delai_depasse(const std::string& description) {
    EchecAmont e(Genre::connexion, description);
    e.delai_ = true;
    return e;
}

// Same scheme as delai_depasse: a connection failure, with a flag for a peer that broke the link.
EchecAmont EchecAmont::rupture(const std::string& description) {
    EchecAmont e(Genre::connexion, description);
    e.rupture_ = true;
    return e;
}

// Gives "Le serveur a répondu 404 Not Found", or no trailing space when the reason is empty. The
// base class is initialised before the members, so `raison` is read for the message before it is
// moved away.
EchecAmont::EchecAmont(int code, std::string raison, wire::Champs entetes)
    : std::runtime_error("Le serveur a répondu " + std::to_string(code) +
                         (raison.empty() ? std::string() : " " + raison)),
      genre_(Genre::statut_erreur),
      code_(code),
      raison_(std::move(raison)),
      entetes_(std::move(entetes)) {}

namespace {

// Being noreturn, it can end a branch without a return. `tls` makes the failure eligible for
// ouvrir's second attempt, so pass true only when TLS itself is the cause.
[[noreturn]] void echec(Genre genre, const std::string& description, bool tls = false) {
    throw EchecAmont(genre, description, tls);
}

[[noreturn]] void echec_delai(const std::string& description) {
    throw EchecAmont::delai_depasse(description);
}

// The peer reset or broke the connection (a RST), as opposed to a TLS error.
bool rompue(const boost::system::error_code& e) {
    // These three are told apart because the senders and readers below throw them as
    // EchecAmont::rupture.
    return e == asio::error::connection_reset || e == asio::error::broken_pipe ||
           e == asio::error::connection_aborted;
}

// Descriptions reach the user (the relay's answers, the log): French words for
// what the resolver and the sockets report.
std::string texte_reseau(const boost::system::error_code& e) {
    namespace err = asio::error;
    if (e == err::host_not_found) return "nom inconnu";
    if (e == err::host_not_found_try_again) return "résolution momentanément impossible";
    if (e == err::no_data) return "aucune adresse pour ce nom";
    if (e == err::no_recovery) return "échec du service de noms";
    // A truncated TLS stream has an error category of its own in asio, hence the separate
    // comparison beside the OpenSSL category.
    if (e.category() == asio::error::get_ssl_category() || e == ssl::error::stream_truncated)
        return "erreur TLS (" + e.message() + ")";
    return texte_erreur(std::error_code(e));
}

// The reason of a failed handshake: the certificate check's verdict when
// there is one, the TLS layer's own words otherwise.
std::string texte_tls(const boost::system::error_code& e, long verification) {
    // X509_V_OK here means that the handshake failed for some reason other than the certificate,
    // such as no common protocol version, or before a certificate came; the TLS layer's own
    // message is then the useful one.
    switch (verification) {
        case X509_V_OK:
            return "négociation refusée ou interrompue (" + e.message() + ")";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "certificat autosigné";
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return "certificat émis par une autorité inconnue";
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "certificat expiré";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "certificat pas encore valable";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "certificat non valable pour ce nom";
        case X509_V_ERR_CERT_REVOKED:
            return "certificat révoqué";
        default:
            return std::string("certificat refusé (") +
                   X509_verify_cert_error_string(verification) + ")";
    }
}

// Header bytes arrive as Latin-1. The converted copy is what callers see; chercher_chaine still
// looks up the redirect address in the raw fields.
wire::Champs champs_en_texte(const wire::Champs& champs) {
    wire::Champs r;
    r.reserve(champs.size());
    for (const auto& c : champs)
        r.push_back({wire::depuis_latin1(c.nom), wire::depuis_latin1(c.valeur)});
    return r;
}

// ---------------------------------------------------------------- addresses

// Length of a white-space code point (ASCII, C1 NEL, the Unicode spaces) at
// the start (or, with `fin`, at the end) of `s`; 0 when there is none.
std::size_t blanc_utf8(std::string_view s, bool fin) {
    static constexpr std::string_view blancs[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    // front() and back() need at least one byte.
    if (s.empty()) return 0;
    // Looking at a single byte is enough for the ASCII blanks, even from the end: the bytes of a
    // longer UTF-8 sequence are all 0x80 or above and cannot fall in these ranges.
    const unsigned char c = fin ? s.back() : s.front();
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return 1;
    for (auto b : blancs)
        if (fin ? s.ends_with(b) : s.starts_with(b)) return b.size();
    return 0;
}

// Takes off one blank per turn, from both ends. The result points into the argument, which must
// outlive it; a text made only of blanks gives an empty view.
std::string_view rogner(std::string_view s) {
    while (auto n = blanc_utf8(s, false)) s.remove_prefix(n);
    while (auto n = blanc_utf8(s, true)) s.remove_suffix(n);
    return s;
}

// Lets bytes from 0x80 up through; analyser tests those separately, for the host and for the path.
bool controle_ou_espace(unsigned char c) {
    return c <= 0x20 || c == 0x7F;
}

// The scheme of a reference (RFC 3986 syntax), lower-cased; empty when none.
std::string schema_de(std::string_view ref) {
    const auto dp = ref.find(':');
    if (dp == std::string_view::npos || dp == 0) return {};
    std::string s;
    for (std::size_t i = 0; i < dp; ++i) {
        const char c = ref[i];
        const bool lettre = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // The first character must be a letter; digits, "+", "-" and "." are accepted after it.
        if (!lettre && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return {};
        s += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return s;
}

// RFC 3986 IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" ).
bool ipv_future(std::string_view h) {
    // "v1.a" passes. "v.a" fails as no digit precedes the dot, and "v1." as nothing follows it.
    if (h.size() < 2 || (h[0] != 'v' && h[0] != 'V')) return false;
    const auto point = h.find('.');
    if (point == std::string_view::npos || point == 1 || point + 1 == h.size()) return false;
    // The cast matters: isxdigit and isalnum are undefined for negative values, which a plain char
    // above 0x7F may give.
    for (char c : h.substr(1, point - 1))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    for (char c : h.substr(point + 1))
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            std::string_view("-._~!$&'()*+,;=:").find(c) == std::string_view::npos)
            return false;
    return true;
}

// An IPv6 address, optionally followed by "%" and a non-empty zone.
bool ipv6_avec_zone(std::string_view h) {
    // For "fe80::1%eth0" only "fe80::1" is parsed. Without a "%", pc is npos and substr keeps the
    // whole text.
    const auto pc = h.find('%');
    if (pc != std::string_view::npos &&
        (pc + 1 == h.size() || h.find('%', pc + 1) != std::string_view::npos))
        return false;
    boost::system::error_code ec;
    asio::ip::make_address_v6(std::string(h.substr(0, pc)), ec);
    return !ec;
}

// What a request to one address needs.
struct Adresse {
    bool https = false;
    bool futur = false;       // an IPvFuture literal, which nothing here can reach
    std::string hote;         // to resolve: brackets removed
    std::string port;         // digits
    std::string hote_entete;  // the Host value: host and port as written (Latin-1 bytes)
    std::string cible;        // request target
};

Adresse analyser(std::string_view url) {
    Adresse a;
    const auto schema = schema_de(url);
    if (schema == "https")
        a.https = true;
    else if (schema != "http")
        echec(Genre::adresse,
              "Adresse non prise en charge (ni http ni https) : " + std::string(url));
    auto reste = url.substr(schema.size() + 1);
    std::string_view autorite;
    // Without "//", as in "http:/x", the authority stays empty and the address ends in the missing
    // host failure below.
    if (reste.starts_with("//")) {
        reste.remove_prefix(2);
        const auto fin = reste.find_first_of("/?#");
        autorite = reste.substr(0, fin);
        reste = fin == std::string_view::npos ? std::string_view() : reste.substr(fin);
    }
    // The fragment is for the client only and is not part of a request.
    if (auto f = reste.find('#'); f != std::string_view::npos) reste = reste.substr(0, f);
    // The last "@" is the one that counts: "a@b@h" leaves "h".
    if (auto at = autorite.rfind('@'); at != std::string_view::npos)
        autorite.remove_prefix(at + 1);  // credentials are never sent

    std::string_view hote, port;
    // Brackets are handled apart because the colons inside an IPv6 address would otherwise be
    // taken for the start of the port.
    if (autorite.starts_with("[")) {
        const auto ferme = autorite.find(']');
        if (ferme == std::string_view::npos)
            echec(Genre::adresse,
                  "Adresse invalide (crochet fermant absent) : " + std::string(url));
        hote = autorite.substr(1, ferme - 1);
        // Brackets hold an IP literal, never a name to look up.
        a.futur = ipv_future(hote);
        if (!a.futur && !ipv6_avec_zone(hote))
            echec(Genre::adresse,
                  "Adresse invalide (hôte entre crochets qui n'est pas une adresse IPv6) : " +
                      std::string(url));
        const auto apres = autorite.substr(ferme + 1);
        if (apres.starts_with(":"))
            port = apres.substr(1);
        else if (!apres.empty())
            echec(Genre::adresse, "Adresse invalide (port) : " + std::string(url));
    } else {
        // Cuts at the first colon, so "h:80:1" yields the port "80:1", which the digit test below
        // refuses.
        const auto dp = autorite.find(':');
        hote = autorite.substr(0, dp);
        if (dp != std::string_view::npos) port = autorite.substr(dp + 1);
    }
    for (unsigned char c : hote)
        if (controle_ou_espace(c))
            echec(Genre::adresse,
                  "Adresse invalide (caractère interdit dans l'hôte) : " + std::string(url));
    const auto hote_latin1 = wire::vers_latin1(hote);
    if (!hote_latin1)
        echec(Genre::adresse,
              "Adresse invalide (caractère hors Latin-1 dans l'hôte) : " + std::string(url));
    if (!port.empty()) {
        unsigned long n = 0;
        for (char c : port) {
            // Testing n before the multiplication keeps it at 655,359 at most, so digits of
            // whatever length cannot overflow it.
            if (c < '0' || c > '9' || n > 65535)
                echec(Genre::adresse,
                      "Adresse invalide (port non numérique) : " + std::string(url));
            n = n * 10 + unsigned(c - '0');
        }
        if (n == 0 || n > 65535)
            echec(Genre::adresse, "Adresse invalide (port hors limites) : " + std::string(url));
        // Rewritten from the number, so "0080" connects to "80"; the Host value below keeps the
        // port as written.
        a.port = std::to_string(n);
    } else {
        a.port = a.https ? "443" : "80";
    }
    // The target is copied as is into the request line, where a space or a line break would end it
    // early and change the request. Redirect targets come here already percent-encoded by
    // preparer_cible.
    for (unsigned char c : reste) {
        if (c >= 0x80)
            echec(Genre::adresse,
                  "Adresse invalide (caractère non ASCII dans le chemin) : " + std::string(url));
        if (controle_ou_espace(c))
            echec(Genre::adresse,
                  "Adresse invalide (espace ou caractère de contrôle dans le chemin) : " +
                      std::string(url));
    }
    if (hote.empty())
        echec(Genre::connexion, "L'adresse ne nomme aucun hôte : " + std::string(url));
    if (a.futur)
        echec(Genre::connexion, "Adresse IP de format inconnu (IPvFuture) : " + std::string(url));
    a.hote = std::string(hote);
    // The brackets removed for the resolver are put back. The port is added only when the address
    // has one, and the credentials are already gone.
    a.hote_entete = autorite.starts_with("[") ? "[" + *hote_latin1 + "]" : *hote_latin1;
    if (!port.empty()) a.hote_entete += ":" + std::string(port);
    // "http://h?x=1" asks for "/?x=1": a target in origin form always starts with "/".
    a.cible = reste.empty()            ? "/"
              : reste.starts_with("/") ? std::string(reste)
                                       : "/" + std::string(reste);
    return a;
}

// "Connection: close" goes with the one request per Connexion used here, and "identity" asks for a
// body without compression, as nothing here would undo it.
std::string requete(const Adresse& a) {
    std::string r;
    r.reserve(200 + a.cible.size());
    r += "GET ";
    r += a.cible;
    r += " HTTP/1.1\r\nAccept-Encoding: identity\r\nHost: ";
    r += a.hote_entete;
    r += "\r\nUser-Agent: ";
    r += AGENT;
    r += "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    return r;
}

// ------------------------------------------------- RFC 3986 resolution

struct Parties {
    // The scheme keeps its written case and is empty when absent. The optional parts tell absent
    // from empty: "a?" has an empty query and "a" has none, and resoudre writes the "?" back only
    // for the first.
    std::string schema;
    std::optional<std::string> autorite, requete, fragment;
    std::string chemin;
};

Parties decouper(std::string_view ref) {
    Parties p;
    if (auto s = schema_de(ref); !s.empty()) {
        p.schema = std::string(ref.substr(0, s.size()));
        ref.remove_prefix(s.size() + 1);
    }
    // The fragment must go first, since it may contain a "?": "a#b?c" has the fragment "b?c" and
    // no query. With both gone, only a "/" can end the authority below.
    if (auto f = ref.find('#'); f != std::string_view::npos) {
        p.fragment = std::string(ref.substr(f + 1));
        ref = ref.substr(0, f);
    }
    if (auto q = ref.find('?'); q != std::string_view::npos) {
        p.requete = std::string(ref.substr(q + 1));
        ref = ref.substr(0, q);
    }
    if (ref.starts_with("//")) {
        ref.remove_prefix(2);
        const auto fin = ref.find('/');
        p.autorite = std::string(ref.substr(0, fin));
        ref = fin == std::string_view::npos ? std::string_view() : ref.substr(fin);
    }
    p.chemin = std::string(ref);
    return p;
}

// Resolves "." and ".." segments by moving the path piece by piece from `entree` to `sortie`. For
// "/a/b/../c", "/a" and "/b" are moved, "/../" takes "/b" back off, then "/c" follows: "/a/c".
std::string sans_points(std::string_view entree) {
    std::string sortie;
    while (!entree.empty()) {
        if (entree.starts_with("../")) {
            entree.remove_prefix(3);
        } else if (entree.starts_with("./")) {
            entree.remove_prefix(2);
        } else if (entree.starts_with("/./")) {
            entree.remove_prefix(2);
        } else if (entree == "/.") {
            entree = "/";
        } else if (entree.starts_with("/../") || entree == "/..") {
            // A trailing "/.." leaves "/", so the result still ends as a directory. With nothing
            // left to take off, the erase does nothing: "/../x" gives "/x".
            entree = entree.size() == 3 ? std::string_view("/") : entree.substr(3);
            const auto s = sortie.rfind('/');
            sortie.erase(s == std::string::npos ? 0 : s);
        } else if (entree == "." || entree == "..") {
            entree = {};
        } else {
            // The search starts at 1 so that a leading slash travels with its segment; a lone "/"
            // is moved whole, and each turn shortens `entree`.
            const auto s = entree.find('/', 1);
            sortie += entree.substr(0, s);
            entree = s == std::string_view::npos ? std::string_view() : entree.substr(s);
        }
    }
    return sortie;
}

std::string resoudre(std::string_view base_texte, std::string_view ref_texte) {
    const auto base = decouper(base_texte);
    const auto r = decouper(ref_texte);
    Parties t;
    // A reference with its own scheme takes nothing from the base, even when both schemes are the
    // same.
    if (!r.schema.empty()) {
        t = r;
        t.chemin = sans_points(r.chemin);
    } else {
        if (r.autorite) {
            t.autorite = r.autorite;
            t.chemin = sans_points(r.chemin);
            t.requete = r.requete;
        } else {
            if (r.chemin.empty()) {
                // An empty path means the same document: on "/a?x", "#f" keeps "/a?x" and "?y"
                // replaces the query alone.
                t.chemin = base.chemin;
                t.requete = r.requete ? r.requete : base.requete;
            } else {
                if (r.chemin.starts_with("/")) {
                    t.chemin = sans_points(r.chemin);
                } else if (base.autorite && base.chemin.empty()) {
                    t.chemin = sans_points("/" + r.chemin);
                } else {
                    const auto s = base.chemin.rfind('/');
                    t.chemin = sans_points(
                        (s == std::string::npos ? std::string() : base.chemin.substr(0, s + 1)) +
                        r.chemin);
                }
                t.requete = r.requete;
            }
            t.autorite = base.autorite;
        }
        t.schema = base.schema;
    }
    // The base's fragment is never inherited.
    t.fragment = r.fragment;
    std::string s = t.schema + ":";
    if (t.autorite) s += "//" + *t.autorite;
    s += t.chemin;
    if (t.requete) s += "?" + *t.requete;
    if (t.fragment) s += "#" + *t.fragment;
    return s;
}

// A redirect's target as sent: an absolute target with a host and no path
// gets "/", and bytes outside printable ASCII and spaces are percent-encoded.
std::string preparer_cible(std::string_view brut) {
    std::string cible(brut);
    const auto s = schema_de(cible);
    const std::size_t debut = s.empty() ? 0 : s.size() + 1;
    if (cible.compare(debut, 2, "//") == 0) {
        auto fin = cible.find_first_of("/?#", debut + 2);
        if (fin == std::string::npos) fin = cible.size();
        if (fin == cible.size() || cible[fin] != '/') cible.insert(fin, "/");
    }
    std::string sortie;
    static constexpr char hexa[] = "0123456789ABCDEF";
    // Works byte by byte, whatever the encoding: a space gives "%20" and the byte 0xE9 gives
    // "%E9". A "%" passes unchanged, so a target already encoded is not encoded twice.
    for (unsigned char c : cible) {
        if (c <= 0x20 || c >= 0x7F) {
            sortie += '%';
            sortie += hexa[c >> 4];
            sortie += hexa[c & 15];
        } else {
            sortie += char(c);
        }
    }
    return sortie;
}

// ---------------------------------------------------------------- connection

// One connection, each blocking step run as an asynchronous operation on its
// own io_context for at most `delai`; on expiry the socket is closed, which
// cancels the operation, so that nothing can hang.
class Connexion {
  public:
    explicit Connexion(std::chrono::milliseconds delai) : socket_(io_), delai_(delai) {}

    // Tries the resolved addresses in turn until one accepts, then negotiates TLS when `contexte`
    // is not null. The limit applies to each address and again to the handshake, so the whole call
    // can take several times `delai_`.
    void connecter(const Adresse& a, ssl::context* contexte) {
        tcp::resolver resolveur(io_);
        boost::system::error_code ec;
        // Resolution is not bounded: the system's resolver has its own limits.
        const auto adresses = resolveur.resolve(a.hote, a.port, ec);
        if (ec)
            echec(Genre::connexion,
                  "Nom d'hôte introuvable : " + a.hote + " (" + texte_reseau(ec) + ")");
        std::string derniere = "aucune adresse";
        bool connecte = false, expire = false;
        for (const auto& entree : adresses) {
            // A placeholder that the handler replaces. The handler refers to this local, which is
            // sound because executer() returns only once it has run, even after a time-out.
            boost::system::error_code e = asio::error::would_block;
            socket_.async_connect(entree.endpoint(), [&](auto err) { e = err; });
            expire = !executer();
            // executer() has already closed the socket; async_connect opens it again for the next
            // address.
            if (expire) {
                derniere = "délai dépassé";
                continue;
            }
            if (!e) {
                connecte = true;
                break;
            }
            derniere = texte_reseau(e);
            // Closing lets the next async_connect open a fresh socket, of the right family when an
            // IPv4 address follows an IPv6 one.
            socket_.close(ec);
        }
        if (!connecte) {
            const auto texte =
                "Connexion impossible à " + a.hote + ":" + a.port + " (" + derniere + ")";
            // The last address's failure is the one told, time-out included.
            if (expire) echec_delai(texte);
            echec(Genre::connexion, texte);
        }
        if (!contexte) return;

        // The TLS stream refers to socket_ without owning it, so closing socket_ on a time-out
        // also ends a TLS operation.
        tls_ = std::make_unique<ssl::stream<tcp::socket&>>(socket_, *contexte);
        SSL* s = tls_->native_handle();
        // An IPv6 zone only picks the interface; the certificate names the
        // address without it, and OpenSSL refuses the zone. (Only an IPv6
        // host has a colon.)
        const bool v6 = a.hote.find(':') != std::string::npos;
        // "fe80::1%eth0" becomes "fe80::1". Parsing the result then tells an address from a name:
        // a parse error means a name.
        const std::string ip = v6 ? a.hote.substr(0, a.hote.find('%')) : a.hote;
        boost::system::error_code ip_ec;
        asio::ip::make_address(ip, ip_ec);
        const bool nom = bool(ip_ec);
        if (nom) SSL_set_tlsext_host_name(s, a.hote.c_str());  // SNI: host names only
        // A context that verifies nothing has no use for an expected identity, so none is set.
        if (SSL_CTX_get_verify_mode(contexte->native_handle()) != SSL_VERIFY_NONE) {
            // Without the identity set, any trusted certificate would pass.
            const int pris = nom ? SSL_set1_host(s, a.hote.c_str())
                                 : X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s), ip.c_str());
            // Failing to record the identity stops the connection instead of going on with a
            // weaker check.
            if (pris != 1)
                echec(Genre::connexion,
                      "Échec TLS avec " + a.hote + " : identité du serveur impossible à vérifier",
                      true);
        }
        boost::system::error_code e = asio::error::would_block;
        tls_->async_handshake(ssl::stream_base::client, [&](auto err) { e = err; });
        // Reported as a time-out, unlike the handshake errors below, which carry the TLS mark.
        if (!executer()) echec_delai("Délai dépassé pendant la négociation TLS avec " + a.hote);
        if (e) {
            std::string detail = texte_tls(e, SSL_get_verify_result(s));
            echec(Genre::connexion, "Échec TLS avec " + a.hote + " : " + detail, true);
        }
    }

    // The asynchronous write only refers to `octets`, which must stay alive until executer()
    // returns; async_write goes on until all of it is sent or an error occurs.
    void envoyer(const std::string& octets) {
        boost::system::error_code e = asio::error::would_block;
        auto fini = [&](auto err, std::size_t) { e = err; };
        if (tls_)
            asio::async_write(*tls_, asio::buffer(octets), fini);
        else
            asio::async_write(socket_, asio::buffer(octets), fini);
        if (!executer()) echec_delai("Délai dépassé pendant l'envoi de la requête");
        if (e) {
            const auto texte = "Échec de l'envoi de la requête : " + texte_reseau(e);
            // A broken link is tested first: it is a failure of the connection, even under TLS,
            // and must not get the TLS mark.
            if (rompue(e)) throw EchecAmont::rupture(texte);
            const bool par_tls = tls_ && e.category() == asio::error::get_ssl_category();
            echec(Genre::connexion, texte, par_tls);
        }
    }

    // Appends what arrives (one wait) to `tampon`; false at the end of the stream.
    bool recevoir(std::string& tampon) {
        // The buffer grows by 64 KiB before the read and is cut back to what came. On an exception
        // it returns to its former size, so that the zeros added by resize are never taken for
        // received data.
        const std::size_t avant = tampon.size();
        tampon.resize(avant + TAILLE_LECTURE);
        std::size_t n = 0;
        try {
            n = recevoir_vers(tampon.data() + avant, TAILLE_LECTURE);
        } catch (...) {
            tampon.resize(avant);
            throw;
        }
        tampon.resize(avant + n);
        return n > 0;
    }

    // What arrives (one wait, at most n bytes) into `dest`; 0 at the end of
    // the stream.
    std::size_t recevoir_vers(char* dest, std::size_t taille) {
        // Once the server has closed, asio may not report it a second time.
        if (!socket_.is_open() || termine_) return 0;
        boost::system::error_code e = asio::error::would_block;
        std::size_t n = 0;
        auto fini = [&](auto err, std::size_t lus) {
            e = err;
            n = lus;
        };
        // async_read_some ends with the first bytes that come, without waiting for `taille` of
        // them; callers loop when they need more.
        auto morceau = asio::buffer(dest, taille);
        if (tls_)
            tls_->async_read_some(morceau, fini);
        else
            socket_.async_read_some(morceau, fini);
        const bool a_temps = executer();
        if (!a_temps) echec_delai("Délai dépassé en attendant le serveur");
        // A server that closes without the TLS closing message counts as an ordinary end here.
        // Whether the body was complete is judged by its framing, in Etat.
        if (e == asio::error::eof || e == ssl::error::stream_truncated) {
            termine_ = true;
            return n;
        }
        if (e) {
            const auto texte = "Erreur de réception : " + texte_reseau(e);
            if (rompue(e)) throw EchecAmont::rupture(texte);
            echec(Genre::connexion, texte);
        }
        return n;
    }

    // The plain socket, for moving a body without copying; none under TLS
    // or once the server has closed.
    std::optional<std::uintptr_t> socket_brut() {
        // Under TLS the raw socket would give encrypted bytes. The handle stays owned by this
        // object, which closes it in fermer().
        if (tls_ || termine_ || !socket_.is_open()) return std::nullopt;
        return std::uintptr_t(socket_.native_handle());
    }
    std::chrono::milliseconds delai() const { return delai_; }

    void fermer() {
        // The overload with an error code does not throw, which matters because the destructor of
        // ReponseAmont ends up here.
        boost::system::error_code ec;
        socket_.close(ec);
    }

  private:
    static constexpr std::size_t TAILLE_LECTURE = 64 * 1024;

    // Runs the pending operation for at most `delai_`; false on expiry.
    bool executer() {
        // An io_context that ran out of work stays stopped, and run_for would then return at once
        // without doing anything.
        io_.restart();
        io_.run_for(delai_);
        // Stopped means that no work is left: the operation has ended, well or badly. Otherwise
        // the time ran out.
        if (io_.stopped()) return true;
        boost::system::error_code ec;
        socket_.close(ec);
        // Closing only cancels; this run calls the handler with its cancellation error. Without it
        // the handler would stay queued and later write to locals of a function already left.
        io_.run();
        return false;
    }

    // The order of declaration counts: members are destroyed in reverse, and tls_ refers to
    // socket_, which in turn needs io_.
    asio::io_context io_;
    tcp::socket socket_;
    std::unique_ptr<ssl::stream<tcp::socket&>> tls_;
    std::chrono::milliseconds delai_;
    bool termine_ = false;  // the server has closed its side
};

}  // namespace

// ---------------------------------------------------------------- response

struct ReponseAmont::Etat {
    std::string adresse;
    int statut = 0;
    wire::Champs entetes;  // as text
    // Null once the body is over or the response closed.
    std::unique_ptr<Connexion> connexion;
    std::string tampon;
    std::size_t debut = 0;  // first unused byte of `tampon`
    wire::Cadrage cadrage;
    // For a body of announced length, the bytes not yet handed out, those waiting in `tampon`
    // included; it has no role in the other framings.
    std::uint64_t reste = 0;
    wire::DecodeurMorceaux decodeur;
    // No more body to hand out: it was read to its end, dropped, or given to the caller by
    // corps_direct, in which case the connection is still open.
    bool fini = false;

    // May be called more than once. The address, the status and the headers are kept, so they can
    // still be read after closing.
    void clore() {
        fini = true;
        if (connexion) connexion->fermer();
        connexion.reset();
        tampon.clear();
        debut = 0;
    }

    // Makes sure unused bytes are at hand; false at the end of the stream.
    bool remplir() {
        if (debut < tampon.size()) return true;
        tampon.clear();
        debut = 0;
        return connexion && connexion->recevoir(tampon);
    }

    // Waits until n bytes are gathered or the body ends, so for n > 0 an empty result means the
    // end; lire_tout depends on it. With `entier`, a body shorter than its announced length throws
    // instead of just ending.
    std::string lire(std::size_t n, bool entier) {
        std::string sortie;
        if (fini || n == 0) return sortie;
        try {
            lire_dans(sortie, n, entier);
        } catch (...) {
            // A failed read closes the connection and loses what this call had gathered; later
            // calls return nothing.
            clore();
            throw;
        }
        // Closes as soon as the last byte is taken, without waiting for one more call.
        if (fini) clore();
        return sortie;
    }

    // lire(n, false) into the caller's memory.
    std::size_t lire_vers(char* dest, std::size_t n) {
        using G = wire::Cadrage::Genre;
        if (fini || n == 0) return 0;
        // A chunked body has to pass through the decoder, so it is read into a string and copied.
        if (cadrage.genre != G::longueur && cadrage.genre != G::jusqu_a_fermeture) {
            const auto s = lire(n, false);
            std::memcpy(dest, s.data(), s.size());
            return s.size();
        }
        const bool longueur = cadrage.genre == G::longueur;
        std::size_t pris = 0;
        try {
            // Bytes received along with the head are copied first, then the socket writes straight
            // into `dest`.
            while (pris < n) {
                if (longueur && reste == 0) break;
                std::size_t voulu = n - pris;
                // Never asks for more than the body still holds: with 100 bytes left and n = 4096,
                // it asks for 100.
                if (longueur) voulu = std::size_t(std::min<std::uint64_t>(voulu, reste));
                std::size_t k;
                if (debut < tampon.size()) {
                    k = std::min(voulu, tampon.size() - debut);
                    std::memcpy(dest + pris, tampon.data() + debut, k);
                    debut += k;
                } else {
                    k = connexion ? connexion->recevoir_vers(dest + pris, voulu) : 0;
                    // The stream's end stops the body without an error, even before the announced
                    // length, as lire(n, false) does.
                    if (k == 0) {
                        fini = true;
                        break;
                    }
                }
                pris += k;
                if (longueur) reste -= k;
            }
            if (longueur && reste == 0) fini = true;
        } catch (...) {
            clore();
            throw;
        }
        if (fini) clore();
        return pris;
    }

    // Appends to `sortie` until it holds n bytes or the body ends, and sets `fini` in the second
    // case. It leaves the closing to lire().
    void lire_dans(std::string& sortie, std::size_t n, bool entier) {
        using G = wire::Cadrage::Genre;
        switch (cadrage.genre) {
            case G::vide:
                fini = true;
                return;
            case G::longueur:
            case G::jusqu_a_fermeture:
                while (sortie.size() < n) {
                    if (cadrage.genre == G::longueur && reste == 0) {
                        fini = true;
                        return;
                    }
                    if (!remplir()) {
                        // lire_tout wants the whole body and must know that it is cut; a caller
                        // reading piece by piece simply sees it end.
                        if (cadrage.genre == G::longueur && entier)
                            echec(Genre::protocole,
                                  "Corps de réponse plus court que sa longueur annoncée");
                        fini = true;
                        return;
                    }
                    // Three limits: what is at hand, what the caller still wants and, for an
                    // announced length, what is left of the body. Bytes beyond that length are
                    // never handed out.
                    std::size_t k = std::min(tampon.size() - debut, n - sortie.size());
                    if (cadrage.genre == G::longueur)
                        k = std::size_t(std::min<std::uint64_t>(k, reste));
                    sortie.append(tampon, debut, k);
                    debut += k;
                    reste -= cadrage.genre == G::longueur ? k : 0;
                }
                if (cadrage.genre == G::longueur && reste == 0) fini = true;
                return;
            case G::morceaux:
                while (sortie.size() < n) {
                    // The decoder gets the unused bytes and the room left in `sortie`; it keeps
                    // its place in the chunks between calls and says how much it consumed.
                    auto pas = decodeur.decoder(std::string_view(tampon).substr(debut), sortie,
                                                n - sortie.size());
                    debut += pas.consommes;
                    if (pas.etat == wire::DecodeurMorceaux::Etat::fini) {
                        fini = true;
                        return;
                    }
                    if (pas.etat == wire::DecodeurMorceaux::Etat::malforme)
                        echec(Genre::protocole,
                              "Corps en morceaux invalide : " + decodeur.erreur());
                    // Enough for this call: the unused bytes stay in `tampon` for the next one.
                    if (sortie.size() >= n) return;
                    // Keep an unfinished line, then wait for more bytes.
                    tampon.erase(0, debut);
                    debut = 0;
                    // recevoir is called directly because it appends after the unfinished line;
                    // remplir would see unused bytes and not wait for more.
                    if (!connexion || !connexion->recevoir(tampon)) {
                        if (decodeur.fin_acceptable()) {
                            fini = true;
                            return;
                        }
                        // Unlike a short body of announced length, this throws whatever `entier`
                        // says.
                        echec(Genre::protocole, "Corps en morceaux interrompu");
                    }
                }
                return;
        }
    }
};

ReponseAmont::ReponseAmont(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
ReponseAmont::ReponseAmont(ReponseAmont&&) noexcept = default;
// Closes its own connection before taking over the other's. The test for self-assignment keeps a
// response from closing itself.
ReponseAmont& ReponseAmont::operator=(ReponseAmont&& autre) noexcept {
    if (this != &autre) {
        fermer();
        etat_ = std::move(autre.etat_);
    }
    return *this;
}
// Also runs on an object that was moved from, whose etat_ is null; fermer() allows for that.
ReponseAmont::~ReponseAmont() {
    fermer();
}

// The address of the last hop, after redirects. Like statut() and entete(), it needs a response
// that has not been moved from; the reference lasts as long as the state.
const std::string& ReponseAmont::adresse_finale() const {
    return etat_->adresse;
}
int ReponseAmont::statut() const {
    return etat_->statut;
}

// Names and values were converted from Latin-1 beforehand. The view points into the stored headers
// and must not outlive them.
std::optional<std::string_view> ReponseAmont::entete(std::string_view nom) const {
    return wire::chercher(etat_->entetes, nom);
}

std::string ReponseAmont::entete(std::string_view nom, std::string_view defaut) const {
    return std::string(entete(nom).value_or(defaut));
}

std::string ReponseAmont::lire(std::size_t n) {
    return etat_ ? etat_->lire(n, false) : std::string();
}

// Reads slices of 1 MiB until an empty one. A body cut short throws, and what was read before is
// lost; a second call returns an empty text.
std::string ReponseAmont::lire_tout() {
    std::string tout;
    if (!etat_) return tout;
    for (;;) {
        auto morceau = etat_->lire(std::size_t(1) << 20, true);
        if (morceau.empty()) return tout;
        tout += morceau;
    }
}

// Reads up to one byte more than `plafond`, so that the caller can tell a body that is too long:
// with 100, a body of 500 bytes returns 101. In that case the rest is not read and the connection
// stays open until fermer().
std::string ReponseAmont::lire_tout(std::size_t plafond) {
    std::string tout;
    if (!etat_) return tout;
    while (tout.size() <= plafond) {
        auto morceau =
            etat_->lire(std::min(std::size_t(1) << 20, plafond - tout.size() + 1), true);
        if (morceau.empty()) break;
        tout += morceau;
    }
    return tout;
}

std::size_t ReponseAmont::lire(char* dest, std::size_t n) {
    return etat_ ? etat_->lire_vers(dest, n) : 0;
}

// Hands the caller the raw socket, the bytes already received and the count still to come. Nothing
// is returned, and the response stays readable as usual, for a chunked body, under TLS or once the
// body is over.
std::optional<ReponseAmont::CorpsDirect> ReponseAmont::corps_direct() {
    using G = wire::Cadrage::Genre;
    if (!etat_ || etat_->fini || !etat_->connexion) return std::nullopt;
    auto& e = *etat_;
    if (e.cadrage.genre != G::longueur && e.cadrage.genre != G::jusqu_a_fermeture)
        return std::nullopt;
    const auto socket = e.connexion->socket_brut();
    if (!socket) return std::nullopt;
    CorpsDirect corps{*socket, e.tampon.substr(e.debut), std::nullopt, e.connexion->delai()};
    if (e.cadrage.genre == G::longueur) {
        // Whatever came after the announced length is dropped. With 1,000 bytes announced and 300
        // at hand, `reste` is 700: what the caller must still take from the socket.
        if (corps.deja_recus.size() > e.reste) corps.deja_recus.resize(std::size_t(e.reste));
        corps.reste = e.reste - corps.deja_recus.size();
    }
    // From here on the body is the caller's; the connection stays open
    // until fermer().
    e.fini = true;
    e.tampon.clear();
    e.debut = 0;
    return corps;
}

// Can be called again without effect. It also closes the socket that corps_direct lent, so the
// caller must have finished with it.
void ReponseAmont::fermer() {
    if (etat_) etat_->clore();
}

// ---------------------------------------------------------------- fetch

namespace {

// Counts distinct targets: once ten have been followed, a further redirect is refused, even to a
// known address.
constexpr std::size_t REDIRECTIONS_MAX = 10;
// The same target is followed four times and refused the fifth, which leaves room for sites that
// redirect to the same page after a first visit.
constexpr int REPETITIONS_MAX = 4;

// Reads the final head (an interim 100 is skipped); leaves the body's first
// bytes in `tampon`.
wire::TeteReponse lire_tete(Connexion& c, std::string& tampon) {
    using E = wire::LectureReponse::Etat;
    for (bool clos = false;;) {
        // Parses the whole buffer again after each arrival, until the head is complete.
        auto r = wire::lire_tete_reponse(tampon);
        if (r.etat == E::malforme) echec(Genre::protocole, "Réponse HTTP invalide : " + r.erreur);
        if (r.etat == E::complet) {
            tampon.erase(0, r.consommes);
            // The real head may already be in the buffer, so it is parsed before waiting for more.
            if (r.tete.statut == 100) continue;
            return std::move(r.tete);
        }
        if (!clos && c.recevoir(tampon)) continue;
        // The server has closed.
        if (tampon.empty())
            echec(Genre::connexion, "Connexion fermée par le serveur avant toute réponse");
        if (tampon.find('\n') == std::string::npos) {
            // A status line cut short: is what came at least HTTP?
            auto essai = wire::lire_tete_reponse(tampon + "\r\n\r\n");
            if (essai.etat == E::malforme)
                echec(Genre::protocole, "Réponse HTTP invalide : " + essai.erreur);
            echec(Genre::connexion, "Connexion fermée par le serveur au milieu de la ligne d'état");
        }
        if (clos) echec(Genre::connexion, "Connexion fermée par le serveur au milieu de l'en-tête");
        // After a whole status line, the close ends the head, as in common
        // clients; the body then runs until the close, so it is empty. A
        // last line without its end is dropped: it may be a truncated field.
        clos = true;
        // "HTTP/1.1 200 OK\r\nContent-Le" becomes "HTTP/1.1 200 OK\r\n\r\n", which the next turn
        // parses. If that is still not a head, `clos` leads to the failure above instead of
        // another read.
        tampon.erase(tampon.rfind('\n') + 1);
        tampon += "\r\n";
    }
}

// Other 3xx codes, 304 among them, are not followed and end as an EchecAmont carrying their
// status.
bool redirection(int statut) {
    return statut == 301 || statut == 302 || statut == 303 || statut == 307 || statut == 308;
}

ReponseAmont chercher_chaine(const std::string& depart, bool tolerante,
                             std::chrono::milliseconds delai) {
    std::string url = depart;
    std::map<std::string, int> visites;
    for (;;) {
        // Redirect targets go through the same checks as the first address.
        const auto a = analyser(url);
        auto connexion = std::make_unique<Connexion>(delai);
        // The TLS configurations are only touched when https needs them.
        connexion->connecter(a, !a.https ? nullptr : tolerante ? &TLS_TOLERANT() : &TLS());
        connexion->envoyer(requete(a));
        std::string tampon;
        auto tete = lire_tete(*connexion, tampon);

        auto etat = std::make_unique<ReponseAmont::Etat>();
        etat->adresse = url;
        etat->statut = tete.statut;
        etat->entetes = champs_en_texte(tete.champs);
        etat->cadrage = wire::cadrage(tete);
        etat->reste = etat->cadrage.longueur;
        // The start of the body may have come with the head; it must be read before the socket.
        etat->tampon = std::move(tampon);
        etat->connexion = std::move(connexion);
        if (tete.statut >= 200 && tete.statut <= 299) return ReponseAmont(std::move(etat));

        // Closes the connection, then builds the failure from the status and headers, which
        // clore() leaves in place. It also serves for redirects that cannot be followed, so the
        // caller sees the 3xx answer itself.
        auto refus = [&]() {
            etat->clore();
            return EchecAmont(tete.statut, wire::depuis_latin1(tete.raison), etat->entetes);
        };
        if (!redirection(tete.statut)) throw refus();
        auto lieu = wire::chercher(tete.champs, "Location");
        if (!lieu) lieu = wire::chercher(tete.champs, "URI");
        if (!lieu) throw refus();
        // No FTP client here: only web schemes are followed.
        if (const auto s = schema_de(*lieu); !s.empty() && s != "http" && s != "https")
            throw refus();
        // Resolved against the current hop, not the first address. Encoding comes first, so the
        // comparison with the earlier targets uses the form that would be requested.
        auto cible = resoudre(url, preparer_cible(*lieu));
        const auto deja = visites.find(cible);
        if ((deja != visites.end() && deja->second >= REPETITIONS_MAX) ||
            visites.size() >= REDIRECTIONS_MAX)
            throw refus();
        ++visites[cible];
        // The redirect's body is read to its end and dropped.
        while (!etat->lire(64 * 1024, true).empty()) {
        }
        etat->clore();
        url = std::move(cible);
    }
}

}  // namespace

ReponseAmont ouvrir(std::string_view url, bool tolerant, std::chrono::milliseconds delai) {
    // A copy of its own, since both attempts need it.
    const std::string adresse(rogner(url));
    try {
        return chercher_chaine(adresse, false, delai);
    } catch (const EchecAmont& e) {
        // Only a failure marked as TLS leads to the second attempt, and only if the caller allows
        // it; it may come from any hop. Everything else goes on to the caller unchanged.
        if (!tolerant || !e.echec_tls()) throw;
    }
    // Once, from the start, without certificate checks.
    return chercher_chaine(adresse, true, delai);
}

// The limit is for each step, not for the whole fetch: a slow chain of redirects can last much
// longer.
ReponseAmont ouvrir(std::string_view url, bool tolerant) {
    return ouvrir(url, tolerant, std::chrono::duration_cast<std::chrono::milliseconds>(DELAI));
}

}  // namespace kova
