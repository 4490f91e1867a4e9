/*
 * Checks, through tables of inputs and expected results, the functions behind static files: the
 * media type picked from a file name, the request target turned into a path under a root folder,
 * the HTML listing of a folder, and HTTP dates in both directions. The tests share no state and
 * call the functions directly, with no server or socket. Most loops label their case with
 * SCOPED_TRACE, so that a failure names the input that caused it.
 */
#include "http/statique.hpp"

#include "http/page_dossier.hpp"
#include "http/types_media.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "http/dates.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Case does not matter (APP.JS), and only the last extension counts: archive.tar.gz is
// application/gzip. The charset tells index.html and vieux.htm apart, though both are text/html. A
// missing, empty or unknown extension ends at application/octet-stream.
TEST(TypeContenu, TypesPuisTableGeneralePuisOctetStream) {
    const struct {
        const char* nom;
        const char* type;
    } cas[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"APP.JS", "text/javascript; charset=utf-8"},
        {"liste.m3u8", "application/vnd.apple.mpegurl"},
        {"vieux.htm", "text/html"},
        {"archive.tar.gz", "application/gzip"},
        {"segment.ts", "video/mp2t"},
        {"sans_extension", "application/octet-stream"},
        {".cache", "application/octet-stream"},  // a leading dot is no extension
        {"point.", "application/octet-stream"},
        {"x.inconnue", "application/octet-stream"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // The name is the last part of a longer path here: for /www/sous/.cache the dot must still
        // count as a leading one.
        EXPECT_EQ(type_contenu(fs::path("/www/sous") / c.nom), c.type);
    }
}

// The expected paths fix an order: cut at the first ? or #, percent-decode, then split at slashes
// and resolve the dots. So /%2E%2E%2f%2e%2e%2Fx becomes /../../x, whose .. parts stop at the root
// and leave r/x, while the dots in /x?y/../..#z are never looked at. A final slash is kept. Under
// the Windows rules a part with a backslash, or with a colon as its second character, is dropped:
// /C:/x gives r/x, but ab:c stays.
TEST(CheminLocal, RienAuDessusDeLaRacine) {
    const fs::path r = "/srv/www";
    const struct {
        const char* cible;
        fs::path attendu;
        bool windows = false;
    } cas[] = {
        {"/", r / ""},
        {"/../../x", r / "x"},
        {"/%2e%2e/x", r / "x"},
        {"/%2E%2E%2f%2e%2e%2Fx", r / "x"},
        {"/a/./b/../c", r / "a" / "c"},
        {"//a///b", r / "a" / "b"},
        {"/a%2Fb", r / "a" / "b"},
        {"/x?y/../..#z", r / "x"},
        {"/x#y?z", r / "x"},
        {"/dossier/", r / "dossier" / ""},
        {"/a+b%20c", r / "a+b c"},
        {"/caf%C3%A9", r / "café"},
        {"/caf\xe9", r / "café"},  // raw bytes arrive as Latin-1
        {"/%E9t%E9", r / "\xEF\xBF\xBDt\xEF\xBF\xBD"},
        {"/C:/x", r / "x", true},
        {"/%C3%A9:x/y", r / "y", true},  // the second character, not the second byte
        {"/%C3%A9:x/y", r / "é:x" / "y"},
        {"/ab:c", r / "ab:c", true},
        {"/a\\b/c", r / "c", true},
        {"/a\\b/c", r / "a\\b" / "c"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cible);
        // The Windows rules are chosen by an argument, not by the platform, so both sets are
        // tested wherever the tests run.
        const auto p = chemin_local(c.cible, r, c.windows);
        ASSERT_TRUE(p.has_value());
        // Compared as text, because path equality ignores repeated separators and would take a//b
        // for a/b.
        EXPECT_EQ(p->generic_string(), c.attendu.generic_string());
    }
    // A NUL would cut the name short in the system call.
    EXPECT_FALSE(chemin_local("/index.html%00.png", r, false).has_value());
    // Without a resource folder nothing is served, not even from where we run.
    for (const char* cible : {"/", "/x", "/a/b/"})
        EXPECT_FALSE(chemin_local(cible, fs::path(), false).has_value()) << cible;
}

