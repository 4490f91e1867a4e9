/*
 * Maps request targets to local paths, file names to media types, and folder contents to an HTML
 * page. All of it works on text: no function here looks at the disk, so a path returned may name
 * nothing. chemin_local decodes a target once, then resolves its components under the root, while
 * decouper_cible splits a target and leaves its escapes alone. Bytes that may not be UTF-8 go
 * through ajouter_utf8_repare before code that steps character by character, since longueur_utf8
 * relies on valid input.
 */
#include "http/fichiers.hpp"

#include <algorithm>
#include <cctype>

#include "app/base/systeme.hpp"
#include "http/wire/champs.hpp"
#include "http/wire/ecriture.hpp"

namespace kova {

// type_contenu looks here before TYPES_COURANTS. Keys are in lower case and keep their dot,
// because the extension is looked up in that form.
const std::map<std::string_view, std::string_view> TYPES = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".json", "application/json"},
    {".m3u8", "application/vnd.apple.mpegurl"},
};

namespace {

// Common media types, compressed files included, for what TYPES leaves out.
const std::map<std::string_view, std::string_view> TYPES_COURANTS = {
    {".aac", "audio/aac"},
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".bz2", "application/x-bzip2"},
    {".csv", "text/csv"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".m3u", "application/vnd.apple.mpegurl"},
    {".m4a", "audio/mp4"},
    {".m4s", "video/iso.segment"},
    {".map", "application/json"},
    {".mjs", "text/javascript"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".mpd", "application/dash+xml"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".otf", "font/otf"},
    {".pdf", "application/pdf"},
    {".tar", "application/x-tar"},
    {".tgz", "application/gzip"},
    {".ts", "video/mp2t"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain"},
    {".vtt", "text/vtt"},
    {".wasm", "application/wasm"},
    {".wav", "audio/x-wav"},
    {".webm", "video/webm"},
    {".webmanifest", "application/manifest+json"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xml", "text/xml"},
    {".xz", "application/x-xz"},
    {".zip", "application/zip"},
};

// Gives -1 for anything but a hexadecimal digit, so one call serves both to test and to convert.
int valeur_hex(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends `octets` read as UTF-8, each maximal invalid subsequence replaced
// by one U+FFFD.
void ajouter_utf8_repare(std::string& sortie, std::string_view octets) {
    static constexpr std::string_view REMPLACEMENT = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < octets.size()) {
        const auto c = static_cast<unsigned char>(octets[i]);
        if (c < 0x80) {
            sortie += char(c);
            ++i;
            continue;
        }
        int suite = 0;
        // Bounds of the first continuation byte alone; the next ones take 80 to BF. Raising `bas`
        // for E0 and F0 refuses overlong forms, lowering `haut` for ED refuses surrogates, and for
        // F4 code points past U+10FFFF.
        unsigned char bas = 0x80, haut = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            suite = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            suite = 2;
            if (c == 0xE0) bas = 0xA0;
            if (c == 0xED) haut = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            suite = 3;
            if (c == 0xF0) bas = 0x90;
            if (c == 0xF4) haut = 0x8F;
        } else {
            // A continuation byte without a lead, C0, C1, or F5 and above: none can start a
            // character.
            sortie += REMPLACEMENT;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool valide = true;
        for (int k = 0; k < suite; ++k, ++j) {
            if (j >= octets.size()) {
                valide = false;
                break;
            }
            const auto s = static_cast<unsigned char>(octets[j]);
            const unsigned char b = k == 0 ? bas : 0x80, h = k == 0 ? haut : 0xBF;
            if (s < b || s > h) {
                valide = false;
                break;
            }
        }
        if (valide) {
            sortie.append(octets.substr(i, j - i));
        } else {
            sortie += REMPLACEMENT;
        }
        // After a failure, `j` is at the byte that did not fit, which is then read as a possible
        // start: E2 82 41 gives one U+FFFD, then "A". `j` is at least i + 1, so the loop moves on.
        i = j;
    }
}

// Changes A to Z alone, whatever the locale; other bytes pass unchanged.
std::string minuscules(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return r;
}

// The lower case of the capitals of Latin-1, Latin Extended-A, Greek and
// Cyrillic (besides A to Z); every other code point stays as it is.
char32_t minuscule(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 32;  // × has no case
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return U'i';  // İ
        if (c == 0x178) return 0xFF;  // Ÿ
        // Pairs, capital first: even capitals, except in two runs where the
        // lone ĸ and ŉ shift them to odd.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 ? c + 1 : c;
        // U+014A is even and gives U+014B, while in the odd runs above U+0139 gives U+013A.
        // U+0138, U+0149 and U+017F match neither test and stay as they are.
        if (c <= 0x137 || (c >= 0x14A && c <= 0x177)) return c % 2 ? c : c + 1;
        return c;
    }
    if (c == 0x386) return 0x3AC;                 // Ά
    if (c >= 0x388 && c <= 0x38A) return c + 37;  // Έ Ή Ί
    if (c == 0x38C) return 0x3CC;                 // Ό
    // These two lie apart from the other accented capitals: U+038E + 63 is U+03CD.
    if (c == 0x38E || c == 0x38F) return c + 63;  // Ύ Ώ
    // U+03A2 is left out because no letter is assigned there.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;  // Ѐ to Џ
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

// Bytes taken by the character that valid UTF-8 starts with `premier`.
std::size_t longueur_utf8(unsigned char premier) {
    // `premier` must be a lead byte: a continuation byte would wrongly count as the start of two.
    return premier < 0x80 ? 1 : premier < 0xE0 ? 2 : premier < 0xF0 ? 3 : 4;
}

// Sort key of a name: its code points in lower case (bytes that are not
// UTF-8 count as U+FFFD).
std::u32string cle_de_tri(std::string_view nom) {
    std::string utf8;
    // The repair comes first because the loop below reads `longueur` bytes without checking the
    // end of the string.
    ajouter_utf8_repare(utf8, nom);
    std::u32string cle;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t longueur = longueur_utf8(c);
        // The shift leaves the payload bits of the lead byte: 1F for two bytes, 0F for three, 07
        // for four. With C3 89, C3 gives 3, then 3 << 6 | 9 makes U+00C9, which minuscule turns
        // into U+00E9.
        char32_t point = longueur == 1 ? c : c & (0x7F >> longueur);
        for (std::size_t k = 1; k < longueur; ++k)
            point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        cle += minuscule(point);
        i += longueur;
    }
    return cle;
}

// Whether the second character (not byte) of `composant`, valid UTF-8, is a
// colon: Windows takes "C:", and "é:" as well, for a drive.
bool deux_points_second(std::string_view composant) {
    if (composant.empty()) return false;
    const std::size_t premier = longueur_utf8(static_cast<unsigned char>(composant[0]));
    return composant.size() > premier && composant[premier] == ':';
}

}  // namespace

