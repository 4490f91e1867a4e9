/*
 * Turns an address into the bytes of a GET request, and a redirect into the next address to ask
 * for. preparer_requete checks each part before storing it, so texte_requete joins the fields
 * without looking at them again; header values are the exception and must pass
 * valeur_entete_refusee beforehand. What suivre_redirection returns is plain text, unchecked until
 * preparer_requete takes it.
 */
#include "upstream/requete_amont.hpp"

#include "text/adresse.hpp"
#include "text/autorite.hpp"
#include "text/pourcent.hpp"
#include "text/utf8.hpp"
#include "upstream/echec_amont.hpp"

namespace kova {

using Genre = EchecAmont::Genre;

namespace {

[[noreturn]] void echec(Genre genre, const std::string& description) {
    throw EchecAmont(genre, description);
}

// Takes an unsigned byte so that values from 0x80 up do not turn negative and pass for controls.
// Space, CR and LF are caught here: in a request line or a header they would end the field early.
bool controle_ou_espace(unsigned char c) {
    return c <= 0x20 || c == 0x7F;
}

}  // namespace

RequeteAmont preparer_requete(std::string_view url) {
    RequeteAmont a;
    const auto schema = schema_de(url);
    if (schema == "https")
        a.https = true;
    else if (schema != "http")
        echec(Genre::adresse,
              "Adresse non prise en charge (ni http ni https) : " + std::string(url));
    const auto v = decouper_brut(url);
    std::string reste(v.chemin);
    // The flag decides, not the text: "/x?" keeps its "?" though the query is empty.
    if (v.a_requete) reste += "?" + std::string(v.requete);
    // Credentials are never sent.
    const auto autorite = decouper_autorite(v.reseau);
    if (autorite.defaut == Autorite::Defaut::crochet)
        echec(Genre::adresse, "Adresse invalide (crochet fermant absent) : " + std::string(url));
    if (autorite.defaut == Autorite::Defaut::apres_crochet)
        echec(Genre::adresse, "Adresse invalide (port) : " + std::string(url));
    const std::string_view hote = autorite.hote, port = autorite.port;
    // Brackets hold an IP literal, never a name to look up; an IPvFuture
    // literal is one nothing here can reach.
    const bool futur = autorite.crochets && est_ipvfutur(hote);
    if (autorite.crochets && !futur && !est_ipv6(hote))
        echec(Genre::adresse,
              "Adresse invalide (hôte entre crochets qui n'est pas une adresse IPv6) : " +
                  std::string(url));
    for (unsigned char c : hote)
        if (controle_ou_espace(c))
            echec(Genre::adresse,
                  "Adresse invalide (caractère interdit dans l'hôte) : " + std::string(url));
    const auto hote_latin1 = vers_latin1(hote);
    if (!hote_latin1)
        echec(Genre::adresse,
              "Adresse invalide (caractère hors Latin-1 dans l'hôte) : " + std::string(url));
    if (!port.empty()) {
        unsigned long n = 0;
        for (char c : port) {
            // Testing n before it grows keeps it at 655359 or less, so no number of digits can
            // make it wrap around.
            if (c < '0' || c > '9' || n > 65535)
                echec(Genre::adresse,
                      "Adresse invalide (port non numérique) : " + std::string(url));
            n = n * 10 + unsigned(c - '0');
        }
        if (n == 0 || n > 65535)
            echec(Genre::adresse, "Adresse invalide (port hors limites) : " + std::string(url));
        // Rebuilt from the number: "0080" connects to port "80", while the Host value below keeps
        // "0080" as written.
        a.port = std::to_string(n);
    } else {
        a.port = a.https ? "443" : "80";
    }
    for (unsigned char c : reste) {
        if (c >= 0x80)
            echec(Genre::adresse,
                  "Adresse invalide (caractère non ASCII dans le chemin) : " + std::string(url));
        if (controle_ou_espace(c))
            echec(Genre::adresse,
                  "Adresse invalide (espace ou caractère de contrôle dans le chemin) : " +
                      std::string(url));
    }
    // Failures of genre connexion come last, so an address that also has a malformed part is
    // reported under genre adresse.
    if (hote.empty())
        echec(Genre::connexion, "L'adresse ne nomme aucun hôte : " + std::string(url));
    if (futur)
        echec(Genre::connexion, "Adresse IP de format inconnu (IPvFuture) : " + std::string(url));
    // The name to resolve keeps the bytes of the URL; the Host value carries one Latin-1 byte per
    // character, so "é" goes out as 0xE9.
    a.hote = std::string(hote);
    a.hote_entete = autorite.crochets ? "[" + *hote_latin1 + "]" : *hote_latin1;
    if (!port.empty()) a.hote_entete += ":" + std::string(port);
    // "http://h?x=1" asks for "/?x=1": a target in origin form always starts with "/".
    a.cible = reste.empty()            ? "/"
              : reste.starts_with("/") ? std::string(reste)
                                       : "/" + std::string(reste);
    return a;
}

std::optional<std::string> valeur_entete_refusee(std::string_view nom, std::string_view valeur) {
    // A value of exactly ENTETE_CHAINE_MAX bytes still passes.
    if (valeur.size() > ENTETE_CHAINE_MAX)
        return "en-tête " + std::string(nom) + " refusé : plus de " +
               std::to_string(ENTETE_CHAINE_MAX) + " octets";
    for (unsigned char c : valeur)
        if (c < 0x20 || c > 0x7E)
            return "en-tête " + std::string(nom) +
                   " refusé : caractère de contrôle ou non ASCII (seuls les caractères ASCII "
                   "imprimables sont permis)";
    return std::nullopt;
}

std::string texte_requete(const RequeteAmont& a) {
    // Checked by ouvrir (valeur_entete_refusee): no value ends its line early.
    const std::string_view agent = a.entetes.agent, referent = a.entetes.referent;
    std::string r;
    r.reserve(200 + a.cible.size() + agent.size() + referent.size());
    r += "GET ";
    r += a.cible;
    r += " HTTP/1.1\r\nAccept-Encoding: identity\r\nHost: ";
    r += a.hote_entete;
    r += "\r\nUser-Agent: ";
    r += agent.empty() ? AGENT : agent;
    if (!referent.empty()) {
        r += "\r\nReferer: ";
        r += referent;
    }
    // The text must end with this blank line and no body: texte_requete_mandataire inserts its
    // header two bytes before the end.
    r += "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    return r;
}

std::string suivre_redirection(std::string_view adresse, std::string_view location) {
    std::string cible(location);
    const auto s = schema_de(cible);
    const std::size_t debut = s.empty() ? 0 : s.size() + 1;
    if (cible.compare(debut, 2, "//") == 0) {
        auto fin = cible.find_first_of("/?#", debut + 2);
        if (fin == std::string::npos) fin = cible.size();
        if (fin == cible.size() || cible[fin] != '/') cible.insert(fin, "/");
    }
    return resoudre_rfc3986(adresse, encoder_hors_ascii(cible));
}

}  // namespace kova
