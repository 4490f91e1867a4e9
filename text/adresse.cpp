// Splitting and reassembling addresses and request targets.
#include "text/adresse.hpp"

#include "text/adresse_interne.hpp"
#include "text/autorite.hpp"
#include "text/casse.hpp"
#include "text/octets.hpp"

namespace kova {

using namespace detail;

namespace {

void verifier_crochets(std::string_view reseau, std::string_view originale) {
    const auto a = decouper_autorite(reseau);
    if (a.defaut == Autorite::Defaut::crochet) echouer(originale, "crochet sans son pendant");
    if (a.defaut == Autorite::Defaut::apres_crochet)
        echouer(originale, "autre chose qu'un port après le crochet fermant");
    if (!a.crochets) return;
    const std::string_view hote = a.hote;
    if (!hote.empty() && (hote[0] == 'v' || hote[0] == 'V')) {
        if (!est_ipvfutur(hote)) echouer(originale, "littéral IPvFuture invalide entre crochets");
    } else if (!est_ipv6(hote)) {
        if (est_ipv4(hote)) echouer(originale, "adresse IPv4 entre crochets");
        echouer(originale, "hôte entre crochets qui n'est pas une adresse IPv6");
    }
}

}  // namespace

namespace detail {

// Browsers ignore leading controls and spaces, and TAB/CR/LF anywhere, in an
// address; doing the same keeps a list written carelessly playable. The text is
// copied only when it holds one of TAB, CR or LF.
std::string_view nettoyer(std::string_view texte, std::string& tampon) {
    size_t i = 0;
    while (i < texte.size() && static_cast<unsigned char>(texte[i]) <= 0x20) ++i;
    texte.remove_prefix(i);
    auto a_retirer = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    const auto* p = reinterpret_cast<const unsigned char*>(texte.data());
    size_t j = 0;
    for (;;) {
        j += octets::premier_controle(p + j, texte.size() - j);
        if (j == texte.size()) return texte;
        if (a_retirer(texte[j])) break;
        ++j;
    }
    tampon.assign(texte.data(), j);
    for (; j < texte.size(); ++j)
        if (!a_retirer(texte[j])) tampon += texte[j];
    return tampon;
}

// Error messages quote the address, cut short so that a huge line of a list
// does not end up whole in a log.
[[noreturn]] void echouer(std::string_view adresse, std::string_view raison) {
    constexpr size_t MAX = 200;
    std::string montree;
    if (adresse.size() > MAX) {
        size_t fin = MAX;
        while (fin > 0 && (static_cast<unsigned char>(adresse[fin]) & 0xC0) == 0x80) --fin;
        montree.assign(adresse.substr(0, fin));
        montree += "…";
    } else {
        montree.assign(adresse);
    }
    throw EchecAdresse("adresse impossible à découper : « " + montree + " » (" +
                       std::string(raison) + ")");
}

// Splits an already cleaned address; `originale` only serves the error message.
// With `verifier` false the bracket checks are skipped (for callers that only
// want the path of an address known to be good).
VueAdresse decouper_vue(std::string_view s, std::string_view originale, bool verifier) {
    VueAdresse v;
    size_t i = 0;
    if (!s.empty() && est_lettre(s[0])) {
        while (i < s.size() && est_car_schema(s[i])) ++i;
        if (i < s.size() && s[i] == ':') {
            v.a_schema = true;
            v.schema = s.substr(0, i);
            s.remove_prefix(i + 1);
        }
    }
    if (s.starts_with("//")) {
        size_t fin = s.find_first_of("/?#", 2);
        if (fin == std::string_view::npos) fin = s.size();
        v.a_reseau = true;
        v.reseau = s.substr(2, fin - 2);
        s.remove_prefix(fin);
        if (verifier) verifier_crochets(v.reseau, originale);
    }
    if (size_t diese = s.find('#'); diese != std::string_view::npos) {
        v.a_fragment = true;
        v.fragment = s.substr(diese + 1);
        s = s.substr(0, diese);
    }
    if (size_t question = s.find('?'); question != std::string_view::npos) {
        v.a_requete = true;
        v.requete = s.substr(question + 1);
        s = s.substr(0, question);
    }
    v.chemin = s;
    return v;
}

void ecrire_suite(std::string& sortie, const VueAdresse& v) {
    if (v.a_requete) {
        sortie += '?';
        sortie += v.requete;
    }
    if (v.a_fragment) {
        sortie += '#';
        sortie += v.fragment;
    }
}

}  // namespace detail

std::string_view detail::chemin_adresse(std::string_view adresse, std::string& tampon) {
    return decouper_vue(nettoyer(adresse, tampon), adresse, false).chemin;
}

Adresse decouper(std::string_view adresse) {
    std::string tampon;
    VueAdresse v = decouper_vue(nettoyer(adresse, tampon), adresse);
    Adresse a;
    if (v.a_schema) {
        a.schema.emplace();
        ajouter_minuscules_ascii(*a.schema, v.schema);
    }
    if (v.a_reseau) a.reseau.emplace(v.reseau);
    a.chemin.assign(v.chemin);
    if (v.a_requete) a.requete.emplace(v.requete);
    if (v.a_fragment) a.fragment.emplace(v.fragment);
    return a;
}

std::string reassembler(const Adresse& a) {
    std::string s;
    if (a.schema) {
        s += *a.schema;
        s += ':';
    }
    if (a.reseau) {
        s += "//";
        s += *a.reseau;
        if (!a.chemin.empty() && a.chemin[0] != '/') s += '/';
    }
    s += a.chemin;
    if (a.requete) {
        s += '?';
        s += *a.requete;
    }
    if (a.fragment) {
        s += '#';
        s += *a.fragment;
    }
    return s;
}

std::string schema_de(std::string_view adresse) {
    std::string s;
    if (adresse.empty() || !est_lettre(adresse[0])) return s;
    std::size_t i = 0;
    while (i < adresse.size() && est_car_schema(adresse[i])) ++i;
    if (i < adresse.size() && adresse[i] == ':') ajouter_minuscules_ascii(s, adresse.substr(0, i));
    return s;
}

detail::VueAdresse decouper_brut(std::string_view adresse) noexcept {
    return decouper_vue(adresse, adresse, false);
}

PartiesCible decouper_cible(std::string_view cible) noexcept {
    constexpr auto npos = std::string_view::npos;
    PartiesCible p;
    // Absolute form only: a scheme, then perhaps "//" and the authority. A
    // target without a scheme is all path, even one that starts with "//".
    std::size_t debut = 0;
    if (const auto v = decouper_brut(cible); v.a_schema)
        debut = v.a_reseau ? std::size_t(v.reseau.data() + v.reseau.size() - cible.data())
                           : v.schema.size() + 1;
    p.debut = cible.substr(0, debut);
    const auto fin_chemin = cible.find_first_of("?#", debut);
    p.chemin = cible.substr(debut, fin_chemin == npos ? npos : fin_chemin - debut);
    p.suite = fin_chemin == npos ? std::string_view() : cible.substr(fin_chemin);
    if (p.suite.starts_with('?')) {
        const auto diese = p.suite.find('#');
        p.requete = p.suite.substr(1, diese == npos ? npos : diese - 1);
    }
    return p;
}

}  // namespace kova
