/*
 * Turns guide text into values the rest of the program can compare: XMLTV times into UTC seconds,
 * a list's first line into addresses, and a file name into a yes or no for a channel's country.
 * Nothing is shared or kept between calls, so their order does not matter. Text that cannot be
 * used gives nullopt, false or an address left out, so one bad entry does not stop the others.
 */
#include "guide/horaire.hpp"

#include <algorithm>

#include "text/blancs.hpp"
#include "text/casse.hpp"

namespace kova::guide {

namespace {

// Zones written by name, with their offset from UTC in minutes.
struct Zone {
    std::string_view nom;
    int minutes;
};
// Offsets are subtracted from the local time: 20:00 EST is 20:00 + 300 min, so 01:00 UTC the next
// day.
constexpr Zone ZONES[] = {
    {"Z", 0},      {"UTC", 0},    {"GMT", 0},    {"WET", 0},    {"BST", 60},   {"CET", 60},
    {"WEST", 60},  {"CEST", 120}, {"EET", 120},  {"EEST", 180}, {"EST", -300}, {"EDT", -240},
    {"CST", -360}, {"CDT", -300}, {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420},
};

bool chiffre(char c) noexcept {
    return c >= '0' && c <= '9';
}

// n digits at p as a number; -1 when they are not all digits.
int nombre(std::string_view s, std::size_t p, std::size_t n) noexcept {
    // No sign is accepted among the digits, so -1 can only mean a failure and callers can test for
    // it.
    if (p + n > s.size()) return -1;
    int v = 0;
    for (std::size_t i = p; i < p + n; ++i) {
        if (!chiffre(s[i])) return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
std::int64_t jours_depuis_1970(int a, int m, int j) noexcept {
    // January and February count as months of the year before, which puts the leap day at the
    // year's end. For 1970-01-01: year 1969, era 4, year 369 of it, day 306, and 584388 + 135080 -
    // 719468 = 0.
    a -= m <= 2;
    const std::int64_t ere = (a >= 0 ? a : a - 399) / 400;
    const int annee_ere = a - int(ere * 400);
    const int jour_annee = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + j - 1;
    const int jour_ere = annee_ere * 365 + annee_ere / 4 - annee_ere / 100 + jour_annee;
    return ere * 146097 + jour_ere - 719468;
}

int jours_du_mois(int a, int m) noexcept {
    static constexpr int jours[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bissextile = (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
    return m == 2 && bissextile ? 29 : jours[m - 1];
}

}  // namespace

std::optional<std::int64_t> lire_horaire_xmltv(std::string_view t) noexcept {
    t = rogner_blancs(t);
    std::size_t chiffres = 0;
    while (chiffres < t.size() && chiffre(t[chiffres])) ++chiffres;
    // Only whole fields pass; a date alone is read as midnight, and 12 digits leave the seconds at
    // 0.
    if (chiffres != 8 && chiffres != 10 && chiffres != 12 && chiffres != 14) return std::nullopt;
    const int a = nombre(t, 0, 4), m = nombre(t, 4, 2), j = nombre(t, 6, 2);
    const int h = chiffres >= 10 ? nombre(t, 8, 2) : 0;
    const int mi = chiffres >= 12 ? nombre(t, 10, 2) : 0;
    const int s = chiffres >= 14 ? nombre(t, 12, 2) : 0;
    // The month must be checked before jours_du_mois, which indexes its table with it. Second 60,
    // a leap second, is let through and counts as the next minute's first.
    if (a < 1970 || m < 1 || m > 12 || j < 1 || j > jours_du_mois(a, m) || h > 23 || mi > 59 ||
        s > 60)
        return std::nullopt;
    std::int64_t secondes = jours_depuis_1970(a, m, j) * 86400 + h * 3600 + mi * 60 + s;

    auto reste = rogner_blancs(t.substr(chiffres));
    if (reste.empty()) return secondes;
    if (reste[0] != '+' && reste[0] != '-') {
        for (const auto& z : ZONES)
            if (egal_sans_casse(reste, z.nom)) return secondes - z.minutes * 60;
        return std::nullopt;
    }
    const int signe = reste[0] == '-' ? -1 : 1;
    int oh, om = 0;
    if (reste.size() == 3) {
        oh = nombre(reste, 1, 2);
    } else if (reste.size() == 5) {
        oh = nombre(reste, 1, 2);
        om = nombre(reste, 3, 2);
    } else if (reste.size() == 6 && reste[3] == ':') {
        oh = nombre(reste, 1, 2);
        om = nombre(reste, 4, 2);
    } else {
        return std::nullopt;
    }
    // This also catches the -1 of nombre, as in "+0x00". With "+0100", 00:30 becomes 23:30 UTC the
    // day before.
    if (oh < 0 || om < 0 || oh > 14 || om > 59) return std::nullopt;
    // Local time = UTC + offset.
    return secondes - signe * (oh * 3600 + om * 60);
}

bool adresse_guide_acceptable(std::string_view adresse) noexcept {
    if (adresse.size() > 2048) return false;
    const bool http = adresse.size() > 7 && egal_sans_casse(adresse.substr(0, 7), "http://");
    const bool https = adresse.size() > 8 && egal_sans_casse(adresse.substr(0, 8), "https://");
    if (!http && !https) return false;
    // Compared as unsigned, since bytes above 0x7f could be negative as char and be refused as
    // control characters.
    return std::none_of(adresse.begin(), adresse.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

std::vector<std::string> sources_guide(std::string_view entete) {
    std::vector<std::string> sources;
    const auto fin_ligne = entete.find_first_of("\r\n");
    entete = entete.substr(0, fin_ligne);
    // Attribute names are matched as whole words, any case, value in quotes.
    const std::string ligne = minuscules_ascii(entete);
    for (const std::string_view nom : {"x-tvg-url=\"", "url-tvg=\""}) {
        std::size_t p = 0;
        while ((p = ligne.find(nom, p)) != std::string::npos) {
            if (p > 0 && !est_blanc_ascii(static_cast<unsigned char>(ligne[p - 1]))) {
                p += nom.size();
                continue;
            }
            // Positions found in the lower-cased copy are used on the original, so both must keep
            // the same length; the address keeps its case.
            const auto debut = p + nom.size();
            const auto fin = entete.find('"', debut);
            // With no closing quote left, no later attribute can be complete either.
            if (fin == std::string_view::npos) break;
            auto valeur = entete.substr(debut, fin - debut);
            while (!valeur.empty()) {
                const auto virgule = valeur.find(',');
                const auto piece = rogner_blancs(valeur.substr(0, virgule));
                valeur = virgule == std::string_view::npos ? std::string_view()
                                                           : valeur.substr(virgule + 1);
                if (adresse_guide_acceptable(piece) &&
                    std::find(sources.begin(), sources.end(), piece) == sources.end())
                    sources.emplace_back(piece);
            }
            // Resumes on the closing quote, so an attribute glued to it has no blank before it and
            // is skipped.
            p = fin;
        }
    }
    return sources;
}

bool fichier_du_pays(std::string_view adresse, std::string_view id) {
    const auto point = id.rfind('.');
    if (point == std::string_view::npos || point + 1 >= id.size()) return false;
    auto pays = id.substr(point + 1);
    // "France2.fr@SD": a variant mark after the country.
    pays = pays.substr(0, pays.find('@'));
    // An empty country would equal the empty words that "a__b" or an all-digit word leaves below.
    if (pays.empty()) return false;

    // The query goes first, or a slash inside it would be taken for the start of the file name.
    auto nom = adresse.substr(0, adresse.find_first_of("?#"));
    nom = nom.substr(nom.rfind('/') + 1);
    while (!nom.empty()) {
        const auto fin = nom.find_first_of("_-.");
        auto mot = nom.substr(0, fin);
        nom = fin == std::string_view::npos ? std::string_view() : nom.substr(fin + 1);
        while (!mot.empty() && chiffre(mot.back())) mot.remove_suffix(1);
        if (egal_sans_casse(mot, pays)) return true;
    }
    return false;
}

}  // namespace kova::guide
