// The channel checks' routes: who may start and stop them, what their bodies
// must hold, and a whole exchange as the player has it.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "channels/verification.hpp"
#include "http/route_essai.hpp"
#include "http/route_verification.hpp"
#include "support/client.hpp"
#include "support/pairs.hpp"

namespace kova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checks the two body parsers without a server. Each returns a variant holding either the parsed
// value or the refusal text, and the tables pin the beginning of each refusal.
TEST(RouteVerification, CorpsRefuses) {
    // An accepted body gives "", which begins with none of the expected refusals, so a body
    // wrongly let through fails its row.
    auto refus_lot = [](std::string_view corps) {
        auto r = lire_lot(corps);
        return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "";
    };
    // A missing list and one of the wrong type share the refusal "chaines manquant". The raw byte
    // FF is not valid UTF-8, so that body fails as JSON before its list is looked at.
    const struct {
        std::string corps, debut_refus;
    } lots[] = {
        {"", "corps JSON invalide"},
        {"[1]", "un objet JSON est attendu"},
        {"{}", "chaines manquant"},
        {"{\"chaines\":\"a\"}", "chaines manquant"},
        {"{\"chaines\":[1]}", "chaque chaîne est donnée par son adresse"},
        {"{\"chaines\":[\"" + std::string(8193, 'a') + "\"]}", "adresse de chaîne trop longue"},
        {"{\"chaines\":[],\"source\":3}", "source doit être un texte"},
        {"{\"chaines\":[],\"source\":\"" + std::string(201, 's') + "\"}", "source trop long"},
        {"{\"chaines\":[],\"nom\":[]}", "nom doit être un texte"},
        {"{\"chaines\":[],\"nom\":\"a\\nINFO faux\"}",
         "nom ne peut pas contenir de caractère de contrôle"},
        {"{\"chaines\":[],\"forcer\":\"oui\"}", "forcer doit valoir true ou false"},
        {"{\"chaines\":[\"\xff\"]}", "corps JSON invalide"},
    };
    for (const auto& c : lots) {
        // Cut to 60 bytes, or the 8193-letter address would flood the trace.
        SCOPED_TRACE(c.corps.substr(0, 60));
        // rfind from position 0 can match only at the very beginning, so this is a prefix test: 0
        // on a match, npos otherwise.
        EXPECT_EQ(refus_lot(c.corps).rfind(c.debut_refus, 0), 0u) << refus_lot(c.corps);
    }
    std::string trop = "{\"chaines\":[";
    // With <= the loop writes one address more than the limit: 100001 empty ones for a bound of
    // 100000. The message spells that number out, so changing the constant breaks the next check.
    for (std::size_t i = 0; i <= CHAINES_MAX_VERIFICATION; ++i) trop += i ? ",\"\"" : "\"\"";
    EXPECT_EQ(refus_lot(trop + "]}").rfind("trop de chaînes : au plus 100000", 0), 0u);
    // What the parser lets through: a repeated address and an empty one stay in the list, in
    // order, and the unknown key x is ignored. std::get throws if the body was refused.
    const auto lot = std::get<verification::Lot>(lire_lot(
        R"({"source":"l1","nom":"Mes listes · Sport","chaines":["http://a/1","http://a/1",""],"forcer":true,"x":1})"));
    EXPECT_EQ(lot.source, "l1");
    EXPECT_EQ(lot.nom, "Mes listes · Sport");
    EXPECT_EQ(lot.urls, (std::vector<std::string>{"http://a/1", "http://a/1", ""}));
    EXPECT_TRUE(lot.forcer);

    auto refus_lecture = [](std::string_view corps) {
        auto r = lire_lecture(corps);
        return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "";
    };
    // A channel out of service needs a known raison, and a missing one gets the same refusal as an
    // unknown one; a channel in service must have none. "géobloquée" appears in the progress
    // summary, yet a played channel cannot report it.
    const struct {
        const char* corps;
        const char* debut_refus;
    } lectures[] = {
        {R"({"etat":"en service"})", "url manquante"},
        {R"({"url":"http://a","etat":"géobloquée"})", "etat doit valoir"},
        {R"({"url":"http://a","etat":"hors service"})", "raison inconnue"},
        {R"({"url":"http://a","etat":"hors service","raison":"panne"})", "raison inconnue"},
        {R"({"url":"http://a","etat":"en service","raison":"introuvable"})",
         "une chaîne en service"},
        {R"({"url":"http://a","etat":"en service","resolution":"grande"})", "resolution invalide"},
    };
    for (const auto& c : lectures) {
        SCOPED_TRACE(c.corps);
        EXPECT_EQ(refus_lecture(c.corps).rfind(c.debut_refus, 0), 0u) << refus_lecture(c.corps);
    }
    // The raw string needs its j delimiter: the detail ends in (404) followed by a quote, which
    // would close a plain R"( literal early. No resolution is sent, so the verdict's last field
    // stays empty.
    const auto [url, verdict] = std::get<0>(lire_lecture(
        R"j({"url":"http://a/b.m3u8","etat":"hors service","raison":"introuvable","detail":"liste refusée (404)"})j"));
    EXPECT_EQ(url, "http://a/b.m3u8");
    EXPECT_EQ(verdict,
              (verification::Verdict{"hors service", "introuvable", "liste refusée (404)", ""}));
}

class RouteVerificationTest : public essai::RouteTest {
  protected:
    // Leaving early keeps services.verification unset, the case in which the routes answer 503.
    void completer(Services& services) override {
        if (!avec_service_) return;
        verification::Reglages r;
        r.base = dossier_ / "verifications.sqlite";
        // Longer than any test takes: a silent channel keeps its check
        // running until the test stops it (or its origin goes).
        r.delai = 60s;
        r.intervalle_hote = 100ms;
        services.verification = std::make_shared<verification::Verificateur>(std::move(r));
    }
    // The flag must change before the restart, since completer reads it while the new server's
    // services are put together.
    void sans_service() {
        avec_service_ = false;
        arreter();
        demarrer();
    }


    bool avec_service_ = true;
};

// Starting a check takes a sign that the request comes from the player's own page or straight from
// the user: an Origin with http, a loopback name and this very port, or Sec-Fetch-Site at none or
// same-origin. With neither header it is refused.
TEST_F(RouteVerificationTest, SeulLeLecteurEcrit) {
    const std::string lot = R"({"source":"x","chaines":[]})";
    const auto port = std::to_string(serveur_->port());
    const struct {
        std::string entete;
        const char* statut;
    } cas[] = {
        {"", "HTTP/1.1 403 Accès refusé"},
        {"Sec-Fetch-Site: cross-site", "HTTP/1.1 403 Accès refusé"},
        {"Sec-Fetch-Site: same-site", "HTTP/1.1 403 Accès refusé"},
        {"Origin: http://evil.example", "HTTP/1.1 403 Accès refusé"},
        {"Origin: null", "HTTP/1.1 403 Accès refusé"},
        {"Origin: http://127.0.0.1:" + std::to_string(serveur_->port() + 1),
         "HTTP/1.1 403 Accès refusé"},
        {"Origin: https://127.0.0.1:" + port, "HTTP/1.1 403 Accès refusé"},
        {"Origin: http://localhost:" + port, "HTTP/1.1 202 Accepted"},
        {"Origin: http://127.0.0.1:" + port, "HTTP/1.1 202 Accepted"},
        {"Sec-Fetch-Site: none", "HTTP/1.1 202 Accepted"},
        {"Sec-Fetch-Site: same-origin", "HTTP/1.1 202 Accepted"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.entete);
        // The four accepted starts follow one another, so each empty batch must be over before the
        // next arrives, which would otherwise get 409.
        EXPECT_EQ(statut(envoyer_corps("POST", "/api/verification/demarrer", lot, c.entete)), c.statut);
    }
    // Progress can be read without any such header, as the whole exchange below does, but not by a
    // page of another site.
    EXPECT_EQ(statut(curl("/api/verification/progression", "-H 'Sec-Fetch-Site: cross-site'")),
              "HTTP/1.1 403 Accès refusé");
    // The empty fourth argument matters: calls that leave it out are accepted in this file, so its
    // default carries a header that passes.
    EXPECT_EQ(statut(envoyer_corps("POST", "/api/verification/arreter", "", "")), "HTTP/1.1 403 Accès refusé");
    // The 403 comes before the body is judged, since {} would be refused for its missing url.
    EXPECT_EQ(statut(envoyer_corps("POST", "/api/verification/lecture", "{}", "Origin: http://evil.example")),
              "HTTP/1.1 403 Accès refusé");
    // A list past what the route takes is dropped unread; a played channel's
    // report has the connection's usual limit.
    auto r = envoyer_corps("POST", "/api/verification/demarrer",
                    R"({"chaines":[")" + std::string(16 << 20, 'a') + R"("]})");
    // The letters alone make 16 MiB, and the JSON around them takes the body past the limit.
    EXPECT_EQ(statut(r), "HTTP/1.1 413 Content Too Large");
    EXPECT_EQ(corps(r), "liste de chaînes trop longue (au plus 16 Mio)");
    // This body is well-formed JSON, so its length alone causes the refusal, which is worded as a
    // parsing failure.
    r = envoyer_corps("POST", "/api/verification/lecture", R"({"url":")" + std::string(20000, 'a') + R"("})");
    EXPECT_EQ(corps(r), "corps JSON invalide");
    EXPECT_EQ(statut(envoyer_corps("POST", "/api/autre", "{}")),
              "HTTP/1.1 501 Méthode non prise en charge (POST)");
}

TEST_F(RouteVerificationTest, SansServiceEnFrancais) {
    sans_service();
    // The body sent is a valid empty batch, so the 503 can come only from the absent service.
    for (const auto& r : {curl("/api/verification/progression"),
                          envoyer_corps("POST", "/api/verification/demarrer", R"({"chaines":[]})")}) {
        EXPECT_EQ(statut(r), "HTTP/1.1 503 Service Unavailable");
        EXPECT_EQ(corps(r), "vérification des chaînes indisponible");
    }
}

TEST_F(RouteVerificationTest, UneVerificationCommeLeLecteur) {
    // A channel whose server never answers keeps the check running; the
    // origin's end, with the test's, ends its probe.
    essai::Origine muette({{"/muet", {essai::pause("120")}}});
    // Four entries, three distinct addresses: the rtmp one comes twice, to show how duplicates are
    // counted.
    const auto lot =
        R"({"source":"publique","nom":"Liste publique","chaines":["rtmp://h/x","[NO PUBLIC STREAM]",")" +
        muette.base() + R"(/muet","rtmp://h/x"]})";
    auto r = envoyer_corps("POST", "/api/verification/demarrer", lot);
    EXPECT_EQ(statut(r), "HTTP/1.1 202 Accepted");
    EXPECT_NE(r.find("Content-Type: application/json; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(r.find("Cache-Control: no-store\r\n"), std::string::npos);
    EXPECT_NE(
        corps(r).find(R"("etat":"en cours","source":"publique","nom":"Liste publique","total":4,)"),
        std::string::npos)
        << r;
    // The refusal names the batch that is running, not the one being sent.
    r = envoyer_corps("POST", "/api/verification/demarrer", R"({"source":"Autre","chaines":[]})");
    EXPECT_EQ(statut(r), "HTTP/1.1 409 Conflict");
    EXPECT_EQ(corps(r),
              "une vérification est déjà en cours (« Liste publique ») : arrêtez-la d'abord");

    // The two pages without a stream are judged at once.
    for (int i = 0; i < 600 && corps(r).find("\"verifiees\":3") == std::string::npos; ++i) {
        // At most 600 turns of 50 ms, so 30 s. At first r holds the 409 text, so the loop asks at
        // least once.
        std::this_thread::sleep_for(50ms);
        r = curl("/api/verification/progression");
    }
    // The duplicate counts in total and in verifiees: 2 rtmp + 1 without a stream = 3 of 4. The
    // text stops at debut, whose value changes from run to run.
    EXPECT_TRUE(corps(r).starts_with(
        R"({"etat":"en cours","source":"publique","nom":"Liste publique","total":4,"verifiees":3,"resume":{"en service":0,"hors service":0,"géobloquée":0,"page web":0,"non vérifiable":3},"debut":)"))
        << r;
    // Three entries are judged but the revision is 2: it moves once for each distinct address
    // stored.
    EXPECT_TRUE(corps(r).ends_with(R"(,"revision":2,"fin":null})")) << r;
    r = envoyer_corps("POST", "/api/verification/arreter", "");
    EXPECT_EQ(statut(r), "HTTP/1.1 200 OK");
    EXPECT_NE(corps(r).find(R"("etat":"arrêtée")"), std::string::npos) << r;

    r = curl("/api/verification/resultats?depuis=0");
    EXPECT_EQ(statut(r), "HTTP/1.1 200 OK");
    const auto c = corps(r);
    // Two workers wrote them, in either order.
    EXPECT_TRUE(c.starts_with(R"({"revision":2,"suite":false,"chaines":[{"url":")")) << c;
    EXPECT_NE(c.find(R"({"url":"rtmp://h/x","etat":"non vérifiable","quand":)"), std::string::npos)
        << c;
    EXPECT_NE(c.find(R"("detail":"flux rtmp : un navigateur ne le lit pas"})"), std::string::npos)
        << c;
    EXPECT_NE(c.find(R"({"url":"[NO PUBLIC STREAM]","etat":"non vérifiable","quand":)"),
              std::string::npos)
        << c;
    // The stop interrupted this channel's probe, and an unfinished probe leaves no result.
    EXPECT_EQ(c.find("muet"), std::string::npos) << c;

    // A channel the player played, then asked for since the last revision.
    r = envoyer_corps("POST", "/api/verification/lecture",
               R"({"url":")" + muette.base() + R"(/muet","etat":"en service","resolution":"720p"})",
               "Origin: http://127.0.0.1:" + std::to_string(serveur_->port()));
    // A played channel is recorded even with no check running, and takes the next revision, 2 + 1
    // = 3.
    EXPECT_EQ(corps(r), R"({"revision":3})") << r;
    // depuis excludes its own revision: 2 brings what came at 3, and 3 brings an empty list.
    r = curl("/api/verification/resultats?depuis=2");
    EXPECT_TRUE(corps(r).starts_with(R"({"revision":3,"suite":false,"chaines":[{"url":")" +
                                     muette.base() + R"(/muet","etat":"en service","quand":)"))
        << r;
    EXPECT_NE(corps(r).find(R"("resolution":"720p"})"), std::string::npos) << r;
    r = curl("/api/verification/resultats?depuis=3");
    EXPECT_EQ(corps(r), R"({"revision":3,"suite":false,"chaines":[]})");

    for (const char* q : {"depuis=-1", "depuis=abc", "depuis=1e3"}) {
        SCOPED_TRACE(q);
        r = curl(std::string("/api/verification/resultats?") + q);
        EXPECT_EQ(statut(r), "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(corps(r), "paramètre depuis invalide : un numéro de révision est attendu");
    }
    // The url is present, so the unknown state is what gets refused.
    r = envoyer_corps("POST", "/api/verification/lecture", R"({"url":"x","etat":"perdue"})");
    EXPECT_EQ(statut(r), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(corps(r), "etat doit valoir « en service » ou « hors service »");
}

}  // namespace
}  // namespace kova
