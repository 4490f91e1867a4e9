#include "upstream/connexion.hpp"

#include <algorithm>
#include <cstdio>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include "base/erreurs.hpp"
#include "text/adresse.hpp"
#include "upstream/echec_amont.hpp"
#include "upstream/mandataire.hpp"
#include "upstream/reception.hpp"

namespace kova {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
using Genre = EchecAmont::Genre;

namespace {

// Each failure is thrown with its cause, decided here where the error is seen.
[[noreturn]] void echec(const std::string& description, CauseEchec cause = CauseEchec::autre) {
    throw EchecAmont(Genre::connexion, description, cause);
}

[[noreturn]] void echec_delai(const std::string& description) {
    echec(description, CauseEchec::delai);
}

// The peer reset or broke the connection (a RST), as opposed to a TLS error.
bool rompue(const boost::system::error_code& e) {
    return cause_de(e) == CauseEchec::rupture;
}

// What the TLS layer reports, in French: the reasons users meet by name,
// any other by its code (the library's own words are English).
std::string texte_erreur_tls(const boost::system::error_code& e) {
    if (e == ssl::error::stream_truncated) return "connexion fermée sans fin TLS en règle";
    if (e.category() != asio::error::get_ssl_category()) return texte_erreur(std::error_code(e));
    switch (ERR_GET_REASON(static_cast<unsigned long>(e.value()))) {
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
            return "le serveur ne parle pas TLS sur ce port";
        case SSL_R_UNEXPECTED_EOF_WHILE_READING:
            return "connexion fermée pendant la négociation TLS";
        case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
        case SSL_R_NO_SHARED_CIPHER:
        case SSL_R_NO_CIPHERS_AVAILABLE:
            return "aucun chiffrement commun avec le serveur";
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
            return "aucune version de TLS commune avec le serveur";
        case SSL_R_TLSV1_UNRECOGNIZED_NAME:
            return "nom inconnu du serveur";
        case SSL_R_TLSV1_ALERT_INTERNAL_ERROR:
            return "erreur interne signalée par le serveur";
        case SSL_R_CERTIFICATE_VERIFY_FAILED:
            return "certificat refusé";
        default: {
            char code[32];
            std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(e.value()));
            return std::string("erreur TLS de code ") + code;
        }
    }
}

// Descriptions reach the user (the relay's answers, the log): French words for
// what the resolver and the sockets report.
std::string texte_reseau(const boost::system::error_code& e) {
    namespace err = asio::error;
    if (e == err::host_not_found) return "nom inconnu";
    if (e == err::host_not_found_try_again) return "résolution momentanément impossible";
    if (e == err::no_data) return "aucune adresse pour ce nom";
    if (e == err::no_recovery) return "échec du service de noms";
    if (e.category() == asio::error::get_ssl_category() || e == ssl::error::stream_truncated)
        return texte_erreur_tls(e);
    return texte_erreur(std::error_code(e));
}

// The reason of a failed handshake: the certificate check's verdict when
// there is one, the TLS layer's reason otherwise.
std::string texte_tls(const boost::system::error_code& e, long verification) {
    switch (verification) {
        case X509_V_OK:
            return "négociation refusée ou interrompue (" + texte_erreur_tls(e) + ")";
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
            return "certificat refusé (vérification en échec, code " +
                   std::to_string(verification) + ")";
    }
}

// Does a connection to `point` reach this machine's own loopback?
bool vers_boucle_locale(const tcp::endpoint& point) {
    auto a = point.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a.is_loopback() || a.is_unspecified();
}

}  // namespace

Connexion::Connexion(std::chrono::milliseconds delai) : socket_(io_), delai_(delai) {}

Connexion::~Connexion() = default;

void Connexion::connecter(const RequeteAmont& a, ssl::context* contexte,
                          const Mandataire* mandataire) {
    if (mandataire) {
        joindre(mandataire->hote, mandataire->port, " du mandataire", " au mandataire ");
        if (a.https) ouvrir_tunnel(*this, a, *mandataire);
    } else {
        joindre(a.hote, a.port, " d'hôte", " à ");
    }
    if (contexte) securiser(a, *contexte);
}

