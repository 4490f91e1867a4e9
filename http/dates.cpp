/*
 * Writes and reads HTTP dates without the locale or the local time zone. Reading cuts the text
 * into words, drops a leading weekday, then picks one of three layouts from the first word left: a
 * month name, a word with a dash, or a day number. Each layout reads its fields with the same
 * small parsers, which give nothing on a bad field, and assembler makes the final check against
 * the calendar.
 */
#include "http/dates.hpp"

#include <array>
#include <cstdio>
#include <vector>

#include "wire/champs.hpp"

namespace kova {

namespace {

// Sunday comes first because weekday::c_encoding() counts from 0 for Sunday. The views cover whole
// literals, so their data() ends with a NUL, as snprintf's %s needs.
constexpr std::array<std::string_view, 7> JOURS = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> MOIS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Digits alone pass: a sign or a space gives nothing. The callers' `max` of 4 at most keeps `n`
// far from overflow.
std::optional<int> nombre(std::string_view s, std::size_t min, std::size_t max) {
    if (s.size() < min || s.size() > max) return std::nullopt;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::optional<unsigned> mois(std::string_view s) {
    for (std::size_t i = 0; i < MOIS.size(); ++i)
        if (egal_sans_casse(s, MOIS[i])) return unsigned(i + 1);
    return std::nullopt;
}

bool est_jour(std::string_view s) {
    static constexpr std::array<std::string_view, 7> LONGS = {
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    for (std::size_t i = 0; i < 7; ++i)
        if (egal_sans_casse(s, JOURS[i]) || egal_sans_casse(s, LONGS[i])) return true;
    return false;
}

bool zone_utc(std::string_view z) {
    for (std::string_view ok : {"GMT", "UT", "UTC", "Z", "+0000", "-0000"})
        if (egal_sans_casse(z, ok)) return true;
    return false;
}

// Runs of spaces and tabs count as one separator, so no word is empty and the two spaces of "Nov
// 6" do no harm. The views point into `s`.
std::vector<std::string_view> mots(std::string_view s) {
    std::vector<std::string_view> sortie;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        const auto debut = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > debut) sortie.push_back(s.substr(debut, i - debut));
    }
    return sortie;
}

struct Heure {
    int h, m, s;
};

std::optional<Heure> heure(std::string_view t) {
    const auto p1 = t.find(':');
    if (p1 == std::string_view::npos) return std::nullopt;
    const auto p2 = t.find(':', p1 + 1);
    const auto h = nombre(t.substr(0, p1), 1, 2);
    // Without a second colon the length is npos, which takes the rest: "08:49" reads as 8 h 49 min
    // and 0 s.
    const auto m = nombre(t.substr(p1 + 1, p2 == std::string_view::npos ? p2 : p2 - p1 - 1), 2, 2);
    const auto s =
        p2 == std::string_view::npos ? std::optional<int>(0) : nombre(t.substr(p2 + 1), 2, 2);
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
    return Heure{*h, *m, *s};
}

std::optional<int> annee(std::string_view s) {
    auto a = nombre(s, 2, 4);
    if (!a || s.size() == 3) return std::nullopt;
    // Two digits up to 68 fall in the 2000s, the others in the 1900s: "68" gives 2068, "69" gives
    // 1969 and "94" gives 1994.
    if (s.size() == 2) *a += *a > 68 ? 1900 : 2000;
    return a;
}

std::optional<std::chrono::sys_seconds> assembler(int a, unsigned m, int j, Heure h) {
    using namespace std::chrono;
    if (j < 1) return std::nullopt;
    const year_month_day ymd{year{a}, month{m}, day{unsigned(j)}};
    // Refuses days that the month lacks, such as 31 Apr, or 29 Feb outside a leap year.
    if (!ymd.ok()) return std::nullopt;
    return sys_days{ymd} + hours{h.h} + minutes{h.m} + seconds{h.s};
}

}  // namespace

std::string date_http(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    // floor rounds towards the past even before 1970, so the time of day `s - jours` is never
    // negative.
    const auto s = floor<seconds>(instant);
    const auto jours = floor<days>(s);
    const year_month_day ymd{jours};
    const hh_mm_ss hms{s - jours};
    // A date with a four-digit year takes 29 characters and the final NUL.
    char tampon[40];
    std::snprintf(tampon, sizeof tampon, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  JOURS[weekday{jours}.c_encoding()].data(), unsigned(ymd.day()),
                  MOIS[unsigned(ymd.month()) - 1].data(), int(ymd.year()), int(hms.hours().count()),
                  int(hms.minutes().count()), int(hms.seconds().count()));
    return tampon;
}

std::optional<std::chrono::sys_seconds> lire_date_http(std::string_view texte) {
    auto m = mots(texte);
    if (m.empty()) return std::nullopt;
    // Optional weekday, with or without its comma; it is not checked
    // against the date.
    auto premier = m.front();
    // back() is valid because mots gives no empty word.
    if (premier.back() == ',') premier.remove_suffix(1);
    if (est_jour(premier)) m.erase(m.begin());
    if (m.empty()) return std::nullopt;

    // asctime: "Nov  6 08:49:37 1994", never with a zone.
    if (auto mo = mois(m[0]); mo && m.size() == 4) {
        // The year must have four digits here: the two-digit rule of annee does not apply to this
        // form.
        const auto j = nombre(m[1], 1, 2);
        const auto h = heure(m[2]);
        const auto a = nombre(m[3], 4, 4);
        if (!j || !h || !a) return std::nullopt;
        return assembler(*a, *mo, *j, *h);
    }
    // RFC 850: "06-Nov-94 08:49:37 GMT".
    if (m[0].find('-') != std::string_view::npos) {
        // For "06-Nov-94", t1 is 2 and t2 is 6, which cuts out "06", "Nov" and "94". The time is
        // then the second word, and a zone may follow as the third.
        const auto t1 = m[0].find('-');
        const auto t2 = m[0].find('-', t1 + 1);
        if (t2 == std::string_view::npos || m.size() < 2 || m.size() > 3) return std::nullopt;
        if (m.size() == 3 && !zone_utc(m[2])) return std::nullopt;
        const auto j = nombre(m[0].substr(0, t1), 1, 2);
        const auto mo = mois(m[0].substr(t1 + 1, t2 - t1 - 1));
        const auto a = annee(m[0].substr(t2 + 1));
        const auto h = heure(m[1]);
        if (!j || !mo || !a || !h) return std::nullopt;
        return assembler(*a, *mo, *j, *h);
    }
    // IMF-fixdate and RFC 5322: "06 Nov 1994 08:49:37 GMT".
    if (m.size() < 4 || m.size() > 5) return std::nullopt;
    // "Sun, 06 Nov 1994 08:49:37 GMT" has lost its weekday by now and counts five words; four mean
    // that no zone was given, which is read as UTC.
    if (m.size() == 5 && !zone_utc(m[4])) return std::nullopt;
    const auto j = nombre(m[0], 1, 2);
    const auto mo = mois(m[1]);
    const auto a = annee(m[2]);
    const auto h = heure(m[3]);
    if (!j || !mo || !a || !h) return std::nullopt;
    return assembler(*a, *mo, *j, *h);
}

}  // namespace kova