std::string_view type_contenu(const std::filesystem::path& chemin) {
    const auto nom = texte_utf8(chemin.filename());
    const auto point = nom.rfind('.');
    // A dot at the start or the end marks no extension: ".html" and "notes." both get the default
    // type. The last dot counts, so "a.tar.gz" is looked up as ".gz".
    if (point != std::string::npos && point != 0 && point + 1 != nom.size()) {
        const auto extension = minuscules(std::string_view(nom).substr(point));
        if (auto t = TYPES.find(extension); t != TYPES.end()) return t->second;
        if (auto t = TYPES_COURANTS.find(extension); t != TYPES_COURANTS.end()) return t->second;
    }
    return "application/octet-stream";
}

// Escapes are gathered in a run because one character may span several: "%C3%A9" must reach the
// UTF-8 repair as two bytes together to give "é". Bytes outside escapes go one by one through
// wire::depuis_latin1.
std::string decoder_cible(std::string_view texte) {
    std::string sortie;
    std::string octets;  // a run of %XX, decoded together
    for (std::size_t i = 0; i < texte.size(); ++i) {
        // A "%" without two hexadecimal digits after it is no error: it is handled below as an
        // ordinary character.
        if (texte[i] == '%' && i + 2 < texte.size() && valeur_hex(texte[i + 1]) >= 0 &&
            valeur_hex(texte[i + 2]) >= 0) {
            octets += char(valeur_hex(texte[i + 1]) * 16 + valeur_hex(texte[i + 2]));
            i += 2;
            continue;
        }
        // The pending run goes out before the ordinary character, to keep the order of the text.
        if (!octets.empty()) {
            ajouter_utf8_repare(sortie, octets);
            octets.clear();
        }
        sortie += wire::depuis_latin1(texte.substr(i, 1));
    }
    ajouter_utf8_repare(sortie, octets);
    return sortie;
}

