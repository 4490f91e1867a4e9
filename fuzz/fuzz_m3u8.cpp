// List rewriting on arbitrary text, checked against a slow and obvious
// rewriting that works on decoded code points.
// Input: the base, a LF, the list (no LF: the whole input is the list against a
// fixed base). The list is made valid UTF-8 first, as the relay does before
// rewriting; the raw bytes are rewritten too, where only a crash would count.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hls/m3u8.hpp"

using namespace kova;

namespace {

void verifier(bool condition) {
    if (!condition) std::abort();
}

// Does no range check: its input comes from decoder(), which yields neither surrogates nor values
// above U+10FFFF. For U+20AC the three-byte branch gives E2, 82, AC.
void ajouter_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}

// Strict UTF-8 decoding, U+FFFD for each invalid sequence.
std::u32string decoder(std::string_view s) {
    std::u32string r;
    size_t i = 0;
    while (i < s.size()) {
        auto o = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
        unsigned char c = o(i);
        // The first byte gives the length of the sequence. 0 marks bytes that cannot start one:
        // continuation bytes, C0 and C1 (overlong forms) and anything from F5 up.
        size_t n = c < 0x80                 ? 1
                   : c >= 0xC2 && c <= 0xDF ? 2
                   : c >= 0xE0 && c <= 0xEF ? 3
                   : c >= 0xF0 && c <= 0xF4 ? 4
                                            : 0;
        if (n == 1) {
            r += c;
            ++i;
            continue;
        }
        char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        size_t k = 1;
        for (; n && k < n && i + k < s.size(); ++k) {
            unsigned char d = o(i + k);
            unsigned char bas = 0x80, haut = 0xBF;
            // Four first bytes narrow the range of the second: E0 and F0 to refuse overlong forms,
            // ED to refuse surrogates, F4 to stay within U+10FFFF.
            if (k == 1 && c == 0xE0) bas = 0xA0;
            if (k == 1 && c == 0xED) haut = 0x9F;
            if (k == 1 && c == 0xF0) bas = 0x90;
            if (k == 1 && c == 0xF4) haut = 0x8F;
            if (d < bas || d > haut) break;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (n && k == n) {
            r += cp;
            i += n;
        } else {
            r += U'\uFFFD';
            // One U+FFFD stands for the whole valid prefix, and the byte that broke the sequence
            // is read again. With E2 82 41, k stops at 2: one U+FFFD, then "A". A byte that cannot
            // start a sequence is skipped alone.
            i += n ? k : 1;
        }
    }
    return r;
}

std::string encoder(std::u32string_view s) {
    std::string r;
    for (char32_t c : s) ajouter_utf8(r, c);
    return r;
}

bool est_coupure(char32_t c) {
    return c == 0x0A || c == 0x0D || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D ||
           c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Wider than est_coupure: U+001F, the space and the no-break space, for instance, are stripped at
// the ends of a line but do not end it.
bool est_blanc(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// CR LF counts as one break, and a final break adds no empty line. "a\r\n\nb" gives "a", "" and
// "b"; an empty text gives no line at all.
std::vector<std::u32string> lignes(std::u32string_view t) {
    std::vector<std::u32string> r;
    size_t debut = 0, i = 0;
    while (i < t.size()) {
        if (!est_coupure(t[i])) {
            ++i;
            continue;
        }
        r.emplace_back(t.substr(debut, i - debut));
        i += (t[i] == U'\r' && i + 1 < t.size() && t[i + 1] == U'\n') ? 2 : 1;
        debut = i;
    }
    if (debut < t.size()) r.emplace_back(t.substr(debut));
    return r;
}

// Returns a view into l, so the string behind it must outlive the result.
std::u32string_view depouiller(std::u32string_view l) {
    while (!l.empty() && est_blanc(l.front())) l.remove_prefix(1);
    while (!l.empty() && est_blanc(l.back())) l.remove_suffix(1);
    return l;
}

std::string relais(std::string_view base, std::string_view reference) {
    return via_relais(resoudre_liste(base, reference));
}

// URI="value" by trying every start, as a backtracking matcher would; a
// key's address is marked as a key.
std::string balise(std::string_view base, std::string_view l, bool cle) {
    std::string r;
    size_t i = 0;
    while (i < l.size()) {
        if (l.substr(i).starts_with("URI=\"")) {
            size_t q = l.find('"', i + 5);
            // An unclosed quote or an empty value is not an address: the text is then copied one
            // character at a time. In URI="k" the value starts at i + 5 and q is i + 6, so one
            // character is resolved.
            if (q != std::string_view::npos && q > i + 5) {
                r += "URI=\"" + relais(base, l.substr(i + 5, q - i - 5)) +
                     (cle ? std::string(MARQUE_CLE) : "") + "\"";
                i = q + 1;
                continue;
            }
        }
        r += l[i++];
    }
    return r;
}

// Blank lines are copied as they are. Tag lines keep their outer blanks, though the tag is
// recognised on the stripped text. Address lines lose theirs before being resolved. Whatever break
// ended a line, LF replaces it, and an empty list still gives one LF.
std::string attendu(std::string_view base, std::u32string_view texte) {
    decouper(base);  // a base that cannot be split fails even a list without addresses
    std::string r;
    for (const auto& l : lignes(texte)) {
        std::u32string_view d = depouiller(l);
        if (d.empty())
            r += encoder(l);
        else if (d.front() == U'#') {
            const std::string tag = encoder(d);
            r += balise(base, encoder(l),
                        tag.starts_with("#EXT-X-KEY:") || tag.starts_with("#EXT-X-SESSION-KEY:"));
        }
        else
            r += relais(base, encoder(d));
        r += '\n';
    }
    return r.empty() ? "\n" : r;
}

int valeur_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Lower-case digits are refused, so an escape written as %2f fails the check where %2F gives 2
    // * 16 + 15 = 47, a slash.
    return -1;
}

std::string decoder_pourcent(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            // These characters would change the meaning of the query if left bare, so they must
            // arrive escaped.
            verifier(s[i] != '&' && s[i] != '=' && s[i] != '+' && s[i] != '#' && s[i] != ' ');
            r += s[i];
            continue;
        }
        verifier(i + 2 < s.size());
        int h = valeur_hex(s[i + 1]), l = valeur_hex(s[i + 2]);
        verifier(h >= 0 && l >= 0);
        r += char(h * 16 + l);
        i += 2;
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
    std::string_view entree(reinterpret_cast<const char*>(donnees), taille);
    std::string base = "https://a/live/ch/index.m3u8?t=1";
    std::string_view brut = entree;
    if (size_t lf = entree.find('\n'); lf != std::string_view::npos) {
        base = encoder(decoder(entree.substr(0, lf)));
        brut = entree.substr(lf + 1);
    }

    try {
        // Raw bytes may be invalid UTF-8, which the slow rewriting does not model, so only the
        // final LF is checked. An address that cannot be split is an accepted outcome.
        verifier(reecrire_m3u8(brut, base).ends_with('\n'));
    } catch (const EchecAdresse&) {
    }

    // Both rewritings start from the same repaired text, one as bytes and one as code points, so a
    // difference cannot come from the decoding.
    const std::u32string points = decoder(brut);
    const std::string texte = encoder(points);
    std::optional<std::string> sortie, reference;
    try {
        sortie = reecrire_m3u8(texte, base);
    } catch (const EchecAdresse&) {
    }
    // Kept apart from the try above so that one failure does not skip the other rewriting; a
    // failure leaves its optional empty, and the comparison covers that case too.
    try {
        reference = attendu(base, points);
    } catch (const EchecAdresse&) {
    }
    // Both fail together, or both give the same text.
    verifier(sortie == reference);
    if (!sortie) return 0;

    verifier(sortie->ends_with('\n'));
    const auto entrees = lignes(points);
    size_t debut = 0, rang = 0;
    // Walks output lines and input lines in step. The final LF checked above guarantees that
    // find() succeeds on each turn.
    while (debut < sortie->size()) {
        size_t lf = sortie->find('\n', debut);
        std::string_view l(sortie->data() + debut, lf - debut);
        debut = lf + 1;
        const std::u32string points_sortie = decoder(l);
        std::u32string_view propre = depouiller(points_sortie);
        verifier(propre.empty() || propre.front() == U'#' || l.starts_with("/p?u="));
        // An empty list still produces one LF, with no input line to pair it with; rang stays at 0
        // and the last check holds.
        if (entrees.empty()) break;
        std::u32string_view d = depouiller(entrees[rang++]);
        if (d.empty() || d.front() == U'#') continue;
        // An address line became the relay path of the resolved address,
        // which one decoding gives back byte for byte.
        verifier(l.starts_with("/p?u="));
        verifier(decoder_pourcent(l.substr(5)) == resoudre_liste(base, encoder(d)));
    }
    verifier(rang == entrees.size());
    return 0;
}
