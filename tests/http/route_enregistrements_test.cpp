// The recordings' routes: who may plan and delete, what a request must
// hold, and a whole exchange as the player has it, down to ranges of the file.
#include <gtest/gtest.h>

#include <fstream>

#include "enregistreur/enregistreur.hpp"
#include "http/route_enregistrements.hpp"
#include "http/route_essai.hpp"
#include "support/client.hpp"
#include "support/pairs.hpp"

namespace kova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Unix time in whole seconds. The tests add 600 or 3600 to it, so that the end they ask for still
// lies ahead when the server compares it with its own clock.
std::int64_t secondes() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(RouteEnregistrements, Plages) {
    struct Cas {
        const char* valeur;
        std::uint64_t taille;
        int genre;  // 0: ignored, 1: a range, 2: refused
        std::uint64_t debut, fin;
    };
    // A range that reads well but selects nothing is refused: "bytes=100-" of 100 bytes starts
    // just past the last offset, 99. Text that does not parse as one ascending range is ignored
    // instead. An end past the file is cut to its last byte, and "-5" counts from the end, giving
    // 95 to 99. Rows of genre 0 and 2 leave the bounds at 0, which are not compared.
    const Cas cas[] = {
        {"bytes=0-", 100, 1, 0, 99},       {"bytes=10-19", 100, 1, 10, 19},
        {"bytes=90-500", 100, 1, 90, 99},  {"bytes=-5", 100, 1, 95, 99},
        {"bytes=-500", 100, 1, 0, 99},     {"bytes=100-", 100, 2, 0, 0},
        {"bytes=-0", 100, 2, 0, 0},        {"bytes=0-", 0, 2, 0, 0},
        {"bytes=5-1", 100, 0, 0, 0},       {"bytes=1-2,4-5", 100, 0, 0, 0},
        {"octets=1-2", 100, 0, 0, 0},      {"bytes=x-", 100, 0, 0, 0},
        {"bytes=+1-2", 100, 0, 0, 0},      {"bytes=1", 100, 0, 0, 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.valeur);
        const auto p = lire_plage(c.valeur, c.taille);
        // The genre is the position of the alternative in the variant, so reordering its types
        // breaks this table. A mismatch ends the test here, before std::get could throw on the
        // wrong alternative.
        ASSERT_EQ(int(p.index()), c.genre);
        if (c.genre == 1) {
            EXPECT_EQ(std::get<PlageOctets>(p).debut, c.debut);
            EXPECT_EQ(std::get<PlageOctets>(p).fin, c.fin);
        }
    }
}

