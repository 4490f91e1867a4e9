// Address splitting, resolution and relay paths on arbitrary bytes.
// Input: the base, a LF, the reference (no LF: the whole input is the reference
// against a fixed base).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hls/m3u8.hpp"
#include "text/adresse.hpp"

using namespace kova;

namespace {

void verifier(bool condition) {
    if (!condition) std::abort();
}

std::string nettoyer(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
    std::string r;
    for (char c : s.substr(i))
        if (c != '\t' && c != '\r' && c != '\n') r += c;
    return r;
}

char minuscule(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool decoupable(std::string_view s, Adresse& a) {
    try {
        a = decouper(s);
        return true;
    } catch (const EchecAdresse&) {
        return false;
    }
}

int valeur_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower-case hex is never written
}

void verifier_relais(std::string_view adresse) {
    std::string chemin = via_relais(adresse);
    verifier(chemin.starts_with("/p?u="));
    std::string decode;
    for (size_t i = 5; i < chemin.size(); ++i) {
        char c = chemin[i];
        if (c == '%') {
            verifier(i + 2 < chemin.size());
            int h = valeur_hex(chemin[i + 1]), l = valeur_hex(chemin[i + 2]);
            verifier(h >= 0 && l >= 0);
            decode += char(h * 16 + l);
            i += 2;
        } else {
            verifier((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~');
            decode += c;
        }
    }
    verifier(decode == adresse);
}

bool a_segment_point(std::string_view chemin) {
    size_t debut = 0;
    for (size_t i = 0; i <= chemin.size(); ++i) {
        if (i < chemin.size() && chemin[i] != '/') continue;
        std::string_view seg = chemin.substr(debut, i - debut);
        if (seg == "." || seg == "..") return true;
        debut = i + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
    std::string_view entree(reinterpret_cast<const char*>(donnees), taille);
    std::string_view base = "https://a/live/ch/index.m3u8?t=1", reference = entree;
    if (size_t lf = entree.find('\n'); lf != std::string_view::npos) {
        base = entree.substr(0, lf);
        reference = entree.substr(lf + 1);
    }

    verifier_relais(entree);

    // Splitting then reassembling gives back the cleaned text, scheme lowered.
    Adresse r, b;
    const bool r_ok = decoupable(reference, r);
    const bool b_ok = decoupable(base, b);
    if (r_ok) {
        std::string propre = nettoyer(reference);
        if (r.schema)
            for (size_t i = 0; i < r.schema->size(); ++i) propre[i] = minuscule(propre[i]);
        verifier(reassembler(r) == propre);
    }

    // Resolution fails exactly when one of the two cannot be split.
    std::string resultat;
    try {
        resultat = resoudre_liste(base, reference);
        verifier(r_ok && b_ok);
    } catch (const EchecAdresse&) {
        verifier(!r_ok || !b_ok);
        return 0;
    }

    if (r.schema && r.schema != b.schema) {
        verifier(resultat == reference);  // another scheme goes through untouched
        return 0;
    }
    if (!b.schema || !b.reseau) return 0;

    // Against a base with scheme and host, the result is absolute, resolves to
    // itself, and a path the reference took from the base has no dot segment.
    Adresse a;
    verifier(decoupable(resultat, a));
    verifier(a.schema == b.schema && a.reseau);
    verifier(resoudre_liste(base, resultat) == resultat);
    if (!r.reseau && !r.chemin.empty()) {
        verifier(a.reseau == b.reseau);
        verifier(a.chemin.starts_with("/") && !a_segment_point(a.chemin));
        verifier(a.requete == r.requete && a.fragment == r.fragment);
    }
    return 0;
}
