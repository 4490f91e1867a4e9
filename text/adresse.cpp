#include "text/adresse.hpp"

#include <cstring>

#include "text/casse.hpp"
#include "text/octets.hpp"

namespace kova {
namespace {

using detail::VueAdresse;

constexpr bool est_lettre(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool est_chiffre(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool est_hex(char c) {
    return est_chiffre(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool est_car_schema(char c) {
    return est_lettre(c) || est_chiffre(c) || c == '+' || c == '-' || c == '.';
}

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

void verifier_crochets(std::string_view reseau, std::string_view originale) {
    size_t ouvre = reseau.find('[');
    bool ferme = reseau.find(']') != std::string_view::npos;
    if (ouvre == std::string_view::npos && !ferme) return;
    size_t fin = ouvre == std::string_view::npos ? ouvre : reseau.find(']', ouvre + 1);
    if (!ferme || fin == std::string_view::npos) echouer(originale, "crochet sans son pendant");
    std::string_view hote = reseau.substr(ouvre + 1, fin - ouvre - 1);
    if (!hote.empty() && (hote[0] == 'v' || hote[0] == 'V')) {
        if (!est_ipvfutur(hote)) echouer(originale, "littéral IPvFuture invalide entre crochets");
    } else if (!est_ipv6(hote)) {
        if (est_ipv4(hote)) echouer(originale, "adresse IPv4 entre crochets");
        echouer(originale, "hôte entre crochets qui n'est pas une adresse IPv6");
    }
}

// Splits an already cleaned address; `originale` only serves the error message.
// With `verifier` false the bracket checks are skipped (for callers that only
// want the path of an address known to be good).
VueAdresse decouper_vue(std::string_view s, std::string_view originale, bool verifier = true) {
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

// True when normalising would not change the path: no "." or ".." segment,
// and (unless `vides_permis`) no empty segment before the last. A relative
// path like that, joined to a normalised directory, is already normalised.
bool chemin_simple(std::string_view chemin, bool vides_permis) {
    if (chemin.empty()) return true;
    const char* p = chemin.data();
    const size_t n = chemin.size();
    for (const char* point = p; (point = static_cast<const char*>(
                                     std::memchr(point, '.', size_t(p + n - point)))) != nullptr;) {
        if (point == p || point[-1] == '/') {
            const char* fin = point + 1;
            if (fin < p + n && *fin == '.') ++fin;
            if (fin == p + n || *fin == '/') return false;
        }
        if (++point == p + n) break;
    }
    return vides_permis || chemin.find("//") == std::string_view::npos;
}

// Takes the segments of `chemin` into `pile`: "." is skipped, ".." drops the
// last entry (and does nothing at the root), and a "." or ".." at the very end
// leaves a trailing "/". With `filtrer`, empty segments are dropped except the
// first and the last of the whole path (`debut_chemin`/`fin_chemin` tell
// whether `chemin` holds them), so that "a//b" counts as "a/b".
void empiler(std::string_view chemin, bool filtrer, bool debut_chemin, bool fin_chemin,
             std::vector<std::string_view>& pile) {
    size_t debut = 0;
    for (bool premier = debut_chemin;; premier = false) {
        size_t barre = chemin.find('/', debut);
        bool dernier = barre == std::string_view::npos;
        std::string_view seg =
            chemin.substr(debut, dernier ? std::string_view::npos : barre - debut);
        bool final = dernier && fin_chemin;
        if (seg == ".") {
            if (final) pile.emplace_back();
        } else if (seg == "..") {
            if (!pile.empty()) pile.pop_back();
            if (final) pile.emplace_back();
        } else if (!seg.empty() || !filtrer || premier || final) {
            pile.push_back(seg);
        }
        if (dernier) return;
        debut = barre + 1;
    }
}

void joindre(const std::vector<std::string_view>& pile, bool racine, std::string& sortie) {
    size_t depart = sortie.size();
    for (size_t k = 0; k < pile.size(); ++k) {
        if (k) sortie += '/';
        sortie += pile[k];
    }
    if (sortie.size() == depart)
        sortie += '/';
    else if (racine && sortie[depart] != '/')
        sortie.insert(sortie.begin() + depart, '/');
}

}  // namespace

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

ResolveurListe::ResolveurListe(std::string_view base) {
    std::string tampon;
    base_.assign(nettoyer(base, tampon));
    b_ = decouper_vue(base_, base);
    ajouter_minuscules_ascii(schema_, b_.schema);

    // The directory a relative path is joined to: the base's path up to its
    // last "/", an empty path counting as "/". Its segments never change, so
    // they are normalised once here.
    std::string_view dossier;
    if (b_.chemin.empty())
        dossier = "/";
    else if (size_t barre = b_.chemin.rfind('/'); barre != std::string_view::npos)
        dossier = b_.chemin.substr(0, barre + 1);
    prefixe_racine_ = dossier.starts_with("/");
    dossier_vide_ = dossier.empty();
    if (!dossier_vide_) {
        dossier.remove_suffix(1);  // its final "/" opens the reference's first segment
        empiler(dossier, true, true, false, pile_base_);
    }
    if (!pile_base_.empty()) {
        joindre(pile_base_, prefixe_racine_, prefixe_);
        if (prefixe_ != "/") prefixe_ += '/';
    } else if (prefixe_racine_) {
        prefixe_ = "/";
    }
    ecrire_tete(dossier_);
    dossier_ += prefixe_;
}

void ResolveurListe::ecrire_tete(std::string& sortie) const {
    if (b_.a_schema) {
        sortie += schema_;
        sortie += ':';
    }
    if (b_.a_reseau) {
        sortie += "//";
        sortie += b_.reseau;
    }
}

void ResolveurListe::ecrire_chemin_normalise(std::string_view chemin, bool depuis_base,
                                             std::string& sortie) {
    if (depuis_base) {
        if (chemin_simple(chemin, false)) {
            sortie += prefixe_;
            sortie += chemin;
            return;
        }
        pile_.assign(pile_base_.begin(), pile_base_.end());
        empiler(chemin, true, dossier_vide_, true, pile_);
        joindre(pile_, prefixe_racine_, sortie);
    } else {
        if (chemin_simple(chemin, true)) {
            sortie += chemin;
            return;
        }
        pile_.clear();
        empiler(chemin, false, true, true, pile_);
        joindre(pile_, true, sortie);
    }
}

void ResolveurListe::resoudre(std::string_view reference, std::string& sortie) {
    sortie.clear();
    std::string_view r = nettoyer(reference, nettoyee_);
    VueAdresse v = decouper_vue(r, reference);

    if (v.a_schema) {
        // Another scheme (an http key under an https list, skd:, data:) is
        // none of the base's business: it goes through untouched.
        if (!b_.a_schema || !egal_sans_casse(v.schema, schema_)) {
            sortie.assign(reference);
            return;
        }
        if (v.a_reseau) {
            // The cleaned text after "scheme:" is "//", the network location,
            // the path, query and fragment exactly as its parts reassemble.
            sortie += schema_;
            sortie.append(r.substr(v.schema.size()));
            return;
        }
    }
    if (v.a_reseau) {
        if (b_.a_schema) {
            sortie += schema_;
            sortie += ':';
        }
        sortie.append(r);  // no scheme here, so r starts with "//"
        return;
    }

    ecrire_tete(sortie);
    if (v.chemin.empty()) {
        sortie += b_.chemin;
        if (v.a_requete) {
            sortie += '?';
            sortie += v.requete;
        } else if (b_.a_requete) {
            sortie += '?';
            sortie += b_.requete;
        }
        if (v.a_fragment) {
            sortie += '#';
            sortie += v.fragment;
        }
        return;
    }
    ecrire_chemin_normalise(v.chemin, v.chemin[0] != '/', sortie);
    ecrire_suite(sortie, v);
}

std::string resoudre_liste(std::string_view base, std::string_view reference) {
    ResolveurListe resolveur(base);
    std::string sortie;
    resolveur.resoudre(reference, sortie);
    return sortie;
}

// Dotted quad, four decimal numbers up to 255 without leading zeros (a leading
// zero reads as octal to some resolvers, so it is not an address we accept).
bool est_ipv4(std::string_view s) noexcept {
    int parties = 0;
    size_t i = 0;
    for (;;) {
        size_t debut = i;
        int valeur = 0;
        while (i < s.size() && est_chiffre(s[i]) && i - debut < 4)
            valeur = valeur * 10 + (s[i++] - '0');
        size_t longueur = i - debut;
        if (longueur == 0 || longueur > 3 || (longueur > 1 && s[debut] == '0') || valeur > 255)
            return false;
        ++parties;
        if (i == s.size()) return parties == 4;
        if (s[i] != '.' || parties == 4) return false;
        ++i;
    }
}

// RFC 4291 text form: eight groups of one to four hex digits, at most one "::"
// standing for at least one group, an optional dotted quad as the last two
// groups, and an optional zone ("%" and a non-empty name).
bool est_ipv6(std::string_view s) noexcept {
    if (size_t pct = s.find('%'); pct != std::string_view::npos) {
        std::string_view zone = s.substr(pct + 1);
        if (zone.empty() || zone.find('%') != std::string_view::npos) return false;
        s = s.substr(0, pct);
    }
    const size_t n = s.size();
    size_t i = 0, groupes = 0;
    bool abrege = false;
    if (s.starts_with("::")) {
        abrege = true;
        i = 2;
        if (i == n) return true;
    }
    for (;;) {
        size_t debut = i;
        while (i < n && est_hex(s[i])) ++i;
        if (i < n && s[i] == '.') {
            if (!est_ipv4(s.substr(debut))) return false;
            groupes += 2;
            break;
        }
        if (i == debut || i - debut > 4) return false;
        ++groupes;
        if (i == n) break;
        if (s[i] != ':') return false;
        if (++i == n) return false;
        if (s[i] == ':') {
            if (abrege) return false;
            abrege = true;
            if (++i == n) break;
        }
    }
    return abrege ? groupes < 8 : groupes == 8;
}

bool est_ipvfutur(std::string_view s) noexcept {
    if (s.size() < 2 || (s[0] != 'v' && s[0] != 'V')) return false;
    const auto point = s.find('.');
    if (point == std::string_view::npos || point == 1 || point + 1 == s.size()) return false;
    for (char c : s.substr(1, point - 1))
        if (!est_hex(c)) return false;
    for (char c : s.substr(point + 1))
        if (!est_lettre(c) && !est_chiffre(c) &&
            std::string_view("-._~!$&'()*+,;=:").find(c) == std::string_view::npos)
            return false;
    return true;
}

// ------------------------------------------------------ RFC 3986 resolution

namespace {

struct Parties {
    std::string schema;
    std::optional<std::string> autorite, requete, fragment;
    std::string chemin;
};

Parties parties_rfc3986(std::string_view ref) {
    Parties p;
    if (auto s = schema_de(ref); !s.empty()) {
        p.schema = std::string(ref.substr(0, s.size()));
        ref.remove_prefix(s.size() + 1);
    }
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

// RFC 3986 section 5.2.4.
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
            entree = entree.size() == 3 ? std::string_view("/") : entree.substr(3);
            const auto s = sortie.rfind('/');
            sortie.erase(s == std::string::npos ? 0 : s);
        } else if (entree == "." || entree == "..") {
            entree = {};
        } else {
            const auto s = entree.find('/', 1);
            sortie += entree.substr(0, s);
            entree = s == std::string_view::npos ? std::string_view() : entree.substr(s);
        }
    }
    return sortie;
}

}  // namespace

std::string resoudre_rfc3986(std::string_view base_texte, std::string_view ref_texte) {
    const auto base = parties_rfc3986(base_texte);
    const auto r = parties_rfc3986(ref_texte);
    Parties t;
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
    t.fragment = r.fragment;
    std::string s = t.schema + ":";
    if (t.autorite) s += "//" + *t.autorite;
    s += t.chemin;
    if (t.requete) s += "?" + *t.requete;
    if (t.fragment) s += "#" + *t.fragment;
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

std::vector<std::string_view> composants_normalises(std::string_view chemin) {
    std::vector<std::string_view> composants;
    while (!chemin.empty()) {
        const auto barre = chemin.find('/');
        const auto c = chemin.substr(0, barre);
        chemin = barre == std::string_view::npos ? std::string_view() : chemin.substr(barre + 1);
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!composants.empty()) composants.pop_back();
            continue;
        }
        composants.push_back(c);
    }
    return composants;
}

}  // namespace kova
