#include "http/hls/adresse.hpp"

#include <array>
#include <cstring>

#include "http/hls/octets.hpp"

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
constexpr char minuscule(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
constexpr bool est_car_schema(char c) {
    return est_lettre(c) || est_chiffre(c) || c == '+' || c == '-' || c == '.';
}

bool egal_minuscules(std::string_view a, std::string_view minuscules) {
    if (a.size() != minuscules.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (minuscule(a[i]) != minuscules[i]) return false;
    return true;
}

void ajouter_minuscules(std::string& sortie, std::string_view texte) {
    for (char c : texte) sortie += minuscule(c);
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

// Dotted quad, four decimal numbers up to 255 without leading zeros (a leading
// zero reads as octal to some resolvers, so it is not an address we accept).
bool est_ipv4(std::string_view s) {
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
bool est_ipv6(std::string_view s) {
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

// "v", hex digits, ".", then at least one character.
bool est_ipvfutur(std::string_view s) {
    if (s.empty() || s[0] != 'v') return false;
    size_t i = 1;
    while (i < s.size() && est_hex(s[i])) ++i;
    return i > 1 && i < s.size() && s[i] == '.' && i + 1 < s.size();
}

void verifier_crochets(std::string_view reseau, std::string_view originale) {
    size_t ouvre = reseau.find('[');
    bool ferme = reseau.find(']') != std::string_view::npos;
    if (ouvre == std::string_view::npos && !ferme) return;
    size_t fin = ouvre == std::string_view::npos ? ouvre : reseau.find(']', ouvre + 1);
    if (!ferme || fin == std::string_view::npos) echouer(originale, "crochet sans son pendant");
    std::string_view hote = reseau.substr(ouvre + 1, fin - ouvre - 1);
    if (!hote.empty() && hote[0] == 'v') {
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

// What each byte becomes in a relay path, as up to four bytes written at once
// (only the first `longueur` count), so that encoding has no branch per byte.
struct Code {
    char octets[4];
    uint8_t longueur;
};

constexpr std::array<Code, 256> CODES = [] {
    constexpr char HEX[] = "0123456789ABCDEF";
    std::array<Code, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (est_lettre(char(c)) || est_chiffre(char(c)) || c == '-' || c == '.' || c == '_' ||
            c == '~')
            t[c] = {{char(c), 0, 0, 0}, 1};
        else
            t[c] = {{'%', HEX[c >> 4], HEX[c & 15], 0}, 3};
    }
    return t;
}();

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
        ajouter_minuscules(*a.schema, v.schema);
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

Resolveur::Resolveur(std::string_view base) {
    std::string tampon;
    base_.assign(nettoyer(base, tampon));
    b_ = decouper_vue(base_, base);
    ajouter_minuscules(schema_, b_.schema);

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

void Resolveur::ecrire_tete(std::string& sortie) const {
    if (b_.a_schema) {
        sortie += schema_;
        sortie += ':';
    }
    if (b_.a_reseau) {
        sortie += "//";
        sortie += b_.reseau;
    }
}

void Resolveur::ecrire_chemin_normalise(std::string_view chemin, bool depuis_base,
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

void Resolveur::resoudre(std::string_view reference, std::string& sortie) {
    sortie.clear();
    std::string_view r = nettoyer(reference, nettoyee_);
    VueAdresse v = decouper_vue(r, reference);

    if (v.a_schema) {
        // Another scheme (an http key under an https list, skd:, data:) is
        // none of the base's business: it goes through untouched.
        if (!b_.a_schema || !egal_minuscules(v.schema, schema_)) {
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

std::string resoudre(std::string_view base, std::string_view reference) {
    Resolveur resolveur(base);
    std::string sortie;
    resolveur.resoudre(reference, sortie);
    return sortie;
}

void encoder_pourcent(std::string_view octets, std::string& sortie) {
    const size_t depart = sortie.size();
    sortie.resize(depart + 3 * octets.size() + 1);  // +1: the last write is four bytes wide
    char* p = sortie.data() + depart;
    for (char c : octets) {
        const Code& code = CODES[static_cast<unsigned char>(c)];
        std::memcpy(p, code.octets, 4);
        p += code.longueur;
    }
    sortie.resize(static_cast<size_t>(p - sortie.data()));
}

std::string via_relais(std::string_view url) {
    std::string s = "/p?u=";
    encoder_pourcent(url, s);
    return s;
}

}  // namespace kova
