/*
 * Reads a playlist in one pass, line by line. Tag lines only change running state; an address line
 * completes either the pending variant or a segment, which takes a copy of the state in force. The
 * helpers cut attributes and numbers out of a line as views and turn an unreadable integer into 0
 * instead of failing. The result owns its strings, so it does not depend on the text once the call
 * returns.
 */
#include "hls/liste.hpp"

#include <charconv>
#include <cstdint>

#include "text/blancs.hpp"

namespace kova {

namespace {

template <class T>
T nombre(std::string_view s) {
    // The whole of s must be the number: "12a", " 12", an empty string and a value too large for T
    // all give 0.
    T v = 0;
    const auto [fin, err] = std::from_chars(s.data(), s.data() + s.size(), v);
    return err == std::errc() && fin == s.data() + s.size() ? v : T{};
}

// "10.010" or "10"; 0 when it is neither (no locale, no exponent).
double decimal(std::string_view s) {
    s = rogner_blancs(s);
    const auto point = s.find('.');
    double v = double(nombre<std::uint64_t>(s.substr(0, point)));
    if (point != std::string_view::npos) {
        // "10.010" starts from 10 and adds 0 × 0.1, 1 × 0.01 and 0 × 0.001, giving 10.01.
        double echelle = 0.1;
        for (char c : s.substr(point + 1)) {
            if (c < '0' || c > '9') return 0;
            v += (c - '0') * echelle;
            echelle /= 10;
        }
    }
    return v;
}

int chiffre_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x…": up to 32 hexadecimal digits, right-aligned in 16 bytes.
std::optional<std::array<unsigned char, 16>> iv_hex(std::string_view s) {
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
    s.remove_prefix(2);
    if (s.size() > 32) return std::nullopt;
    std::array<unsigned char, 16> iv{};
    // Counts half-bytes from the right; odd ones are the low half. For "0x1A", A goes to the low
    // half of iv[15] and 1 to its high half, giving 0x1A, while the other bytes stay 0. The limit
    // of 32 digits keeps octet from going below 0.
    int octet = 31;
    for (std::size_t i = s.size(); i-- > 0; --octet) {
        const int c = chiffre_hex(s[i]);
        if (c < 0) return std::nullopt;
        iv[std::size_t(octet / 2)] |= static_cast<unsigned char>(octet % 2 ? c : c << 4);
    }
    return iv;
}

// suite is a view into ligne, and is left alone when the tag does not match.
bool tag(std::string_view ligne, std::string_view nom, std::string_view& suite) {
    if (!ligne.starts_with(nom)) return false;
    suite = ligne.substr(nom.size());
    return true;
}

}  // namespace

std::optional<std::string_view> attribut_hls(std::string_view a, std::string_view nom) {
    while (!a.empty()) {
        // Walks the list pair by pair and returns the first match as a view into the caller's
        // text.
        const auto egal = a.find('=');
        if (egal == std::string_view::npos) return std::nullopt;
        const auto cle = rogner_blancs(a.substr(0, egal));
        a.remove_prefix(egal + 1);
        std::string_view valeur;
        if (!a.empty() && a[0] == '"') {
            // A comma inside quotes belongs to the value: in "x,y" the closing quote is at 4, so 3
            // characters are taken from 1. Without a closing quote the value runs to the end and
            // nothing follows it.
            const auto fin = a.find('"', 1);
            valeur = a.substr(1, fin == std::string_view::npos ? a.npos : fin - 1);
            a = fin == std::string_view::npos ? std::string_view() : a.substr(fin + 1);
            const auto virgule = a.find(',');
            a = virgule == std::string_view::npos ? std::string_view() : a.substr(virgule + 1);
        } else {
            const auto virgule = a.find(',');
            valeur = rogner_blancs(a.substr(0, virgule));
            a = virgule == std::string_view::npos ? std::string_view() : a.substr(virgule + 1);
        }
        if (cle == nom) return valeur;
    }
    return std::nullopt;
}

ListeHls lire_liste_hls(std::string_view texte) {
    ListeHls liste;
    std::optional<VarianteHls> variante;  // a STREAM-INF waiting for its address
    // The key and carte stay in force for later segments until another tag replaces them, while
    // duree, plage and discontinuite serve one segment only.
    CleHls cle;
    std::string carte;
    std::uint64_t sequence = 0;
    bool segment_vu = false;
    double duree = 0;
    std::optional<SegmentHls::Plage> plage;
    std::string uri_plage;  // the resource the previous range was taken from
    std::uint64_t fin_plage = 0;
    bool discontinuite = false;
    while (!texte.empty()) {
        // CR LF ends a line at the CR and leaves an empty one before the LF, which is skipped
        // below.
        const auto fin = texte.find_first_of("\r\n");
        const auto ligne = rogner_blancs(texte.substr(0, fin));
        texte = fin == std::string_view::npos ? std::string_view() : texte.substr(fin + 1);
        if (ligne.empty()) continue;
        std::string_view suite;
        if (ligne[0] != '#') {
            // After a STREAM-INF the next address belongs to the variant, not to a segment. A
            // second STREAM-INF before any address replaces the first.
            if (variante) {
                variante->uri = ligne;
                liste.variantes.push_back(std::move(*variante));
                variante.reset();
            } else {
                SegmentHls s;
                s.uri = std::string(ligne);
                // With a media sequence of 40, the first segment gets 40 and the next 41.
                s.sequence = sequence++;
                s.cle = cle;
                s.carte = carte;
                s.duree = duree;
                s.discontinuite = discontinuite;
                // UINT64_MAX marks an offset that was not given. After a range of 1000 bytes at 0,
                // one of 500 without an offset starts at 1000 if the address is the same, and at 0
                // if it differs.
                if (plage) {
                    // Without an offset, the range follows the previous one
                    // of the same resource.
                    if (plage->debut == UINT64_MAX)
                        plage->debut = uri_plage == s.uri ? fin_plage : 0;
                    uri_plage = s.uri;
                    fin_plage = plage->debut + plage->longueur;
                    s.plage = plage;
                }
                liste.segments.push_back(std::move(s));
                segment_vu = true;
                duree = 0;
                plage.reset();
                discontinuite = false;
            }
        } else if (tag(ligne, "#EXT-X-STREAM-INF:", suite)) {
            VarianteHls v;
            if (const auto r = attribut_hls(suite, "RESOLUTION")) {
                const auto x = r->find_first_of("xX");
                if (x != std::string_view::npos) {
                    v.largeur = nombre<int>(r->substr(0, x));
                    v.hauteur = nombre<int>(r->substr(x + 1));
                }
            }
            if (const auto b = attribut_hls(suite, "BANDWIDTH"))
                v.debit = nombre<std::uint64_t>(*b);
            variante = std::move(v);
        } else if (tag(ligne, "#EXT-X-MEDIA-SEQUENCE:", suite)) {
            // Numbers the segments that follow; only meaningful before the first.
            if (!segment_vu) sequence = nombre<std::uint64_t>(rogner_blancs(suite));
        } else if (tag(ligne, "#EXT-X-KEY:", suite)) {
            // Starts from an empty key, so that the address or IV of the previous one does not
            // carry over.
            cle = CleHls{};
            if (const auto m = attribut_hls(suite, "METHOD")) cle.methode = *m;
            if (const auto u = attribut_hls(suite, "URI")) cle.uri = *u;
            if (const auto iv = attribut_hls(suite, "IV")) cle.iv = iv_hex(*iv);
        } else if (tag(ligne, "#EXT-X-MAP:", suite)) {
            // A tag without a URI empties carte, so the segments that follow have none.
            carte = std::string(attribut_hls(suite, "URI").value_or(""));
        } else if (tag(ligne, "#EXTINF:", suite)) {
            duree = decimal(suite.substr(0, suite.find(',')));
        } else if (tag(ligne, "#EXT-X-TARGETDURATION:", suite)) {
            liste.duree_cible = decimal(suite);
        } else if (tag(ligne, "#EXT-X-BYTERANGE:", suite)) {
            const auto a = suite.find('@');
            SegmentHls::Plage p;
            p.longueur = nombre<std::uint64_t>(rogner_blancs(suite.substr(0, a)));
            p.debut = a == std::string_view::npos
                          ? UINT64_MAX
                          : nombre<std::uint64_t>(rogner_blancs(suite.substr(a + 1)));
            plage = p;
        } else if (ligne == "#EXT-X-DISCONTINUITY") {
            discontinuite = true;
        } else if (ligne == "#EXT-X-ENDLIST") {
            liste.finie = true;
        }
    }
    return liste;
}

std::string meilleure_resolution(const ListeHls& liste) {
    // Starting from 0 leaves out variants without a resolution; heights of 720 and 1080 give
    // "1080p".
    int hauteur = 0;
    for (const auto& v : liste.variantes)
        if (v.hauteur > hauteur) hauteur = v.hauteur;
    return hauteur > 0 ? std::to_string(hauteur) + "p" : std::string();
}

}  // namespace kova