TEST(RouteEnregistrements, CorpsRefuses) {
    // The type of an optional field is checked as soon as the field is present, as the rows for
    // "debut" and "nom" show. A number with a fraction is no whole number either: 1.5 is refused
    // just like "demain".
    const struct {
        const char* corps;
        const char* refus;
    } cas[] = {
        {"", "corps JSON invalide"},
        {"[]", "un objet JSON est attendu"},
        {R"({"fin":5})", "adresse manquant"},
        {R"({"adresse":3,"fin":5})", "adresse doit être un texte"},
        {R"({"adresse":"http://a/b"})", "fin manquante"},
        {R"({"adresse":"http://a/b","fin":"demain"})", "fin doit être un nombre entier"},
        {R"({"adresse":"http://a/b","fin":1.5})", "fin doit être un nombre entier"},
        {R"({"adresse":"http://a/b","fin":5,"debut":[]})", "debut doit être un nombre entier"},
        {R"({"adresse":"http://a/b","fin":5,"nom":{}})", "nom doit être un texte"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.corps);
        const auto r = lire_demande_enregistrement(c.corps);
        ASSERT_TRUE(std::holds_alternative<std::string>(r));
        // With 0 as its start, rfind tries only the first position, so this is a prefix test: it
        // gives 0 when the message begins with the expected text, npos otherwise. The message may
        // say more after it.
        EXPECT_EQ(std::get<std::string>(r).rfind(c.refus, 0), 0u) << std::get<std::string>(r);
    }
    // A refusal here would make std::get throw and fail the test. The end, 200, is long past and
    // is still accepted: the reader checks form only, and the comparison with the present is seen
    // in the answers of the route itself.
    const auto d = std::get<enregistreur::Demande>(lire_demande_enregistrement(
        R"({"adresse":"http://a/b.m3u8","nom":"France 2","titre":"Le journal","debut":100,"fin":200})"));
    EXPECT_EQ(d.adresse, "http://a/b.m3u8");
    EXPECT_EQ(d.nom, "France 2");
    EXPECT_EQ(d.titre, "Le journal");
    EXPECT_EQ(d.debut, 100);
    EXPECT_EQ(d.fin, 200);
}

class RouteEnregistrementsTest : public essai::RouteTest {
  protected:
    // Called by demarrer each time a server is made, so every server gets a new recorder on the
    // same database and folder.
    void completer(Services& services) override {
        if (!avec_service_) return;
        enregistreur::Reglages r;
        r.base = dossier_ / "enregistrements.sqlite";
        r.dossier = dossier_ / "Enregistrements";
        // A fixed free space keeps the answer independent of the machine's disk: 5 << 30 is
        // 5368709120, the "libre" expected in the list below. The 64-bit type is needed, as the
        // product does not fit in a 32-bit int.
        r.espace_libre = [](const fs::path&) { return std::uint64_t(5) << 30; };
        r.pas = 100ms;
        r.reprise = 200ms;
        r.delai = 5s;
        services.enregistreur = std::make_shared<enregistreur::Enregistreur>(std::move(r));
    }
    // SetUp has already started a server with a recorder, so that one is stopped and another made.
    // The flag must change before demarrer, which calls completer, and arreter must come first
    // because assigning to a std::thread that is still joinable ends the program.
    void sans_service() {
        avec_service_ = false;
        arreter();
        demarrer();
    }

    bool avec_service_ = true;
};

TEST_F(RouteEnregistrementsTest, SeulLeLecteurProgrammeEtSupprime) {
    const auto demande = R"({"adresse":"http://127.0.0.1:9/x.m3u8","fin":)" +
                         std::to_string(secondes() + 3600) + "}";
    const auto port = std::to_string(serveur_->port());
    // A request that carries neither header is refused, and so is the right host with another
    // port, since the port is part of an origin. Only the server's own origin and "none" pass
    // here.
    const struct {
        std::string entete;
        const char* statut;
    } cas[] = {
        {"", "HTTP/1.1 403 Accès refusé"},
        {"Sec-Fetch-Site: cross-site", "HTTP/1.1 403 Accès refusé"},
        {"Sec-Fetch-Site: same-site", "HTTP/1.1 403 Accès refusé"},
        {"Origin: http://evil.example", "HTTP/1.1 403 Accès refusé"},
        {"Origin: http://127.0.0.1:" + std::to_string(serveur_->port() + 1),
         "HTTP/1.1 403 Accès refusé"},
        {"Origin: http://127.0.0.1:" + port, "HTTP/1.1 201 Created"},
        {"Sec-Fetch-Site: none", "HTTP/1.1 201 Created"},
    };
    int id = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.entete);
        const bool refus = std::string(c.statut) == "HTTP/1.1 403 Accès refusé";
        EXPECT_EQ(statut(envoyer_corps("POST", "/api/enregistrements", demande, c.entete)), c.statut);
        // Ids are never reused.
        if (!refus) ++id;
        // Until a row is accepted, id is 0 and the target is recording 1, which does not exist:
        // 403 rather than 404 shows that the guard comes before the lookup. The sixth row creates
        // 1 and deletes it, then the seventh must get 2 although the list is empty again.
        EXPECT_EQ(statut(envoyer_corps("DELETE", "/api/enregistrements/" + std::to_string(std::max(id, 1)),
                                 "", c.entete)),
                  refus ? c.statut : "HTTP/1.1 204 No Content");
    }
    EXPECT_EQ(id, 2);
    // Reading is guarded as well. Recording 1 is already deleted by now, so the 403 on its file
    // again comes before any lookup.
    EXPECT_EQ(statut(curl("/api/enregistrements", "-H 'Sec-Fetch-Site: cross-site'")),
              "HTTP/1.1 403 Accès refusé");
    EXPECT_EQ(statut(curl("/enregistrements/1", "-H 'Origin: http://evil.example'")),
              "HTTP/1.1 403 Accès refusé");
    // Every other route keeps to GET and HEAD.
    EXPECT_EQ(statut(envoyer_corps("DELETE", "/p?u=x", "")),
              "HTTP/1.1 501 Méthode non prise en charge (DELETE)");
    EXPECT_EQ(statut(envoyer_corps("DELETE", "/api/enregistrements", "")),
              "HTTP/1.1 501 Méthode non prise en charge (DELETE)");
}

TEST_F(RouteEnregistrementsTest, RefusEnFrancais) {
    const auto plus_tard = std::to_string(secondes() + 3600);
    // The long body is 17014 bytes, over the 16384 allowed, and it also lacks "fin": the 413 shows
    // that size is judged before content. Likewise "-1" is refused as a number with 400, while 99
    // is well formed and merely unknown, hence 404.
    const struct {
        std::string methode, cible, corps;
        const char *statut, *texte;
    } cas[] = {
        {"POST", "/api/enregistrements", "{", "HTTP/1.1 400 Bad Request", "corps JSON invalide"},
        {"POST", "/api/enregistrements", R"({"adresse":"ftp://a/b","fin":)" + plus_tard + "}",
         "HTTP/1.1 400 Bad Request",
         "adresse invalide : seules les adresses http et https s'enregistrent"},
        {"POST", "/api/enregistrements", R"({"adresse":"http://a/b.mpd","fin":)" + plus_tard + "}",
         "HTTP/1.1 400 Bad Request", "Enregistrement impossible pour cette chaîne (DASH)"},
        {"POST", "/api/enregistrements", R"({"adresse":"http://a/b","fin":1})",
         "HTTP/1.1 400 Bad Request", "la fin doit venir après le début et après maintenant"},
        {"POST", "/api/enregistrements",
         R"({"adresse":")" + std::string(17000, 'a') + R"("})", "HTTP/1.1 413 Content Too Large",
         "corps trop long (au plus 16384 octets)"},
        {"DELETE", "/api/enregistrements/abc", "", "HTTP/1.1 400 Bad Request",
         "numéro d'enregistrement invalide"},
        {"DELETE", "/api/enregistrements/-1", "", "HTTP/1.1 400 Bad Request",
         "numéro d'enregistrement invalide"},
        {"DELETE", "/api/enregistrements/99", "", "HTTP/1.1 404 Not Found",
         "enregistrement inconnu"},
    };
    for (const auto& c : cas) {
        // The cut keeps the 17014-byte body out of the trace.
        SCOPED_TRACE(c.cible + " " + c.corps.substr(0, 60));
        const auto r = envoyer_corps(c.methode, c.cible, c.corps);
        EXPECT_EQ(statut(r), c.statut);
        EXPECT_EQ(corps(r), c.texte);
    }
    // The file route gives its message in the status line, whereas the API routes above put theirs
    // in the body.
    EXPECT_EQ(statut(curl("/enregistrements/99")), "HTTP/1.1 404 Enregistrement introuvable");
    // Decoded, this path would lead from the recordings' folder up to the database beside it. It
    // must get the same answer as an unknown number.
    EXPECT_EQ(statut(curl("/enregistrements/..%2Fenregistrements.sqlite")),
              "HTTP/1.1 404 Enregistrement introuvable");
}

TEST_F(RouteEnregistrementsTest, SansServiceEnFrancais) {
    sans_service();
    const auto r = curl("/api/enregistrements");
    EXPECT_EQ(statut(r), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(corps(r), "enregistrements indisponibles");
}

// Planned, listed, recorded, served by ranges, downloaded, deleted.
TEST_F(RouteEnregistrementsTest, UnEnregistrementCommeLeLecteur) {
    // The repeating alphabet makes a shifted range visible: bytes 10 to 19 are "klmnopqrst", and a
    // slice one byte off would differ.
    std::string segment;
    for (int i = 0; i < 1000; ++i) segment += char('a' + i % 26);
    // The ENDLIST tag closes the list, so the recording can finish after two segments instead of
    // lasting until its end time, ten minutes away.
    const std::string liste =
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns0.ts\n#EXTINF:2,\ns1.ts\n#EXT-X-ENDLIST\n";
    // The second segment answers 404 on purpose, to have one missing piece in an otherwise
    // finished recording.
    essai::Origine origine(
        {{"/liste.m3u8",
          {essai::envoyer("HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n"
                          "Content-Length: " +
                          std::to_string(liste.size()) + "\r\n\r\n" + liste)}},
         {"/s0.ts", {essai::envoyer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + segment)}},
         {"/s1.ts", {essai::envoyer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")}}});
    const auto fin = std::to_string(secondes() + 600);
    auto r = envoyer_corps("POST", "/api/enregistrements",
                     R"({"adresse":")" + origine.base() +
                         R"(/liste.m3u8","nom":"France 2","titre":"Le journal","fin":)" + fin + "}");
    ASSERT_EQ(statut(r), "HTTP/1.1 201 Created") << r;
    EXPECT_NE(r.find("Content-Type: application/json; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(corps(r).find(R"("id":1,"nom":"France 2","titre":"Le journal")"), std::string::npos)
        << r;
    // Done once the finished list is all fetched.
    for (int i = 0; i < 200; ++i) {
        r = curl("/api/enregistrements");
        if (corps(r).find(R"("etat":"termine")") != std::string::npos) break;
        // At most 200 waits of 50 ms, about ten seconds. If the state never comes, the loop just
        // ends and the next expectation fails, printing the last answer.
        std::this_thread::sleep_for(50ms);
    }
    // Only s0.ts counts: 1000 bytes and 2 seconds, where both segments would have made 4. The lost
    // s1.ts appears under "manquants" and not as a gap. The file name joins the id, name and
    // title, with hyphens for spaces.
    EXPECT_NE(corps(r).find(R"("etat":"termine","fichier":"1-France-2-Le-journal.ts","octets":1000,"duree":2E0,"lacunes":[],"manquants":1)"),
              std::string::npos)
        << r;
    EXPECT_NE(corps(r).find(R"("libre":5368709120)"), std::string::npos) << r;

    r = curl("/enregistrements/1");
    EXPECT_EQ(statut(r), "HTTP/1.1 200 OK");
    EXPECT_NE(r.find("Content-Type: video/mp2t\r\n"), std::string::npos);
    EXPECT_NE(r.find("Accept-Ranges: bytes\r\n"), std::string::npos);
    EXPECT_NE(r.find("Content-Disposition: inline; filename=\"1-France-2-Le-journal.ts\"\r\n"),
              std::string::npos);
    EXPECT_EQ(corps(r), segment);
    // Both bounds are inclusive, so 10-19 is ten bytes, the same as substr(10, 10).
    r = curl("/enregistrements/1", "-H 'Range: bytes=10-19'");
    EXPECT_EQ(statut(r), "HTTP/1.1 206 Partial Content");
    EXPECT_NE(r.find("Content-Range: bytes 10-19/1000\r\n"), std::string::npos);
    EXPECT_EQ(corps(r), segment.substr(10, 10));
    r = curl("/enregistrements/1", "-H 'Range: bytes=-3'");
    EXPECT_EQ(corps(r), segment.substr(997));
    // The last offset is 999, so 1000 is the first start that cannot be met. The 416 still tells
    // the size, after an asterisk.
    r = curl("/enregistrements/1", "-H 'Range: bytes=1000-'");
    EXPECT_EQ(statut(r), "HTTP/1.1 416 Range Not Satisfiable");
    EXPECT_NE(r.find("Content-Range: bytes */1000\r\n"), std::string::npos);
    // With -I curl sends HEAD: the length must be that of the file although no body follows. The
    // parameter turns "inline" into "attachment".
    r = curl("/enregistrements/1?telecharger=1", "-I");
    EXPECT_NE(r.find("Content-Disposition: attachment; filename=\"1-France-2-Le-journal.ts\"\r\n"),
              std::string::npos);
    EXPECT_NE(r.find("Content-Length: 1000\r\n"), std::string::npos);

    r = envoyer_corps("DELETE", "/api/enregistrements/1", "");
    EXPECT_EQ(statut(r), "HTTP/1.1 204 No Content");
    // HTTP forbids a Content-Length in a 204 answer.
    EXPECT_EQ(r.find("Content-Length"), std::string::npos);
    // Deleting takes the file off the disk as well as the entry out of the list.
    EXPECT_FALSE(fs::exists(dossier_ / "Enregistrements" / "1-France-2-Le-journal.ts"));
    EXPECT_EQ(statut(curl("/enregistrements/1")), "HTTP/1.1 404 Enregistrement introuvable");
    EXPECT_NE(corps(curl("/api/enregistrements")).find(R"("enregistrements":[])"),
              std::string::npos);
}

}  // namespace
}  // namespace kova