// Each name appears twice under two encodings: percent-encoded in the href and HTML-escaped in the
// text. The slash that ends a folder's entry stays bare in both.
TEST(PageDossier, NomsEchappesLiensEncodesTriSansCasse) {
    const auto page = page_dossier("/s<o>/", {"b", "A&B \"x\".txt", "<script>/", "été"});
    const auto a = page.find("href=\"A%26B%20%22x%22.txt\">A&amp;B &quot;x&quot;.txt</a>");
    const auto b = page.find("href=\"b\">b</a>");
    const auto s = page.find("href=\"%3Cscript%3E/\">&lt;script&gt;/</a>");
    const auto e = page.find("href=\"%C3%A9t%C3%A9\">été</a>");
    // npos is the largest size_t, so a missing link must stop the test here before positions are
    // compared.
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(s, std::string::npos);
    ASSERT_NE(e, std::string::npos);
    EXPECT_TRUE(s < a && a < b);
    // The folder's own name, /s<o>/, must not reach the page unescaped either.
    EXPECT_EQ(page.find("<o>"), std::string::npos);
}

// In the pairs that differ by case, the second letter decides. For Éb and éa, plain byte order
// would put É first (C3 89 before C3 A9); with case ignored the first letters tie and a comes
// before b, so éa leads.
TEST(PageDossier, TriSansCasseHorsAscii) {
    const struct {
        std::vector<std::string> entrees;
        std::vector<std::string> ordre;
    } cas[] = {
        {{"Éb", "éa"}, {"éa", "Éb"}},
        {{"Zb", "éa"}, {"Zb", "éa"}},  // é comes after every ASCII letter
        {{"×b", "÷a"}, {"×b", "÷a"}},  // × and ÷ are no case pair
        {{"Ÿb", "ÿa"}, {"ÿa", "Ÿb"}},
        {{"Āb", "āa"}, {"āa", "Āb"}},
        {{"Ľb", "ľa"}, {"ľa", "Ľb"}},
        {{"Žb", "ža"}, {"ža", "Žb"}},
        {{"İb", "ia"}, {"ia", "İb"}},
        {{"Ωb", "ωa"}, {"ωa", "Ωb"}},
        {{"Άb", "άa"}, {"άa", "Άb"}},
        {{"Яb", "яa"}, {"яa", "Яb"}},
        {{"Ёb", "ёa"}, {"ёa", "Ёb"}},
        {{"é", "É", "e", "E"}, {"E", "e", "É", "é"}},  // equal but for case: bytes decide
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(::testing::PrintToString(c.entrees));
        const auto page = page_dossier("/", c.entrees);
        std::vector<std::string> ordre;
        // Captures the visible text of each link in page order. The names used here need no HTML
        // escaping, so they compare as they are; a further link of this form would land in ordre
        // and fail the case.
        const std::regex lien("\">([^<]*)</a>");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), lien);
             it != std::sregex_iterator(); ++it)
            ordre.push_back((*it)[1]);
        EXPECT_EQ(ordre, c.ordre);
    }
}

TEST(DatesHttp, EcritureEtLecture) {
    const sys_seconds t = sys_days{1994y / 11 / 6} + 8h + 49min + 37s;
    // Fractions of a second are dropped, not rounded: 37.999 s is still written as 37.
    EXPECT_EQ(date_http(t + 999ms), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(date_http(sys_days{2024y / 2 / 29}), "Thu, 29 Feb 2024 00:00:00 GMT");
    // All six must give the same instant. The first three are the forms HTTP defines, with the
    // two-digit year 94 read as 1994 and the asctime day padded by a space; the others vary the
    // zone, the weekday or the case.
    const char* lisibles[] = {
        "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
        "Sun Nov  6 08:49:37 1994",      "06 Nov 1994 08:49:37 +0000",
        "Sun, 06 Nov 1994 08:49:37 UTC", "sun, 06 nov 1994 08:49:37 gmt",
    };
    for (const char* d : lisibles) {
        SCOPED_TRACE(d);
        const auto lu = lire_date_http(d);
        ASSERT_TRUE(lu.has_value());
        EXPECT_EQ(*lu, t);
    }
    // Reading is strict about values: a zone other than GMT, a day the month lacks (31 Nov), hour
    // 24 or text after the date gives no result, not a corrected date.
    const char* illisibles[] = {
        "",
        "hier",
        "Sun, 06 Nov 1994 08:49:37 EST",
        "Sun, 06 Nov 1994 08:49:37 +0100",
        "Sun, 31 Nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 24:00:00 GMT",
        "Sun, 06 Xyz 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 GMT extra",
    };
    for (const char* d : illisibles) {
        SCOPED_TRACE(d);
        EXPECT_FALSE(lire_date_http(d).has_value());
    }
}

}  // namespace
}  // namespace kova