void Connexion::joindre(const std::string& hote, const std::string& port, const char* de,
                        const char* vers) {
    tcp::resolver resolveur(io_);
    boost::system::error_code ec;
    // Resolution is not bounded: the system's resolver has its own limits.
    const auto adresses = resolveur.resolve(hote, port, ec);
    if (ec)
        echec(std::string("Nom") + de + " introuvable : " + hote + " (" + texte_reseau(ec) + ")");
    // Checked before any connection: one of the addresses may be ours.
    for (const auto& entree : adresses)
        if (port_interdit_ && entree.endpoint().port() == port_interdit_ &&
            vers_boucle_locale(entree.endpoint()))
            throw EchecAmont(Genre::adresse, std::string(BOUCLE));
    std::string derniere = "aucune adresse";
    bool connecte = false, expire = false;
    for (const auto& entree : adresses) {
        boost::system::error_code e = asio::error::would_block;
        socket_.async_connect(entree.endpoint(), [&](auto err) { e = err; });
        expire = !executer();
        if (expire) {
            derniere = "délai dépassé";
            continue;
        }
        if (!e) {
            regler_reception(socket_.native_handle());
            connecte = true;
            break;
        }
        derniere = texte_reseau(e);
        socket_.close(ec);
    }
    if (!connecte) {
        const auto texte =
            std::string("Connexion impossible") + vers + hote + ":" + port + " (" + derniere + ")";
        // The last address's failure is the one told, time-out included.
        if (expire) echec_delai(texte);
        echec(texte);
    }
}

void Connexion::securiser(const RequeteAmont& a, ssl::context& contexte) {
    tls_ = std::make_unique<ssl::stream<tcp::socket&>>(socket_, contexte);
    SSL* s = tls_->native_handle();
    // An IPv6 zone only picks the interface; the certificate names the
    // address without it, and OpenSSL refuses the zone. (Only an IPv6
    // host has a colon.)
    const bool v6 = a.hote.find(':') != std::string::npos;
    const std::string ip = v6 ? a.hote.substr(0, a.hote.find('%')) : a.hote;
    const bool nom = !est_ipv4(ip) && !est_ipv6(ip);
    if (nom) SSL_set_tlsext_host_name(s, a.hote.c_str());  // SNI: host names only
    if (SSL_CTX_get_verify_mode(contexte.native_handle()) != SSL_VERIFY_NONE) {
        // Without the identity set, any trusted certificate would pass.
        const int pris = nom ? SSL_set1_host(s, a.hote.c_str())
                             : X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s), ip.c_str());
        if (pris != 1)
            echec("Échec TLS avec " + a.hote + " : identité du serveur impossible à vérifier",
                  CauseEchec::tls);
    }
    boost::system::error_code e = asio::error::would_block;
    tls_->async_handshake(ssl::stream_base::client, [&](auto err) { e = err; });
    if (!executer()) echec_delai("Délai dépassé pendant la négociation TLS avec " + a.hote);
    if (e) {
        std::string detail = texte_tls(e, SSL_get_verify_result(s));
        echec("Échec TLS avec " + a.hote + " : " + detail, CauseEchec::tls);
    }
}

void Connexion::envoyer(const std::string& octets) {
    boost::system::error_code e = asio::error::would_block;
    auto fini = [&](auto err, std::size_t) { e = err; };
    if (tls_)
        asio::async_write(*tls_, asio::buffer(octets), fini);
    else
        asio::async_write(socket_, asio::buffer(octets), fini);
    if (!executer()) echec_delai("Délai dépassé pendant l'envoi de la requête");
    if (e) {
        const auto texte = "Échec de l'envoi de la requête : " + texte_reseau(e);
        const bool par_tls = tls_ && e.category() == asio::error::get_ssl_category();
        echec(texte, rompue(e) ? CauseEchec::rupture
                     : par_tls ? CauseEchec::tls
                               : CauseEchec::autre);
    }
}