std::optional<std::filesystem::path> chemin_local(std::string_view cible,
                                                  const std::filesystem::path& racine,
                                                  bool windows) {
    // No folder, no file: an empty path would name the current directory.
    if (racine.empty()) return std::nullopt;
    // Cut before decoding, so that an escaped "%3F" stays part of the name instead of starting a
    // query.
    cible = cible.substr(0, cible.find_first_of("?#"));
    const bool barre_finale = !cible.empty() && cible.back() == '/';
    // Decoded before the split, so "%2F" separates components and "%2e%2e" counts as "..".
    // Decoding happens once: "%252e" stays "%2e". `decode` must outlive `composants`, whose views
    // point into it.
    const auto decode = decoder_cible(cible);
    // System calls that take a C string would stop at the NUL and open another name than the one
    // checked here.
    if (decode.find('\0') != std::string::npos) return std::nullopt;

    // Lexical normalisation from the root: ".." never climbs above it.
    std::vector<std::string_view> composants;
    std::string_view reste = decode;
    while (!reste.empty()) {
        const auto barre = reste.find('/');
        const auto c = reste.substr(0, barre);
        reste = barre == std::string_view::npos ? std::string_view() : reste.substr(barre + 1);
        if (c.empty() || c == ".") continue;
        // "/a/../../b" pushes "a", drops it, finds nothing more to drop, then pushes "b": the
        // result is "b" under the root.
        if (c == "..") {
            if (!composants.empty()) composants.pop_back();
            continue;
        }
        composants.push_back(c);
    }
    auto chemin = racine;
    for (auto c : composants) {
        // A backslash would bring in separators that the split at "/" did not see, and appending a
        // drive such as "C:" could replace the root. The component is skipped and the rest kept:
        // "/C:/x" gives "x" under the root.
        if (windows && (c.find('\\') != std::string_view::npos || deux_points_second(c))) continue;
        chemin /= chemin_utf8(c);
    }
    // The split lost the final "/", so it is put back for targets that ended with one.
    if (barre_finale) chemin += std::filesystem::path::preferred_separator;
    return chemin;
}

std::optional<std::filesystem::path> chemin_local(std::string_view cible,
                                                  const std::filesystem::path& racine) {
    return chemin_local(cible, racine, chemins_windows());
}

