/*
 * Chooses the proxy for an upstream request and speaks to it. mandataire_pour rules out hosts
 * reached directly, then parses the scheme's variable into a Mandataire, which serves
 * texte_requete_mandataire for http or ouvrir_tunnel for https. Nothing is kept between calls:
 * variables are read afresh through LireVariable. Unusable settings and proxy refusals leave as
 * EchecAmont of genre connexion.
 */
#include "upstream/mandataire.hpp"

#include <array>
#include <cstdint>

#include <openssl/evp.h>
#include <boost/asio/ip/address.hpp>

#include "text/adresse.hpp"
#include "text/blancs.hpp"
#include "text/casse.hpp"
#include "text/pourcent.hpp"
#include "upstream/connexion.hpp"

namespace kova {

namespace ip = boost::asio::ip;
using Genre = EchecAmont::Genre;

namespace {

// Default port of a proxy address without one, as in curl.
constexpr std::string_view PORT_MANDATAIRE = "1080";
// A CONNECT answer's head longer than this is not a proxy speaking.
constexpr std::size_t TETE_MAX = 64 * 1024;

[[noreturn]] void echec(const std::string& description) {
    throw EchecAmont(Genre::connexion, description);
}

std::string majuscules(std::string texte) {
    for (char& c : texte)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return texte;
}

// Lower case first, then upper case; an empty value counts as unset.
std::optional<std::string> lire(const LireVariable& variable, const std::string& nom) {
    for (const auto& n : {nom, majuscules(nom)}) {
        if (auto v = variable(n); v && !rogner_blancs(*v).empty())
            return std::string(rogner_blancs(*v));
    }
    return std::nullopt;
}

std::optional<ip::address> adresse_ip(std::string_view hote) {
    boost::system::error_code ec;
    auto a = ip::make_address(std::string(hote.substr(0, hote.find('%'))), ec);
    if (ec) return std::nullopt;
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return ip::address(ip::make_address_v4(ip::v4_mapped, a.to_v6()));
    return a;
}

bool boucle(std::string_view hote) {
    const auto nom = minuscules_ascii(hote);
    if (nom == "localhost" || nom == "localhost." || finit_par_sans_casse(nom, ".localhost"))
        return true;
    const auto a = adresse_ip(hote);
    return a && a->is_loopback();
}

// `hote` in the block "reseau/longueur".
bool dans_bloc(const ip::address& hote, std::string_view bloc) {
    const auto barre = bloc.find('/');
    const auto reseau = adresse_ip(bloc.substr(0, barre));
    if (!reseau || reseau->is_v4() != hote.is_v4()) return false;
    int bits = 0;
    for (char c : bloc.substr(barre + 1)) {
        // Tested before each multiplication, the bound keeps `bits` at 1289 or less however many
        // digits follow; the family's exact limit is checked further down.
        if (c < '0' || c > '9' || bits > 128) return false;
        bits = bits * 10 + (c - '0');
    }
    std::array<unsigned char, 16> x{}, y{};
    std::size_t taille = 16;
    if (hote.is_v4()) {
        const auto a = hote.to_v4().to_bytes(), b = reseau->to_v4().to_bytes();
        std::copy(a.begin(), a.end(), x.begin());
        std::copy(b.begin(), b.end(), y.begin());
        taille = 4;
    } else {
        x = hote.to_v6().to_bytes();
        y = reseau->to_v6().to_bytes();
    }
    if (bits > int(taille * 8)) return false;
    for (std::size_t i = 0; i < taille && bits > 0; ++i, bits -= 8) {
        // A /20 compares two whole bytes, then reaches the third with bits = 4: 0xFF00 >> 4 is
        // 0xFF0, cut to 0xF0, so only the upper half counts. A /0 never gets here and matches the
        // whole family.
        const unsigned masque = bits >= 8 ? 0xFF : (0xFF00u >> bits) & 0xFF;
        if ((x[i] & masque) != (y[i] & masque)) return false;
    }
    return true;
}

bool correspond(std::string_view hote, std::string_view port, std::string_view entree) {
    // An entry's own port: "[v6]:port", or "name:port" (one colon only, so
    // that a bare IPv6 address stays whole).
    std::string_view port_entree;
    if (entree.starts_with('[')) {
        const auto fin = entree.find(']');
        if (fin == std::string_view::npos) return false;
        if (entree.size() > fin + 1) {
            if (entree[fin + 1] != ':') return false;
            port_entree = entree.substr(fin + 2);
        }
        entree = entree.substr(1, fin - 1);
    } else if (const auto d = entree.find(':');
               d != std::string_view::npos && entree.find(':', d + 1) == std::string_view::npos) {
        port_entree = entree.substr(d + 1);
        entree = entree.substr(0, d);
    }
    if (!port_entree.empty() && port_entree != port) return false;
    if (entree.find('/') != std::string_view::npos) {
        const auto a = adresse_ip(hote);
        return a && dans_bloc(*a, entree);
    }
    // "*.example.org" loses its star, then its dot, and ends as "example.org", so the order
    // matters. Final dots go from both sides. An entry such as "." is left empty and matches
    // nothing.
    if (entree.starts_with("*.")) entree.remove_prefix(1);
    if (entree.starts_with('.')) entree.remove_prefix(1);
    if (entree.ends_with('.')) entree.remove_suffix(1);
    if (hote.ends_with('.')) hote.remove_suffix(1);
    if (entree.empty()) return false;
    // An address matches only itself: "1.2.3" is no suffix of "10.1.2.3".
    if (const auto a = adresse_ip(hote)) {
        const auto b = adresse_ip(entree);
        return b && *a == *b;
    }
    if (egal_sans_casse(hote, entree)) return true;
    // The strict size test keeps the index in range, and the dot keeps the match on a label
    // boundary: "a.example.org" is under "example.org", "notexample.org" is not.
    return hote.size() > entree.size() && hote[hote.size() - entree.size() - 1] == '.' &&
           finit_par_sans_casse(hote, entree);
}

std::string base64(std::string_view octets) {
    // EVP_EncodeBlock also writes a final NUL, hence the extra byte: 5 octets take 4 * 2 + 1 = 9
    // bytes, and the returned length, 8, drops the NUL.
    std::string sortie(4 * ((octets.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(sortie.data()),
                        reinterpret_cast<const unsigned char*>(octets.data()), int(octets.size()));
    sortie.resize(std::size_t(n));
    return sortie;
}

// The proxy named by variable `nom`, whose value is `valeur`. The value is
// never quoted in a message: it may hold a password.
Mandataire lire_mandataire(const std::string& nom, const std::string& valeur) {
    const auto illisible = [&](const std::string& pourquoi) {
        echec("Mandataire de la variable " + nom + " inutilisable : " + pourquoi);
    };
    std::string texte = valeur;
    // Without the prefix, "proxy:3128" could read as scheme "proxy", and "user:password@host" as
    // scheme "user".
    if (texte.find("://") == std::string::npos) texte = "http://" + texte;
    Adresse a;
    try {
        a = decouper(texte);
    } catch (const EchecAdresse&) {
        illisible("adresse illisible");
    }
    if (a.schema != "http")
        illisible("seuls les mandataires http:// sont pris en charge (pas « " +
                  a.schema.value_or("") + " »)");
    const std::string autorite = a.reseau.value_or("");
    std::string_view reseau = autorite;
    Mandataire m;
    // The last "@" ends the credentials and the first ":" ends the user name, so a password may
    // hold both characters raw. Decoding comes after the split, and base64 keeps a decoded CR or
    // LF from breaking the header line.
    if (const auto at = reseau.rfind('@'); at != std::string_view::npos) {
        const auto identite = reseau.substr(0, at);
        const auto deux_points = identite.find(':');
        std::string ident = decoder_pourcent(identite.substr(0, deux_points));
        if (deux_points != std::string_view::npos)
            ident += ":" + decoder_pourcent(identite.substr(deux_points + 1));
        m.autorisation = "Basic " + base64(ident);
        reseau.remove_prefix(at + 1);
    }
    std::string_view hote = reseau, port = PORT_MANDATAIRE;
    // Index just past the host: 5 in "[::1]:3128", the colon. An unclosed bracket gives npos + 1 =
    // 0, where "[" is not ":" and the address is refused. "proxy:" keeps the default port.
    const auto fin_hote = reseau.starts_with('[') ? reseau.find(']') + 1 : reseau.find(':');
    if (fin_hote != std::string_view::npos && fin_hote < reseau.size()) {
        if (reseau[fin_hote] != ':') illisible("adresse illisible");
        hote = reseau.substr(0, fin_hote);
        if (fin_hote + 1 < reseau.size()) port = reseau.substr(fin_hote + 1);
    }
    // A leading bracket has its closing one at the end by now, so the length cannot wrap; "[]"
    // yields an empty host, refused next.
    if (hote.starts_with('[')) hote = hote.substr(1, hote.size() - 2);
    if (hote.empty()) illisible("aucun hôte");
    // The tests before std::stoi keep it from throwing: five digits at most, and never an empty
    // port, since that left the default in place.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(port)) > 65535)
        illisible("port invalide");
    m.hote = hote;
    m.port = port;
    const bool v6 = m.hote.find(':') != std::string::npos;
    m.nom = (v6 ? "[" + m.hote + "]" : m.hote) + ":" + m.port;
    return m;
}

}  // namespace

bool hors_mandataire(std::string_view hote, std::string_view port, std::string_view liste) {
    std::size_t i = 0;
    while (i < liste.size()) {
        const auto fin = liste.find_first_of(", \t", i);
        const auto entree = liste.substr(i, fin == std::string_view::npos ? fin : fin - i);
        if (entree == "*" || (!entree.empty() && correspond(hote, port, entree))) return true;
        if (fin == std::string_view::npos) break;
        i = fin + 1;
    }
    return false;
}

std::optional<Mandataire> mandataire_pour(const RequeteAmont& a, const LireVariable& variable) {
    // The direct cases come before the proxy variable is read, so a malformed value does not fail
    // requests that need no proxy.
    if (boucle(a.hote)) return std::nullopt;
    if (const auto liste = lire(variable, "no_proxy");
        liste && hors_mandataire(a.hote, a.port, *liste))
        return std::nullopt;
    const std::string nom = a.https ? "https_proxy" : "http_proxy";
    const auto valeur = lire(variable, nom);
    if (!valeur) return std::nullopt;
    return lire_mandataire(nom, *valeur);
}

std::string texte_requete_mandataire(const RequeteAmont& a, const Mandataire& m) {
    RequeteAmont absolue = a;
    absolue.cible = "http://" + a.hote_entete + a.cible;
    auto texte = texte_requete(absolue);
    // The text ends with the last header's CRLF and the empty line's CRLF; inserting two bytes
    // before the end puts the new header between them.
    if (!m.autorisation.empty())
        texte.insert(texte.size() - 2, "Proxy-Authorization: " + m.autorisation + "\r\n");
    return texte;
}

EchecAmont refus_identification(const Mandataire& m) {
    return EchecAmont(Genre::connexion,
                      "Le mandataire " + m.nom +
                          (m.autorisation.empty() ? " demande une identification (407)"
                                                  : " refuse l'identification donnée (407)"));
}

// On return the connection stands at the start of the tunnel, ready for the TLS handshake. The
// proxy sees AGENT, not the channel's own User-Agent.
void ouvrir_tunnel(Connexion& c, const RequeteAmont& a, const Mandataire& m) {
    const bool v6 = a.hote.find(':') != std::string::npos;
    const std::string cible = (v6 ? "[" + a.hote + "]" : a.hote) + ":" + a.port;
    std::string requete = "CONNECT " + cible + " HTTP/1.1\r\nHost: " + cible +
                          "\r\nUser-Agent: " + std::string(AGENT) + "\r\n";
    if (!m.autorisation.empty()) requete += "Proxy-Authorization: " + m.autorisation + "\r\n";
    c.envoyer(requete + "\r\n");

    // Read the head only: the proxy says nothing more until we speak TLS.
    std::string tete;
    std::size_t fin;
    // The blank line may arrive split, so the whole of `tete` is searched after each read. The
    // size test ends the wait for a head that never finishes.
    while ((fin = tete.find("\r\n\r\n")) == std::string::npos) {
        if (tete.size() > TETE_MAX) echec("Le mandataire " + m.nom + " répond de façon illisible");
        if (!c.recevoir(tete))
            echec("Le mandataire " + m.nom + " a fermé la connexion sans ouvrir de tunnel vers " +
                  cible);
    }
    const auto ligne = std::string_view(tete).substr(0, tete.find("\r\n"));
    const auto espace = ligne.find(' ');
    // "HTTP/1.1 200 OK" gives "200"; a line with no space gives an empty status, caught by the
    // size test below, which also makes statut[0] valid.
    const auto statut =
        espace == std::string_view::npos ? std::string_view{} : ligne.substr(espace + 1, 3);
    if (!ligne.starts_with("HTTP/1.") || statut.size() != 3 ||
        statut.find_first_not_of("0123456789") != std::string_view::npos)
        echec("Le mandataire " + m.nom + " répond de façon illisible");
    if (statut == "407") throw refus_identification(m);
    if (statut[0] != '2')
        echec("Le mandataire " + m.nom + " refuse le tunnel vers " + cible + " (statut " +
              std::string(statut) + ")");
    // In TLS the client speaks first, so nothing may follow the head yet. Bytes already read into
    // `tete` would be missing from the handshake.
    if (fin + 4 != tete.size())
        echec("Le mandataire " + m.nom + " a envoyé des données avant le serveur");
}

}  // namespace kova