bool Connexion::recevoir(std::string& tampon) {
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

std::size_t Connexion::recevoir_vers(char* dest, std::size_t taille) {
    // Once the server has closed, asio may not report it a second time.
    if (!socket_.is_open() || termine_) return 0;
    boost::system::error_code e = asio::error::would_block;
    std::size_t n = 0;
    auto fini = [&](auto err, std::size_t lus) {
        e = err;
        n = lus;
    };
    auto morceau = asio::buffer(dest, taille);
    if (tls_)
        tls_->async_read_some(morceau, fini);
    else
        socket_.async_read_some(morceau, fini);
    const bool a_temps = executer();
    if (!a_temps) echec_delai("Délai dépassé en attendant le serveur");
    return conclure_reception(e, n);
}

std::optional<std::size_t> Connexion::recevoir_avant(char* dest, std::size_t taille,
                                                     std::chrono::steady_clock::time_point limite) {
    if (!socket_.is_open() || termine_) return 0;
    boost::system::error_code e = asio::error::would_block;
    std::size_t n = 0;
    auto fini = [&](auto err, std::size_t lus) {
        e = err;
        n = lus;
    };
    auto morceau = asio::buffer(dest, taille);
    if (tls_)
        tls_->async_read_some(morceau, fini);
    else
        socket_.async_read_some(morceau, fini);
    io_.restart();
    const auto reste = limite - std::chrono::steady_clock::now();
    if (reste > reste.zero()) io_.run_for(reste);
    if (!io_.stopped()) {
        // Nothing yet: the read is cancelled, not the connection. Under TLS,
        // the part of a record already taken stays in the TLS layer, and the
        // next read goes on from it.
        boost::system::error_code ec;
        socket_.cancel(ec);
        io_.run();
    }
    // Bytes that came just as the wait ended are kept.
    if (e == asio::error::operation_aborted && n == 0) return std::nullopt;
    return conclure_reception(e, n);
}

std::size_t Connexion::conclure_reception(const boost::system::error_code& e, std::size_t n) {
    if (e == asio::error::eof || e == ssl::error::stream_truncated) {
        termine_ = true;
        return n;
    }
    if (e) {
        const auto texte = "Erreur de réception : " + texte_reseau(e);
        echec(texte, rompue(e) ? CauseEchec::rupture : CauseEchec::autre);
    }
    return n;
}

std::optional<std::uintptr_t> Connexion::socket_brut() {
    if (tls_ || termine_ || !socket_.is_open()) return std::nullopt;
    return std::uintptr_t(socket_.native_handle());
}

void Connexion::fermer() {
    boost::system::error_code ec;
    socket_.close(ec);
}

// Runs the pending operation for at most `delai_`; false on expiry.
bool Connexion::executer() {
    io_.restart();
    // This step's own limit, or what is left of the whole exchange's.
    const auto maintenant = std::chrono::steady_clock::now();
    auto delai = delai_;
    if (fin_ != std::chrono::steady_clock::time_point::max())
        delai = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(fin_ - maintenant),
                           std::chrono::milliseconds(0), delai_);
    if (delai.count() == 0) {
        // Nothing left: the pending operation is cancelled as on expiry.
    } else if (!parti_) {
        io_.run_for(delai);
    } else {
        // In slices, so that the one we fetch for is asked in between, and
        // every slice's length even when bytes trickle in more often.
        constexpr std::chrono::milliseconds TRANCHE{200};
        const auto fin = maintenant + delai;
        for (auto reste = delai; reste.count() > 0;) {
            io_.run_for(std::min(reste, TRANCHE));
            const auto maintenant = std::chrono::steady_clock::now();
            if (maintenant >= prochain_regard_) {
                prochain_regard_ = maintenant + TRANCHE;
                if (parti_()) {
                    boost::system::error_code ec;
                    socket_.close(ec);
                    io_.run();
                    echec("Le navigateur est parti pendant l'attente du serveur",
                          CauseEchec::rupture);
                }
            }
            if (io_.stopped()) break;
            reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - maintenant);
        }
    }
    if (io_.stopped()) return true;
    boost::system::error_code ec;
    socket_.close(ec);
    io_.run();
    return false;
}

}  // namespace kova