PartiesCible decouper_cible(std::string_view cible) {
    PartiesCible p;
    std::size_t debut = 0;
    // An absolute-form target: "scheme:" then "//authority".
    const auto deux_points = cible.find(':');
    const auto fin_possible = cible.find_first_of("/?#");
    // A colon after the first "/", "?" or "#" belongs to the path or what follows it: "/a:b" has
    // no scheme.
    if (deux_points != std::string_view::npos && deux_points > 0 &&
        (fin_possible == std::string_view::npos || deux_points < fin_possible)) {
        bool schema = std::isalpha(static_cast<unsigned char>(cible[0])) != 0;
        for (std::size_t i = 1; schema && i < deux_points; ++i) {
            const auto c = static_cast<unsigned char>(cible[i]);
            schema = std::isalnum(c) || c == '+' || c == '-' || c == '.';
        }
        if (schema) {
            debut = deux_points + 1;
            if (cible.substr(debut, 2) == "//") {
                const auto fin = cible.find_first_of("/?#", debut + 2);
                // An authority with nothing after it takes the whole target, which leaves the path
                // empty.
                debut = fin == std::string_view::npos ? cible.size() : fin;
            }
        }
    }
    p.debut = cible.substr(0, debut);
    const auto fin_chemin = cible.find_first_of("?#", debut);
    p.chemin = cible.substr(
        debut, fin_chemin == std::string_view::npos ? std::string_view::npos : fin_chemin - debut);
    p.suite = fin_chemin == std::string_view::npos ? std::string_view() : cible.substr(fin_chemin);
    // When "#" comes first, a later "?" belongs to the fragment and `requete` stays empty.
    if (!p.suite.empty() && p.suite.front() == '?')
        p.requete =
            p.suite.substr(1, p.suite.find('#') == std::string_view::npos ? std::string_view::npos
                                                                          : p.suite.find('#') - 1);
    return p;
}

// Quotes are replaced too, so the result fits inside a quoted attribute as well as in text.
std::string echapper_html(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (char c : texte) {
        switch (c) {
            case '&':
                sortie += "&amp;";
                break;
            case '<':
                sortie += "&lt;";
                break;
            case '>':
                sortie += "&gt;";
                break;
            case '"':
                sortie += "&quot;";
                break;
            case '\'':
                sortie += "&#x27;";
                break;
            default:
                sortie += c;
        }
    }
    return sortie;
}

std::string encoder_lien(std::string_view texte) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string sortie;
    for (char ch : texte) {
        const auto c = static_cast<unsigned char>(ch);
        // "/" stays as a separator. ":" is encoded, so a relative link to "a:b" becomes "a%3Ab"
        // and is not read as a scheme.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            sortie += ch;
        } else {
            sortie += '%';
            sortie += HEX[c >> 4];
            sortie += HEX[c & 15];
        }
    }
    return sortie;
}

std::string page_dossier(std::string_view titre, std::vector<std::string> entrees) {
    // Keys made once, not at every comparison; names equal but for case keep
    // a fixed order.
    std::vector<std::pair<std::u32string, std::string>> tri;
    tri.reserve(entrees.size());
    // std::move is a mere cast here: the key is computed before emplace_back moves the string,
    // whatever the order of the arguments.
    for (auto& nom : entrees) tri.emplace_back(cle_de_tri(nom), std::move(nom));
    // Pairs compare by key, then by the name's own bytes: "A" and "a" share a key, and "A" goes
    // first. Keys compare by code point, so "é" comes after "z".
    std::sort(tri.begin(), tri.end());
    for (std::size_t i = 0; i < tri.size(); ++i) entrees[i] = std::move(tri[i].second);
    std::string t;
    ajouter_utf8_repare(t, titre);
    const auto titre_html = echapper_html(t);
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Contenu de " +
        titre_html + "</title>\n</head>\n<body>\n<h1>Contenu de " + titre_html +
        "</h1>\n<hr>\n<ul>\n";
    for (const auto& nom : entrees) {
        // The label needs valid UTF-8, hence a repaired copy; the link encodes the bytes of the
        // name as they are.
        std::string affiche;
        ajouter_utf8_repare(affiche, nom);
        page +=
            "<li><a href=\"" + encoder_lien(nom) + "\">" + echapper_html(affiche) + "</a></li>\n";
    }
    page += "</ul>\n<hr>\n</body>\n</html>\n";
    return page;
}

}  // namespace kova
