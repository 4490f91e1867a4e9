// The real server, started in-process on a free port and spoken to over
// plain sockets, byte for byte.
#include "http/serveur.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/client.hpp"
#include "support/essai.hpp"

#include <boost/asio/connect.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <streambuf>
#include <thread>

#include "base/journal.hpp"
#include "http/dates.hpp"
#include "http/gestionnaire.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using essai::Client;
using essai::corps;
using essai::sans_date;

// The head with its closing blank line. A text without one gives its first 3 characters, as npos +
// 4 wraps round to 3, so callers pass whole answers.
std::string tete(const std::string& r) {
    return r.substr(0, r.find("\r\n\r\n") + 4);
}


// Each test gets its own folder and its own server, which runs on a second thread while the test
// speaks to it as a client.
class ServeurTest : public testing::Test {
  protected:
    void SetUp() override {
        // The test's name is part of the folder's, so two tests do not write into the same one.
        racine_ = essai::dossier_vide(
            std::string("serveur_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        www_ = racine_ / "www";
        fs::create_directories(www_ / "sub");
        fs::create_directories(www_ / "vide");
        // The two UTF-8 bytes of "é"; the redirect test asks for this folder with the single
        // Latin-1 byte.
        fs::create_directories(www_ / "d\xC3\xA9");
        ecrire(www_ / "index.html", "<p>accueil</p>");
        ecrire(www_ / "x", "fichier x");
        ecrire(www_ / "app.js", "let a = 1;");
        // Lies beside www_, not in it: the traversal test checks that this text does not come
        // back.
        ecrire(racine_ / "secret", "hors du dossier");
        // Port 0 lets the system choose a free one, read back with port(). The constructor takes
        // the port, so it is known before the loop's thread starts.
        serveur_ = std::make_unique<Serveur>("127.0.0.1", 0, [this] { return www_; });
        boucle_ = essai::fil([this] { serveur_->servir(); });
    }
    void TearDown() override {
        // The order matters: the stop makes servir return, the join waits for that, and only then
        // does the folder go. Joining first would wait for ever, and a thread still joinable when
        // destroyed ends the program.
        serveur_->arreter();
        boucle_.join();
        std::error_code ec;
        // With an error code the removal does not throw, so a leftover file cannot fail a test
        // that passed.
        fs::remove_all(racine_, ec);
    }
    static void ecrire(const fs::path& p, std::string_view texte) {
        std::ofstream(p, std::ios::binary) << texte;
    }
    // One request on a connection of its own, and the first answer to it. Tests about reuse or
    // closing hold a Client themselves.
    std::string une(std::string_view requete) {
        Client c(serveur_->port());
        c.envoyer(requete);
        return c.texte();
    }

    fs::path racine_, www_;
    std::unique_ptr<Serveur> serveur_;
    std::thread boucle_;
};

TEST_F(ServeurTest, RouteSignatureOctetPourOctet) {
    // The whole answer is compared, so the order and the letter case of the fields count too. The
    // date, replaced by D here, has its form checked apart.
    const std::string attendu =
        "HTTP/1.1 200 OK\r\nServer: KOVA-IPTV\r\nDate: D\r\nContent-Type: text/plain\r\n"
        "Content-Length: 9\r\nCache-Control: no-store\r\n\r\nKOVA IPTV";
    for (const char* cible : {"/__kova_iptv", "/__kova_iptv?x=1", "//__kova_iptv"}) {
        SCOPED_TRACE(cible);
        const auto r = une(std::string("GET ") + cible + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(sans_date(r), attendu);
        EXPECT_TRUE(std::regex_search(r, std::regex("\r\nDate: \\w{3}, \\d\\d \\w{3} \\d{4} "
                                                    "\\d\\d:\\d\\d:\\d\\d GMT\r\n")));
    }
    // Near misses of the route names fall through to the files and find none there: a final slash,
    // an encoded underscore, a capital P. Routes are thus matched on the path before
    // percent-decoding.
    for (const char* cible : {"/__kova_iptv/", "/__kova%5Fiptv", "/P", "/api/playlist/"}) {
        SCOPED_TRACE(cible);
        EXPECT_EQ(
            une(std::string("GET ") + cible + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").substr(0, 13),
            "HTTP/1.1 404 ");
    }
}

TEST_F(ServeurTest, FichierIndexEtHeadSurUneConnexion) {
    Client c(serveur_->port());
    // Both requests leave in one write; the server must keep the second while it answers the
    // first, and answer in order.
    c.envoyer(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /index.html?v=3 HTTP/1.1\r\nHost: "
        "127.0.0.1\r\n\r\n");
    const auto a = c.texte();
    const auto b = c.texte();
    EXPECT_EQ(corps(a), "<p>accueil</p>");
    EXPECT_EQ(sans_date(a), sans_date(b));  // the two Dates may fall on two seconds
    // Files send "Content-type" and the signature route "Content-Type"; the patterns hold each to
    // its spelling. The 14 bytes are 3 for the opening tag, 7 for the word and 4 for the closing
    // tag.
    EXPECT_TRUE(std::regex_match(
        sans_date(tete(a)),
        std::regex("HTTP/1.1 200 OK\r\nServer: KOVA-IPTV\r\nDate: D\r\n"
                   "Content-type: text/html; charset=utf-8\r\nContent-Length: 14\r\n"
                   "Last-Modified: \\w{3}, [^\r]* GMT\r\nCache-Control: no-store\r\n\r\n")));
    // HEAD: the same block, no body (else the next answer would be garbled),
    // and the route paths go to the files too.
    c.envoyer(
        "HEAD /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nHEAD /__kova_iptv HTTP/1.1\r\nHost: "
        "127.0.0.1\r\n\r\n");
    // With false the client does not wait for a body, although the head announces 10 bytes, the
    // size of app.js.
    const auto h = c.texte(false);
    EXPECT_NE(h.find("Content-type: text/javascript; charset=utf-8\r\nContent-Length: 10\r\n"),
              std::string::npos);
    EXPECT_EQ(h.substr(h.size() - 4), "\r\n\r\n");
    // The signature route answers GET, but HEAD looks for a file of that name and gets 404. Like
    // other error answers, it ends the connection.
    EXPECT_EQ(c.texte(false).substr(0, 13), "HTTP/1.1 404 ");
    EXPECT_TRUE(c.ferme_aussitot());
}

// HTTP/1.1 keeps the connection unless told to close it, HTTP/1.0 closes it unless told to keep
// it, and the value of Connection is read whatever its case.
TEST_F(ServeurTest, FermetureSelonVersionEtConnection) {
    const struct {
        const char* requete;
        bool ferme;
    } cas[] = {
        {"GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
        {"GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", true},
        {"GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: CLOSE\r\n\r\n", true},
        {"GET /x HTTP/1.0\r\n\r\n", true},
        {"GET /x HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", false},
        {"GET /absent HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},  // every error page ends it
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.requete);
        Client client(serveur_->port());
        client.envoyer(c.requete);
        EXPECT_FALSE(client.texte().empty());
        if (c.ferme) {
            EXPECT_TRUE(client.ferme_aussitot());
        } else {
            // A second request that gets its answer proves the connection open, without having to
            // wait for a close that should not come.
            client.envoyer("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            EXPECT_EQ(corps(client.texte()), "fichier x");
        }
    }
}

TEST_F(ServeurTest, SiModifieDepuis) {
    // HTTP dates hold whole seconds, so the file's time is rounded down to compare equal. An hour
    // back keeps t + 5 s in the past as well.
    const auto t =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - 3600s;
    fs::last_write_time(www_ / "x", std::chrono::file_clock::from_sys(t));
    const auto demande = [&](std::string champs) {
        return une("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n" + champs + "\r\n");
    };
    // A date equal to the file's own counts as not modified. The 304 has neither a body nor a
    // Content-Length.
    const auto r304 = demande("If-Modified-Since: " + date_http(t) + "\r\n");
    EXPECT_EQ(sans_date(r304),
              "HTTP/1.1 304 Not Modified\r\nServer: KOVA-IPTV\r\nDate: D\r\n"
              "Cache-Control: no-store\r\n\r\n");
    EXPECT_EQ(demande("If-Modified-Since: " + date_http(t + 5s) + "\r\n").substr(0, 12),
              "HTTP/1.1 304");
    // Three conditions that must give the whole file: a date one second too old, an If-None-Match,
    // whose presence sets the date aside, and a date that cannot be read.
    for (const std::string& champs :
         {"If-Modified-Since: " + date_http(t - 1s) + "\r\n",
          "If-Modified-Since: " + date_http(t) + "\r\nIf-None-Match: \"e\"\r\n",
          std::string("If-Modified-Since: hier\r\n")}) {
        SCOPED_TRACE(champs);
        const auto r = demande(champs);
        EXPECT_EQ(r.substr(0, 15), "HTTP/1.1 200 OK");
        EXPECT_NE(r.find("\r\nLast-Modified: " + date_http(t) + "\r\n"), std::string::npos);
    }
}

TEST_F(ServeurTest, DossiersRedirectionEtListe) {
    Client c(serveur_->port());
    // The raw byte E9 is "é" taken as Latin-1: it names "dé" and comes back
    // in Location exactly as sent.
    c.envoyer(
        "GET /sub?x=1#f HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /d\xe9?q HTTP/1.1\r\nHost: "
        "127.0.0.1\r\n\r\n");
    // The slash goes in after the path and before the query; the query and the fragment come back
    // unchanged.
    EXPECT_EQ(sans_date(c.texte()),
              "HTTP/1.1 301 Moved Permanently\r\nServer: KOVA-IPTV\r\nDate: D\r\n"
              "Location: /sub/?x=1#f\r\nContent-Length: 0\r\nCache-Control: no-store\r\n\r\n");
    // Location gives "é" as its two UTF-8 bytes, percent-encoded, whichever form was asked for.
    EXPECT_NE(c.texte().find("\r\nLocation: /d%C3%A9/?q\r\n"), std::string::npos);

    // The names tell a case-insensitive order from a byte order: byte by byte, Beta would come
    // before alpha. The first one holds characters that need escaping both in a link and in HTML.
    ecrire(www_ / "sub" / "A&b <c>.txt", "");
    ecrire(www_ / "sub" / "zeta", "");
    ecrire(www_ / "sub" / "Beta", "");
    fs::create_directory(www_ / "sub" / "alpha");
    c.envoyer("GET /sub/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const auto liste = c.texte();
    EXPECT_NE(liste.find("\r\nContent-type: text/html; charset=utf-8\r\nContent-Length: "),
              std::string::npos);
    const auto page = corps(liste);
    // The same name is escaped twice over, percent-encoded in the href and with entities in the
    // visible text.
    const auto a = page.find("href=\"A%26b%20%3Cc%3E.txt\">A&amp;b &lt;c&gt;.txt</a>");
    const auto b = page.find("href=\"alpha/\">alpha/</a>");
    const auto be = page.find(">Beta</a>");
    const auto z = page.find(">zeta</a>");
    ASSERT_NE(a, std::string::npos) << page;
    EXPECT_TRUE(a < b && b < be && be < z) << page;

    // Once the folder holds an index.htm, the same address gives that file and no longer the list.
    ecrire(www_ / "sub" / "index.htm", "htm");
    c.envoyer("GET /sub/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(corps(c.texte()), "htm");
}

TEST_F(ServeurTest, TraverseeEtChemins404) {
    // Going up stops at the served folder: /../../x is www's own x. Encoded dots and slashes are
    // decoded before the path is resolved, so they lead to the same place.
    for (const char* cible : {"/../../x", "/%2e%2e/x", "/sub/..%2F..%2F..%2Fx", "/./x"}) {
        SCOPED_TRACE(cible);
        EXPECT_EQ(corps(une(std::string("GET ") + cible + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")),
                  "fichier x");
    }
    // The secret file does exist one level up, so a path that really climbed would show its text.
    // A slash after a file's name and a zero byte in a name are 404 as well.
    for (const char* cible : {"/../secret", "/%2e%2e/secret", "/app.js/", "/x%00.png"}) {
        SCOPED_TRACE(cible);
        const auto r = une(std::string("GET ") + cible + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(sans_date(tete(r)).substr(0, 13), "HTTP/1.1 404 ");
        EXPECT_EQ(corps(r).find("hors du dossier"), std::string::npos);
    }
}

TEST_F(ServeurTest, PagesDErreur) {
    // Covers a body on a refused method, an HTTP version not served, a chunked body, a space
    // before a field's colon, a target too long, and a missing file.
    const struct {
        std::string requete;
        const char* debut;
    } cas[] = {
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc",
         "HTTP/1.1 501 Méthode non prise "
         "en charge (POST)\r\n"},
        {"GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 "},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 "},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost : x\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /" + std::string(70000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 414 "},
        {"GET /absent HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Fichier introuvable\r\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.debut);
        Client client(serveur_->port());
        client.envoyer(c.requete);
        const auto r = client.texte();
        // Status phrases are French, sent as Latin-1.
        std::string debut = c.debut;
        // Each C3 A9 pair of the expected text becomes the single byte E9. The replacement cannot
        // match again, so the search moves on and ends.
        for (auto p = debut.find("\xC3\xA9"); p != std::string::npos; p = debut.find("\xC3\xA9"))
            debut.replace(p, 2, "\xE9");
        EXPECT_EQ(r.substr(0, debut.size()), debut);
        // Every error page shares this block, closing included, whatever the request asked for.
        EXPECT_TRUE(std::regex_match(
            sans_date(tete(r)),
            std::regex("HTTP/1.1 \\d{3} [^\r]*\r\nServer: KOVA-IPTV\r\nDate: D\r\n"
                       "Connection: close\r\nContent-Type: text/html; charset=utf-8\r\n"
                       "Content-Length: \\d+\r\nCache-Control: no-store\r\n\r\n")));
        EXPECT_NE(corps(r).find("<h1>Erreur"), std::string::npos);
        EXPECT_TRUE(client.ferme_aussitot());
    }
    // A blank request line ends the connection without any answer.
    for (const char* ligne : {"\r\n", " \t \r\n"}) {
        Client vide(serveur_->port());
        vide.envoyer(ligne);
        // An answer, even an error page, would arrive before the close and fail this check.
        EXPECT_TRUE(vide.ferme_aussitot());
    }
}

TEST_F(ServeurTest, CorpsDeRequeteLuEtJete) {
    // The body looks like a request; answered, it would give a second 200.
    const std::string cache = "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    Client c(serveur_->port());
    // Content-Length covers the hidden request exactly. Were it left unread, the server would take
    // it for the next request and the second answer below would be app.js.
    c.envoyer("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
              std::to_string(cache.size()) + "\r\n\r\n" + cache);
    EXPECT_EQ(corps(c.texte()), "fichier x");
    c.envoyer("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(corps(c.texte()), "<p>accueil</p>");
}

TEST_F(ServeurTest, EchecEnCoursDeReponseJournaliseEtServeurContinue) {
    // Set up before the failure so that it sees everything printed: the report belongs in the log
    // file, and this must stay empty.
    essai::FluxCapture erreurs;
    const auto journal = racine_ / "kova_iptv.log";
    journal::configurer(journal);
    const auto lire_journal = [&] {
        std::ifstream f(journal);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    // 32 MiB is more than the socket buffers take, so the server is still writing when the client
    // leaves.
    ecrire(www_ / "gros.bin", std::string(32 << 20, 'g'));
    {
        Client c(serveur_->port());
        c.envoyer("GET /gros.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        char debut[64];
        // Receiving something proves the answer has begun; cutting earlier would test another
        // failure.
        ASSERT_GT(::recv(c.fd(), debut, sizeof debut, 0), 0);
        c.couper();  // the browser goes away in the middle of the body
    }
    std::string rapport;
    // The report is written on the server's side some time after the cut, so the file is read
    // again until it has two lines, for 500 turns of 10 ms, or 5 s, at most.
    for (int i = 0; i < 500 && std::count(rapport.begin(), rapport.end(), '\n') < 2; ++i) {
        std::this_thread::sleep_for(10ms);
        rapport = lire_journal();
    }
    // Two lines are expected: the time with milliseconds after a comma, the level and the client's
    // address, then the kind of failure.
    EXPECT_TRUE(std::regex_search(
        rapport, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} ERROR "
                            "Échec pendant le traitement d'une requête de "
                            "127\\.0\\.0\\.1:\\d+\n.*EchecEcriture.*\n$")))
        << rapport;
    EXPECT_EQ(erreurs.texte(), "");
    // The failure took down one connection, not the server.
    EXPECT_EQ(corps(une("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), "fichier x");
}

TEST_F(ServeurTest, SansDossierDeRessourcesTout404) {
    // A folder that is not there, and one that cannot be found at all.
    const std::function<fs::path()> dossiers[] = {
        [this] { return racine_ / "absent"; },
        []() -> fs::path { throw std::runtime_error("dossier introuvable"); },
    };
    for (const auto& dossier : dossiers) {
        Serveur sans("127.0.0.1", 0, dossier);
        auto t = essai::fil([&] { sans.servir(); });
        // /etc/ exists on the machine itself: a missing folder taken as the root of the disk would
        // show it.
        for (const char* cible : {"/", "/index.html", "/etc/"}) {
            SCOPED_TRACE(cible);
            Client c(sans.port());
            c.envoyer(std::string("GET ") + cible + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            EXPECT_EQ(c.texte().substr(0, 13), "HTTP/1.1 404 ");
        }
        // Without this stop servir would not return, and the join on the next line would wait for
        // ever.
        sans.signaler_arret();
        t.join();
    }
}

TEST_F(ServeurTest, PortPrisEtPortChoisi) {
    EXPECT_GT(serveur_->port(), 0);
    EXPECT_EQ(serveur_->nom(), "127.0.0.1");
    try {
        // The constructor itself must throw, since it is what takes the port. If it does not, the
        // next line fails the test.
        Serveur second("127.0.0.1", serveur_->port(), [] { return fs::path(); });
        FAIL() << "le port était pris";
    } catch (const std::system_error& e) {
        // The code is compared with a portable condition rather than a number, and the message
        // must carry the French wording.
        EXPECT_EQ(e.code(), std::errc::address_in_use);
        EXPECT_NE(std::string(e.what()).find("adresse déjà utilisée"), std::string::npos)
            << e.what();
    }
    EXPECT_THROW(Serveur("localhost", 0, std::make_shared<const Services>()), std::system_error);  // never a name lookup
}

// curl as a real client: its own parsing of our answers, connection reuse,
// redirects and conditional requests.
using essai::curl;

TEST_F(ServeurTest, Curl) {
    const std::string base = "http://127.0.0.1:" + std::to_string(serveur_->port());
    EXPECT_EQ(curl(base + "/__kova_iptv"), "KOVA IPTV");
    // Two transfers, one connection.
    EXPECT_EQ(curl("-o /dev/null -o /dev/null -w '%{http_code} %{num_connects}\\n' " + base +
                   "/x " + base + "/app.js"),
              "200 1\n200 0\n");
    const auto tete_head = curl("-I " + base + "/app.js");
    EXPECT_NE(tete_head.find("Content-type: text/javascript; charset=utf-8\r\n"),
              std::string::npos);
    // With -L curl follows the 301 to /sub/?x=1; the folder holds no index, so its list comes
    // back.
    EXPECT_NE(curl("-L " + base + "/sub?x=1").find("<h1>Contenu de /sub/</h1>"), std::string::npos);
    const std::chrono::sys_seconds an_2020{std::chrono::sys_days{std::chrono::year{2020} / 1 / 1}};
    // The file gets the very date that -z sends, which is enough for a 304.
    fs::last_write_time(www_ / "x", std::chrono::file_clock::from_sys(an_2020));
    EXPECT_EQ(
        curl("-o /dev/null -w '%{http_code}' -z 'Wed, 01 Jan 2020 00:00:00 GMT' " + base + "/x"),
        "304");
    EXPECT_EQ(curl("-o /dev/null -w '%{http_code}' -X POST -d a=1 " + base + "/"), "501");
}

// Only loopback names get in; pages of other sites do not reach the relay or
// the list; no answer ever opens itself to other origins.
TEST_F(ServeurTest, HoteEtSiteDOrigine) {
    // The Host's name counts and its port does not: 5042 passes whatever port was chosen. HTTP/1.0
    // may leave Host out, while HTTP/1.1 needs exactly one. A cross-site request may still read a
    // plain file, but not the relay or the list.
    const struct {
        std::string requete;
        const char* debut;
    } cas[] = {
        {"GET /x HTTP/1.1\r\nHost: localhost:5042\r\n\r\n", "HTTP/1.1 200 "},
        {"GET /x HTTP/1.0\r\n\r\n", "HTTP/1.1 200 "},
        {"GET /x HTTP/1.1\r\nHost: evil.example:5042\r\n\r\n",
         "HTTP/1.1 403 Acc\xe8s refus\xe9\r\n"},
        {"HEAD /x HTTP/1.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 403 "},
        {"POST /x HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 1\r\n\r\na", "HTTP/1.1 403 "},
        {"GET /x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /p?u=x HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n\r\n",
         "HTTP/1.1 403 "},
        {"GET //api/playlist HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: same-site\r\n\r\n",
         "HTTP/1.1 403 "},
        // Past the check, the relay itself refuses the scheme.
        {"GET /p?u=ftp%3A%2F%2Fa HTTP/1.1\r\nHost: localhost:5042\r\nSec-Fetch-Site: "
         "same-origin\r\n\r\n",
         "HTTP/1.1 400 "},
        {"GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n"
         "Origin: http://evil.example\r\n\r\n",
         "HTTP/1.1 200 "},
        // A malformed request line stays a 400, Host or not.
        {"GET  HTTP/1.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 400 "},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.requete);
        const auto r = une(c.requete);
        EXPECT_EQ(r.substr(0, std::strlen(c.debut)), c.debut);
        // Checked on accepted answers as well as on refusals.
        EXPECT_EQ(r.find("Access-Control-Allow-"), std::string::npos);
        // A refused HEAD has no body, so the text of the page is looked for in the other refusals.
        if (r.starts_with("HTTP/1.1 403") && !c.requete.starts_with("HEAD")) {
            EXPECT_NE(corps(r).find("venues de cet ordinateur"), std::string::npos);
            EXPECT_NE(r.find("\r\nConnection: close\r\n"), std::string::npos);
        }
    }
}

TEST_F(ServeurTest, RedirectionDeDossierSansAutreHote) {
    for (const char* cible :
         {"/\\evil.example/../sub", "/%5C/evil.example/../../sub", "//\\evil.example/%2e%2e/sub"}) {
        SCOPED_TRACE(cible);
        const auto r = une(std::string("GET ") + cible + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_NE(r.find("\r\nLocation: /sub/\r\n"), std::string::npos) << r;
    }
}

TEST_F(ServeurTest, EnteteEntierBorne) {
    // Many fields, each well within its own limit: 431 before the head ends.
    std::string tete = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Each field takes about 1008 bytes, so 70 of them make a head of about 70,600. The closing
    // blank line is not sent, so the 431 cannot depend on having seen the end.
    for (int i = 0; i < 70; ++i)
        tete += "X-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
    Client c(serveur_->port());
    c.envoyer(tete);
    EXPECT_EQ(c.texte().substr(0, 13), "HTTP/1.1 431 ");
    EXPECT_TRUE(c.ferme_aussitot());
    // Just under the bound passes.
    std::string juste = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // 60 fields make about 60,500 bytes, which pass: the bound lies between the two sizes.
    for (int i = 0; i < 60; ++i)
        juste += "X-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
    EXPECT_EQ(corps(une(juste + "\r\n")), "fichier x");
}

TEST_F(ServeurTest, FileDAttenteDuSysteme) {
    // The listening queue as the system reports it (ss: Send-Q of a listener).
    const std::string commande = "ss -Hltn 'sport = :" + std::to_string(serveur_->port()) + "'";
    std::string sortie;
    if (FILE* f = ::popen(commande.c_str(), "r")) {
        char morceau[512];
        for (std::size_t n; (n = std::fread(morceau, 1, sizeof morceau, f)) > 0;)
            sortie.append(morceau, n);
        ::pclose(f);
    }
    std::smatch m;
    // The first number is the connections waiting, the second, captured, the queue's limit. It
    // must be an ASSERT, since m[1] is read just after and holds nothing without a match.
    ASSERT_TRUE(std::regex_search(sortie, m, std::regex("LISTEN\\s+\\d+\\s+(\\d+)"))) << sortie;
    EXPECT_GE(std::stoi(m[1]), 128) << sortie;
}

// A bounded number of connections: at the bound a new one takes the place
// of the one idle the longest, and is refused at once when none is idle.
TEST_F(ServeurTest, ConnexionsBornees_LesOisivesCedentLeurPlace) {
    const auto journal = racine_ / "kova_iptv.log";
    journal::configurer(journal);
    ecrire(www_ / "gros.bin", std::string(32 << 20, 'g'));
    // A server of its own, with a bound of 4 that a handful of clients can reach. The lambda keeps
    // its own copy of the folder's path.
    Serveur petit("127.0.0.1", 0,
                  std::make_shared<const Services>(
                      Services{.dossier_www = [www = www_] { return www; }, .connexions_max = 4}));
    auto boucle = essai::fil([&] { petit.servir(); });
    // Connections are opened and dropped on the server's thread, so the count is polled for up to
    // 20 s. The last value is returned, so that a failure shows the number reached.
    const auto attendre_en_cours = [&](int n) {
        const auto limite = std::chrono::steady_clock::now() + 20s;
        while (petit.connexions_en_cours() != n && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(5ms);
        return petit.connexions_en_cours();
    };
    {
        std::vector<std::unique_ptr<Client>> oisifs;
        for (int i = 0; i < 4; ++i) {
            oisifs.push_back(std::make_unique<Client>(petit.port()));
            ASSERT_EQ(attendre_en_cours(i + 1), i + 1);  // one after the other: the first is the oldest
        }
        Client nouveau(petit.port());
        // The fifth connection is served, which takes a place from one of the four.
        nouveau.envoyer("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(corps(nouveau.texte()), "fichier x");
        EXPECT_TRUE(oisifs[0]->ferme_aussitot());
        // One place was needed, so the second oldest is still open; 0 ms looks at once, without
        // waiting.
        EXPECT_FALSE(oisifs[1]->ferme(0ms));
    }
    // The idle clients went with the block above. The server must have noticed before the next
    // part, or one of them could still give up its place.
    ASSERT_EQ(attendre_en_cours(0), 0);
    // Four connections busy writing a large answer nobody reads: no place.
    std::vector<std::unique_ptr<Client>> occupes;
    for (int i = 0; i < 4; ++i) {
        occupes.push_back(std::make_unique<Client>(petit.port()));
        occupes.back()->envoyer("GET /gros.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Once its answer has begun, the connection is no longer idle and cannot be chosen to make
        // room.
        ASSERT_TRUE(occupes.back()->lire());  // its answer has begun
    }
    Client refuse(petit.port());
    EXPECT_TRUE(refuse.ferme_aussitot());
    std::ifstream f(journal);
    const std::string texte((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The warning gives the bound that was reached, 4.
    EXPECT_NE(texte.find(" WARNING Trop de connexions en cours (4) : les nouvelles sont refusées."),
              std::string::npos)
        << texte;
    // Dropping the clients ends their half-written answers before the server is stopped and its
    // thread joined.
    occupes.clear();
    petit.arreter();
    boucle.join();
}

// Building a server raises the process's soft limit on open files to the hard one. The limit
// belongs to the whole process, so the test puts the first value back at the end.
TEST_F(ServeurTest, LimiteDeFichiersRelevee) {
    rlimit avant{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &avant), 0);
    // The hard limit must be well above the 1024 set below for the rise to be visible.
    if (avant.rlim_max < 2048) GTEST_SKIP() << "limite dure trop basse";
    rlimit basse = avant;
    basse.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &basse), 0);
    Serveur autre("127.0.0.1", 0, [] { return fs::path(); });
    rlimit apres{};
    ::getrlimit(RLIMIT_NOFILE, &apres);
    EXPECT_EQ(apres.rlim_cur, avant.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &avant);
}

// Connections that send nothing, half a head or an announced body that
// never comes are closed quietly once their time is up; a slow reader of a
// response is never cut.
class DelaisTest : public ServeurTest {
  protected:
    void SetUp() override {
        // The base comes first: it creates www_, which both the large file and the second server
        // need.
        ServeurTest::SetUp();
        ecrire(www_ / "gros.bin", std::string(16 << 20, 'g'));
        // The same folder behind short limits, 400 ms for a head and 1500 ms between requests, so
        // that waits can be tested in seconds. The base's server keeps its usual limits.
        court_ = std::make_unique<Serveur>(
            "127.0.0.1", 0,
            std::make_shared<const Services>(
                Services{.dossier_www = [www = www_] { return www; },
                         .delais = {.entete = 400ms, .entre_requetes = 1500ms}}));
        boucle_court_ = essai::fil([this] { court_->servir(); });
    }
    void TearDown() override {
        // This server stops before the base's TearDown removes the folder that it reads from.
        court_->arreter();
        boucle_court_.join();
        ServeurTest::TearDown();
    }
    std::unique_ptr<Serveur> court_;
    std::thread boucle_court_;
};

TEST_F(DelaisTest, AttentesBornees) {
    const std::string requete = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const struct {
        const char* nom;
        std::string envoi;
        int reponses;  // complete answers before the quiet close
    } cas[] = {
        {"rien", "", 0},
        {"en-tête à moitié", "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0},
        {"corps annoncé jamais envoyé",
         "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\nabc", 0},
        {"entre deux requêtes", requete, 1},
    };
    // All the clients are opened and have sent their part before the first is waited for, so their
    // delays run side by side and do not add up.
    std::vector<std::unique_ptr<Client>> clients;
    for (const auto& c : cas) {
        clients.push_back(std::make_unique<Client>(court_->port()));
        if (!c.envoi.empty()) clients.back()->envoyer(c.envoi);
    }
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        SCOPED_TRACE(cas[i].nom);
        // The complete answers are taken out first; what is left to see is then the close alone.
        for (int n = 0; n < cas[i].reponses; ++n)
            EXPECT_EQ(corps(clients[i]->texte()), "fichier x");
        EXPECT_TRUE(clients[i]->ferme_aussitot());  // within the client's 5 s, with nothing sent
    }
}

TEST_F(DelaisTest, TeteAuGouteAGoutteBorneeEnTout) {
    // One byte every 50 ms keeps each read short, never the whole head.
    Client c(court_->port());
    // 120 bytes at 50 ms each would take 6 s, far past the 400 ms given to the head, so the server
    // has to cut it on the total time.
    const std::string tete = "GET /x HTTP/1.1\r\nX: " + std::string(100, 'a');
    const auto debut = std::chrono::steady_clock::now();
    for (char octet : tete) {
        // Sending fails once the server has closed, which ends the loop early. MSG_NOSIGNAL turns
        // the signal that would kill the test into a plain error.
        if (::send(c.fd(), &octet, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(50ms);
        if (std::chrono::steady_clock::now() - debut > 3s) break;
    }
    EXPECT_TRUE(c.ferme_aussitot());
}

TEST_F(DelaisTest, CorpsAuGouteAGoutteBorneEnTout) {
    // A body of a megabyte, a byte every 50 ms: the limit is the whole body's.
    Client c(court_->port());
    c.envoyer("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n");
    const auto debut = std::chrono::steady_clock::now();
    // In 3 s at most 60 bytes of the million leave, so the body cannot end before the loop does.
    while (std::chrono::steady_clock::now() - debut < 3s) {
        const char octet = 'b';
        if (::send(c.fd(), &octet, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(c.ferme_aussitot());
}

TEST_F(DelaisTest, AttenteEntreRequetesPlusLongueQueLEnTete) {
    Client c(court_->port());
    const std::string requete = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    c.envoyer(requete);
    EXPECT_EQ(corps(c.texte()), "fichier x");
    // 700 ms lies between the two limits of 400 and 1500 ms: were the head's limit to run from the
    // last answer, this connection would already be closed.
    std::this_thread::sleep_for(700ms);  // past the head's limit, within the idle one
    c.envoyer(requete);
    EXPECT_EQ(corps(c.texte()), "fichier x");
}

TEST_F(DelaisTest, LecteurLentJamaisCoupe) {
    Client c(court_->port());
    // The next request goes with the first, so that it waits in the server's
    // buffer: sent after the reading, it would race the wait between
    // requests, which starts once the last byte is handed to the system,
    // while the reader may still have megabytes to take in.
    c.envoyer("GET /gros.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
              "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // A paused video: longer than both limits, with the server's write
    // blocked (16 MiB is more than both socket buffers hold).
    std::this_thread::sleep_for(2s);
    const auto r = c.texte();
    // Nothing was dropped during the pause: all 16,777,216 bytes arrive.
    EXPECT_EQ(corps(r).size(), std::size_t(16 << 20));
    // And the connection is still there for the next request.
    EXPECT_EQ(corps(c.texte()), "fichier x");
}

// The primitives as the relay uses them, on a socket pair.
class PrimitivesTest : public testing::Test {
  protected:
    // Connects before accepting, on one thread: the system completes the connection in the
    // listening queue, and accept then picks it up. The handler is driven by hand, with no server
    // loop behind it.
    void SetUp() override {
        using boost::asio::ip::tcp;
        tcp::acceptor a(contexte_, tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
        client_ = std::make_unique<Client>(a.local_endpoint().port());
        g_ = std::make_unique<Gestionnaire>(a.accept(), std::make_shared<const Services>(), fs::path());
    }
    // Everything the client received up to the end of the connection. It destroys the handler, so
    // it comes last in a test and nothing may use g_ afterwards.
    std::string recu() {
        g_.reset();  // shuts the connection down, so the client sees its end
        std::string r;
        char morceau[4096];
        for (ssize_t n; (n = ::recv(client_->fd(), morceau, sizeof morceau, 0)) > 0;)
            r.append(morceau, std::size_t(n));
        return r;
    }
    // Declared before the handler so that it is destroyed after it: the handler holds a socket
    // that belongs to this context.
    boost::asio::io_context contexte_;
    std::unique_ptr<Client> client_;
    std::unique_ptr<Gestionnaire> g_;
};

TEST_F(PrimitivesTest, EnvoyerAvecExtrasEtCodeSansPhrase) {
    // 520 has no phrase here, yet the space after the code remains. The extra fields go between
    // Content-Length and Cache-Control, in the order given, and "été" leaves as Latin-1, one byte
    // for each é.
    g_->_envoyer(520, "corps", "text/plain", {{"X-Provenance", "cache"}, {"X-B", "été"}});
    EXPECT_EQ(sans_date(recu()),
              "HTTP/1.1 520 \r\nServer: KOVA-IPTV\r\nDate: D\r\nContent-Type: text/plain\r\n"
              "Content-Length: 5\r\nX-Provenance: cache\r\nX-B: \xe9t\xe9\r\n"
              "Cache-Control: no-store\r\n\r\ncorps");
}

TEST_F(PrimitivesTest, FluxEtEnteteNonLatin1) {
    g_->commencer_reponse(200);
    g_->ajouter_entete("Content-Type", "video/mp2t");
    // "€" does not exist in Latin-1, so the field is refused as a whole: the answer goes on, with
    // no trace of X-Titre in the bytes below.
    EXPECT_THROW(g_->ajouter_entete("X-Titre", "€"), wire::EntetesInvalides);
    g_->ajouter_entete("Connection", "close");
    // Ends the head, and Cache-Control comes out last, after the fields added by hand. No
    // Content-Length was given, so the two pieces are sent as they are and the close marks the end
    // of the body.
    g_->terminer_entetes();
    g_->ecrire_corps("abc");
    g_->ecrire_corps("def");
    EXPECT_EQ(sans_date(recu()),
              "HTTP/1.1 200 OK\r\nServer: KOVA-IPTV\r\nDate: D\r\nContent-Type: video/mp2t\r\n"
              "Connection: close\r\nCache-Control: no-store\r\n\r\nabcdef");
}

}  // namespace
}  // namespace kova
