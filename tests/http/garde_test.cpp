// Who may talk to the service, and where folder redirects send the browser:
// pure functions, one table each.
#include "http/garde.hpp"

#include <gtest/gtest.h>

#include "http/redirection.hpp"

namespace kova {
namespace {

TEST(Garde, HotesLocaux) {
    const struct {
        const char* hote;
        bool local;
    } cas[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:5042", true},
        {"127.255.3.4:80", true},
        {"localhost", true},
        {"LocalHost:5042", true},
        {"localhost.", true},
        {"localhost.:5042", true},
        {"kova.localhost", true},
        {"a.b.localhost:1", true},
        {"[::1]", true},
        {"[::1]:5042", true},
        {"localhost:", true},
        {"", false},
        {"evil.example", false},
        {"evil.example:5042", false},
        {"evillocalhost", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.evil.example", false},
        {"128.0.0.1", false},
        {"0.0.0.0", false},
        {"127.1", false},
        {"127.0.0.01", false},
        {"127.0.0.256", false},
        {"0x7f.0.0.1", false},
        {"127.0.0.1:x", false},
        {"127.0.0.1:5042:1", false},
        {"[::2]", false},
        {"[::1]x", false},
        {"[::ffff:127.0.0.1]", false},
        {"user@127.0.0.1", false},
    };
    for (const auto& c : cas) EXPECT_EQ(hote_local(c.hote), c.local) << "« " << c.hote << " »";
}

TEST(Garde, Requetes) {
    using C = wire::Champs;
    const C hote{{"Host", "127.0.0.1:5042"}};
    const struct {
        const char* nom;
        int majeure, mineure;
        C champs;
        const char* chemin;
        int code;  // 0: let through
    } cas[] = {
        {"hôte local", 1, 1, hote, "/", 0},
        {"nom de champ en minuscules", 1, 1, {{"host", "localhost"}}, "/p", 0},
        {"HTTP/1.1 sans Host", 1, 1, {}, "/", 400},
        {"deux Host", 1, 1, {{"Host", "localhost"}, {"Host", "localhost"}}, "/", 400},
        {"HTTP/1.0 sans Host", 1, 0, {}, "/p", 0},
        {"HTTP/1.0 avec un autre hôte", 1, 0, {{"Host", "evil.example"}}, "/", 403},
        {"autre hôte", 1, 1, {{"Host", "evil.example"}}, "/index.html", 403},
        {"Host vide", 1, 1, {{"Host", ""}}, "/", 403},
        {"relais d'un autre site", 1, 1, {hote[0], {"Sec-Fetch-Site", "cross-site"}}, "/p", 403},
        {"liste d'un site voisin",
         1,
         1,
         {hote[0], {"Sec-Fetch-Site", "same-site"}},
         "/api/playlist",
         403},
        {"casse indifférente", 1, 1, {hote[0], {"sec-fetch-site", "Cross-Site"}}, "/p", 403},
        {"même origine", 1, 1, {hote[0], {"Sec-Fetch-Site", "same-origin"}}, "/p", 0},
        {"saisie directe", 1, 1, {hote[0], {"Sec-Fetch-Site", "none"}}, "/api/playlist", 0},
        {"fichiers pour tout site",
         1,
         1,
         {hote[0], {"Sec-Fetch-Site", "cross-site"}},
         "/index.html",
         0},
        {"chemin voisin du relais", 1, 1, {hote[0], {"Sec-Fetch-Site", "cross-site"}}, "/p/", 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const auto refus = garder(c.majeure, c.mineure, c.champs, c.chemin);
        EXPECT_EQ(refus ? refus->code : 0, c.code);
        if (refus) {
            EXPECT_FALSE(refus->message.empty());
        }
    }
}

// Without Sec-Fetch-Site (older browsers), the Origin, else the Referer,
// tells another site's page apart; what changes something must come from
// the player's own page.
TEST(Garde, OrigineEtMethodesQuiChangentQuelqueChose) {
    const wire::Champs hote = {{"Host", "127.0.0.1:5042"}};
    auto avec = [&](wire::Champs plus) {
        auto c = hote;
        c.insert(c.end(), plus.begin(), plus.end());
        return c;
    };
    const struct {
        const char* nom;
        const char* methode;
        wire::Champs champs;
        const char* chemin;
        int code;
    } cas[] = {
        {"origine propre", "GET", avec({{"Origin", "http://127.0.0.1:5042"}}), "/p", 0},
        {"origine propre par son nom", "GET", avec({{"Origin", "http://localhost:5042"}}), "/api/guide", 0},
        {"origine étrangère", "GET", avec({{"Origin", "https://evil.example"}}), "/p", 403},
        {"autre port local", "GET", avec({{"Origin", "http://127.0.0.1:3000"}}), "/api/playlist", 403},
        {"origine opaque", "GET", avec({{"Origin", "null"}}), "/p", 403},
        {"référent propre", "GET", avec({{"Referer", "http://127.0.0.1:5042/index.html?x"}}), "/p", 0},
        {"référent étranger", "GET", avec({{"Referer", "http://evil.example/page"}}), "/p", 403},
        {"l'origine passe avant le référent", "GET",
         avec({{"Origin", "http://127.0.0.1:5042"}, {"Referer", "http://evil.example/"}}), "/p", 0},
        {"fichiers pour toute origine", "GET", avec({{"Origin", "https://evil.example"}}), "/app.js", 0},
        {"POST sans rien", "POST", hote, "/api/enregistrements", 403},
        {"POST de la page", "POST", avec({{"Sec-Fetch-Site", "same-origin"}}), "/api/enregistrements", 0},
        {"POST saisi", "DELETE", avec({{"Sec-Fetch-Site", "none"}}), "/api/enregistrements/3", 0},
        {"POST avec l'origine propre", "POST", avec({{"Origin", "http://127.0.0.1:5042"}}), "/api/x", 0},
        {"POST d'un référent propre seul", "POST", avec({{"Referer", "http://127.0.0.1:5042/"}}), "/api/x", 403},
        {"POST hors des routes", "POST", hote, "/", 0},  // refused later as an unknown method
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const auto refus = garder(1, 1, c.champs, c.chemin, c.methode, 5042);
        EXPECT_EQ(refus ? refus->code : 0, c.code);
    }
}

TEST(Redirection, LocationDepuisLeCheminNormalise) {
    const struct {
        const char* cible;
        const char* location;
    } cas[] = {
        {"/sub", "/sub/"},
        {"/sub?x=1#f", "/sub/?x=1#f"},
        {"/sub#f?x", "/sub/#f?x"},
        {"/a/./b/../c", "/a/c/"},
        {"/\\evil.example/../sub", "/sub/"},
        {"/\\evil.example", "/%5Cevil.example/"},
        {"/%5C%5Cevil.example/sub", "/%5C%5Cevil.example/sub/"},
        {"/%2F%2Fevil.example", "/evil.example/"},
        {"/../../sub", "/sub/"},
        {"/d\xe9?q", "/d%C3%A9/?q"},
        {"/d%C3%A9", "/d%C3%A9/"},
        {"/a b", "/a%20b/"},
        {"http://evil.example/sub?q", "/sub/?q"},
        {"/..", "/"},
    };
    for (const auto& c : cas) EXPECT_EQ(location_dossier(c.cible), c.location) << c.cible;
}

}  // namespace
}  // namespace kova
