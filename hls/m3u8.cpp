#include "hls/m3u8.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "text/blancs.hpp"
#include "text/casse.hpp"
#include "text/octets.hpp"
#include "text/pourcent.hpp"

namespace kova {
namespace {

// The URI attribute of a tag line: URI=" then a non-empty value without a
// double quote, then a double quote. Case-sensitive, no white space around
// "=", and it may end a longer name (SERVER-URI, X-ASSET-URI), as players read
// those too. A plain scanner does this in one pass with memchr; there is
// nothing here a regex engine would earn its cost on. Stateless, so the one
// constant instance is shared by every thread.
class MotifUri {
  public:
    struct Correspondance {
        size_t debut;             // position of "URI"
        size_t fin;               // just past the closing double quote
        std::string_view valeur;  // between the double quotes
    };

    // The leftmost match that begins at or after `depuis`.
    std::optional<Correspondance> chercher(std::string_view ligne, size_t depuis) const {
        for (;;) {
            size_t p = ligne.find(OUVERTURE, depuis);
            if (p == std::string_view::npos) return std::nullopt;
            size_t v = p + OUVERTURE.size();
            size_t q = ligne.find('"', v);
            // Without a closing quote further on, no later match can close either.
            if (q == std::string_view::npos) return std::nullopt;
            if (q > v) return Correspondance{p, q + 1, ligne.substr(v, q - v)};
            depuis = p + 1;  // empty value: not a match, look further
        }
    }

  private:
    static constexpr std::string_view OUVERTURE = "URI=\"";
};

constexpr MotifUri URI_ATTR{};

// Byte classes for the line scanner. Multi-byte breaks (U+0085 = C2 85,
// U+2028/2029 = E2 80 A8/A9) start with a lead byte that never occurs inside
// another UTF-8 character, so looking at bytes finds exactly those code points.
enum : uint8_t { ORDINAIRE, COUPURE, RETOUR, LEAD_C2, LEAD_E2 };

constexpr std::array<uint8_t, 256> CLASSE = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : {'\n', '\v', '\f', '\x1c', '\x1d', '\x1e'}) t[c] = COUPURE;
    t['\r'] = RETOUR;
    t[0xC2] = LEAD_C2;
    t[0xE2] = LEAD_E2;
    return t;
}();

struct Coupure {
    size_t position;
    size_t longueur;  // 0 when the text ends without a break
};

Coupure prochaine_coupure(const unsigned char* p, size_t i, size_t n) {
    for (; i < n; ++i) {
        // Printable ASCII holds no break: skip it eight bytes at a time.
        while (i + 8 <= n && !octets::hors_ascii_imprimable(octets::charger(p + i))) i += 8;
        if (i == n) break;
        switch (CLASSE[p[i]]) {
            case ORDINAIRE:
                break;
            case COUPURE:
                return {i, 1};
            case RETOUR:
                return {i, i + 1 < n && p[i + 1] == '\n' ? size_t{2} : size_t{1}};
            case LEAD_C2:
                if (i + 1 < n && p[i + 1] == 0x85) return {i, 2};
                break;
            case LEAD_E2:
                if (i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9))
                    return {i, 3};
                break;
        }
    }
    return {n, 0};
}

// "#EXT-X-KEY:" or "#EXT-X-SESSION-KEY:", past leading white space.
bool est_balise_cle(std::string_view ligne) {
    size_t debut = 0;
    while (size_t k = blanc_devant(ligne.substr(debut))) debut += k;
    ligne.remove_prefix(debut);
    return ligne.starts_with("#EXT-X-KEY:") || ligne.starts_with("#EXT-X-SESSION-KEY:");
}

// One rewriting: the base split once, the output, and a scratch buffer reused
// by every address so that lines cost no allocation of their own.
class Reecriture {
  public:
    Reecriture(std::string_view base, size_t taille, std::string_view suite)
        : resolveur_(base), suite_(suite) {
        // Relay paths are longer than the addresses they replace.
        sortie_.reserve(taille + taille / 2 + 64);
        encoder_pourcent(resolveur_.dossier(), dossier_code_);
    }

    void ligne(std::string_view ligne) {
        const size_t n = ligne.size();
        size_t debut = 0;
        while (size_t k = blanc_devant(ligne.substr(debut))) debut += k;
        if (debut == n) {
            sortie_.append(ligne);
        } else if (ligne[debut] == '#') {
            balise(ligne);
        } else {
            size_t fin = n;
            while (size_t k = blanc_derriere(ligne.substr(debut, fin - debut))) fin -= k;
            relayer(ligne.substr(debut, fin - debut));
        }
        sortie_ += '\n';
    }

    std::string resultat() && { return std::move(sortie_); }

  private:
    void relayer(std::string_view reference) {
        resolveur_.resoudre(reference, adresse_);
        sortie_ += "/p?u=";
        // Most addresses of a list sit in the list's own directory, whose
        // encoded form is known already: only the rest needs encoding.
        std::string_view adresse = adresse_;
        if (const std::string_view dossier = resolveur_.dossier(); adresse.starts_with(dossier)) {
            sortie_ += dossier_code_;
            adresse.remove_prefix(dossier.size());
        }
        encoder_pourcent(adresse, sortie_);
        sortie_ += suite_;
    }

    void balise(std::string_view ligne) {
        size_t copie = 0;
        // A key is marked as such: the relay fetches it only from a server
        // whose certificate holds.
        const bool cle = est_balise_cle(ligne);
        while (auto m = URI_ATTR.chercher(ligne, copie)) {
            sortie_.append(ligne.substr(copie, m->debut - copie));
            sortie_ += "URI=\"";
            // The value goes unstripped: resolution drops what leads it, and
            // trailing spaces stay part of the address.
            relayer(m->valeur);
            if (cle) sortie_ += MARQUE_CLE;
            sortie_ += '"';
            copie = m->fin;
        }
        sortie_.append(ligne.substr(copie));
    }

    ResolveurListe resolveur_;
    std::string_view suite_;
    std::string sortie_;
    std::string adresse_;
    std::string dossier_code_;  // the base's directory, percent-encoded
};

}  // namespace

std::string reecrire_m3u8(std::string_view texte, std::string_view base, std::string_view suite) {
    Reecriture r(base, texte.size(), suite);
    const auto* p = reinterpret_cast<const unsigned char*>(texte.data());
    const size_t n = texte.size();
    size_t i = 0;
    while (i < n) {
        Coupure c = prochaine_coupure(p, i, n);
        r.ligne(texte.substr(i, c.position - i));
        i = c.position + c.longueur;
    }
    std::string sortie = std::move(r).resultat();
    if (sortie.empty()) sortie.push_back('\n');  // an empty list still ends with LF
    return sortie;
}

bool est_m3u8(std::string_view url, std::string_view type_contenu, std::string_view debut) {
    if (contient_sans_casse(type_contenu, "mpegurl")) return true;

    std::string tampon;
    std::string_view chemin = detail::chemin_adresse(url, tampon);
    if (finit_par_sans_casse(chemin, ".m3u8") || finit_par_sans_casse(chemin, ".m3u")) return true;

    size_t i = 0;
    while (i < debut.size() && (debut[i] == ' ' || (debut[i] >= '\t' && debut[i] <= '\r'))) ++i;
    return debut.substr(i).starts_with("#EXTM3U");
}

std::string via_relais(std::string_view url, std::string_view suite) {
    std::string s = "/p?u=";
    encoder_pourcent(url, s);
    s += suite;
    return s;
}

}  // namespace kova
