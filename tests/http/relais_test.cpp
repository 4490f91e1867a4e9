// The stream relay "/p" against real peers on loopback: scripted origins
// (plain and TLS) and a plain socket client that sees every byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/journal.hpp"
#include "upstream/amont.hpp"
#include "hls/m3u8.hpp"
#include "http/bloc.hpp"
#include "http/relais.hpp"
#include "http/requete_relais.hpp"
#include "http/serveur.hpp"
#include "support/client.hpp"
#include "support/essai.hpp"
#include "support/mandataires.hpp"
#include "support/pairs.hpp"
#include "text/pourcent.hpp"
#include "upstream/requete_amont.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using essai::couper;
using essai::envoyer;
using essai::exiger;
using essai::goutte;
using essai::Origine;
using essai::pause;
using essai::Scenario;

// ------------------------------------------------------------ query parsing

TEST(ParametresRelais, Table) {
    const struct {
        const char* requete;
        std::string url;
        bool brut;
        bool cle = false;
    } cas[] = {
        {"", "", false},
        {"u=", "", false},
        {"u=http%3A%2F%2Fa%2Fb", "http://a/b", false},
        {"u=&u=http%3A%2F%2Fa", "http://a", false},  // the empty one is dropped
        {"u=http://a&u=http://b", "http://a", false},
        {"u=a+b%2Bc", "a b+c", false},
        {"u=100%&x=1", "100%", false},
        {"u=%zz%4", "%zz%4", false},
        {"u=%E9t%C3%A9", "\xEF\xBF\xBDt\xC3\xA9", false},  // invalid UTF-8 → U+FFFD
        {"u=%F0%9F%93%BA", "\xF0\x9F\x93\xBA", false},
        {"u=a;brut=1", "a;brut=1", false},  // ";" does not separate
        {"brut&u=a", "a", false},
        {"brut=&u=a", "a", false},
        {"brut=0&u=a", "a", true},
        {"%62rut=1&%75=a", "a", true},  // names are decoded too
        {"U=a&BRUT=1", "", false},
        {"&&u=a&&", "a", false},
        {"u==a", "=a", false},
        {"u=a&cle=1", "a", false, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.requete);
        const auto p = lire_parametres_relais(c.requete);
        EXPECT_EQ(p.url, c.url);
        EXPECT_EQ(p.brut, c.brut);
        EXPECT_EQ(p.cle, c.cle);
        EXPECT_EQ(p.entetes, EntetesChaine{});
        EXPECT_EQ(p.refus, "");
    }
    // The channel's headers: the first of each, decoded like the address.
    const struct {
        const char* requete;
        std::string agent, referent;
    } entetes[] = {
        {"u=a&agent=VLC%2F3.0&referent=https%3A%2F%2Fsite.tv%2F&agent=x", "VLC/3.0",
         "https://site.tv/"},
        {"referent=r&u=a&referent=s", "", "r"},
        {"u=a&agent=&agent=b+c", "b c", ""},
    };
    for (const auto& c : entetes) {
        SCOPED_TRACE(c.requete);
        const auto p = lire_parametres_relais(c.requete);
        EXPECT_EQ(p.url, "a");
        EXPECT_EQ(p.entetes, (EntetesChaine{c.agent, c.referent}));
        EXPECT_EQ(p.refus, "");
    }
    // Only printable ASCII, 512 bytes at most: anything else could end the
    // header line and add others.
    const std::string long512(512, 'a');
    EXPECT_EQ(lire_parametres_relais("u=a&agent=" + long512).refus, "");
    const struct {
        std::string requete, refus;
    } refus[] = {
        {"u=a&agent=" + long512 + "a", "en-tête User-Agent refusé : plus de 512 octets"},
        {"u=a&referent=x%0D%0ASet-Cookie%3A+a", "en-tête Referer refusé : caractère"},
        {"u=a&agent=x%0Ay", "en-tête User-Agent refusé : caractère"},
        {"u=a&agent=a%09b", "en-tête User-Agent refusé : caractère"},
        {"u=a&agent=a%7Fb", "en-tête User-Agent refusé : caractère"},
        {"u=a&referent=t%C3%A9l%C3%A9", "en-tête Referer refusé : caractère"},
    };
    for (const auto& c : refus) {
        SCOPED_TRACE(c.requete);
        EXPECT_TRUE(lire_parametres_relais(c.requete).refus.starts_with(c.refus))
            << lire_parametres_relais(c.requete).refus;
    }
}

// ------------------------------------------------------------ block rule

TEST(RegleBloc, Table) {
    using namespace std::chrono;
    const RegleBloc::Instant t0{};
    // Arrivals (bytes, ms after t0); then whether the block goes out at `a`.
    const struct {
        const char* nom;
        std::vector<std::pair<std::size_t, int>> arrivees;
        int a;
        bool part;
        int echeance;  // ms after t0, checked when bytes wait
    } cas[] = {
        {"rien n'attend", {}, 1000, false, -1},
        {"bloc plein", {{60000, 0}, {5536, 1}}, 1, true, 11},
        {"pendant la pause", {{100, 0}}, 9, false, 10},
        {"après la pause", {{100, 0}}, 10, true, 10},
        {"la pause repart à chaque arrivée", {{100, 0}, {100, 8}}, 17, false, 18},
        // A steady trickle never pauses, yet its first byte waits 50 ms at most.
        {"goutte à goutte", {{188, 0}, {188, 6}, {188, 12}, {188, 18}, {188, 24}, {188, 30},
                             {188, 36}, {188, 42}, {188, 48}}, 50, true, 50},
        {"goutte à goutte, avant l'échéance", {{188, 0}, {188, 6}, {188, 12}}, 17, false, 22},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        RegleBloc r(65536);
        for (const auto& [n, ms] : c.arrivees) r.arrivee(n, t0 + milliseconds(ms));
        EXPECT_EQ(r.partir(t0 + milliseconds(c.a)), c.part);
        if (c.echeance >= 0) {
            EXPECT_EQ(r.echeance(), t0 + milliseconds(c.echeance));
        }
    }
    // Emptied, it starts a new block: its first byte is the one that counts.
    RegleBloc r(65536);
    r.arrivee(100, t0);
    r.vider();
    EXPECT_FALSE(r.partir(t0 + 1s));
    r.arrivee(1, t0 + 1s);
    EXPECT_EQ(r.echeance(), t0 + 1s + PAUSE_BLOC);
}

// ------------------------------------------------------------ peers

using essai::Client;
using essai::sans_date;

std::string lire_fichier(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string motif(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

// For what takes long only on a loaded machine (large bodies, sanitizers):
// only a fault waits this long.
constexpr std::chrono::milliseconds ATTENTE_LONGUE = 60s;

// What every answer of the relay carries, after its length or its close: a
// relayed page or image opened in a tab runs nothing on the player's origin.
const std::string PROTECTION =
    "Content-Security-Policy: sandbox\r\nX-Content-Type-Options: nosniff\r\n";

// A body in chunked framing, one chunk.
std::string en_morceaux(std::string_view corps) {
    char taille[32];
    std::snprintf(taille, sizeof taille, "%zx\r\n", corps.size());
    return taille + std::string(corps) + "\r\n0\r\n\r\n";
}

// "HTTP/1.1 200 OK" with the given header lines and body.
std::string ok(std::string_view entetes, std::string_view corps) {
    return "HTTP/1.1 200 OK\r\n" + std::string(entetes) + "\r\n" + std::string(corps);
}

class RelaisTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN);  // as the program does
        journal_ = essai::dossier_temporaire() / "kova_iptv.log";
        journal::configurer(journal_);
    }
    void SetUp() override { demarrer(1500ms); }
    void TearDown() override { arreter(); }
    // A server whose relay waits at most `delai` at each step.
    void demarrer(std::chrono::milliseconds delai, bool tolerance = true) {
        auto services = std::make_shared<Services>();
        services->relais.delai = delai;
        services->relais.tolerance = tolerance;
        services->delais.ecriture = ecriture_;
        serveur_ = std::make_unique<Serveur>("127.0.0.1", 0, std::move(services));
        boucle_ = essai::fil([this] { serveur_->servir(); });
    }
    void arreter() {
        serveur_->arreter();
        boucle_.join();
    }
    void redemarrer(std::chrono::milliseconds delai, bool tolerance = true) {
        arreter();
        demarrer(delai, tolerance);
    }
    int port() const { return serveur_->port(); }
    static std::string p(std::string_view url) { return via_relais(url); }
    // Until every connection has ended, its failure report (written last)
    // included: what "nothing was logged" waits for.
    void attendre_fin_des_connexions() const {
        const auto limite = std::chrono::steady_clock::now() + 20s;
        while (serveur_->connexions_en_cours() > 0 && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(serveur_->connexions_en_cours(), 0);
    }

    static inline fs::path journal_;
    std::chrono::milliseconds ecriture_ = 120s;  // how long a write may wait for the browser
    std::unique_ptr<Serveur> serveur_;
    std::thread boucle_;
};

// ------------------------------------------------------------ refusals, failures

TEST_F(RelaisTest, AdressesRefusees_LaConnexionReste) {
    Client c(port());
    for (std::string cible : {std::string("/p"), std::string("/p?u="), p("ftp://127.0.0.1/x"),
                              p("//127.0.0.1/x"), p("127.0.0.1/x"), p("javascript:alert(1)"),
                              p("http://[::1/x"), p("http://::1]/x"), p("http://[127.0.0.1]/x")}) {
        SCOPED_TRACE(cible);
        c.get(cible);
        const auto [t, corps] = c.reponse();
        EXPECT_EQ(sans_date(t),
                  "HTTP/1.1 400 Bad Request\r\nServer: KOVA-IPTV\r\nDate: D\r\n"
                  "Content-Type: text/plain\r\nContent-Length: 15\r\n" +
                      PROTECTION + "Cache-Control: no-store\r\n\r\n");
        EXPECT_EQ(corps, "adresse refusee");
    }
}

TEST_F(RelaisTest, StatutsDErreur_CodeSeulCorpsVide) {
    Scenario sc;
    sc["/404"] = {envoyer("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\nX-A: b\r\n\r\nperdu")};
    sc["/503"] = {envoyer("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n")};
    sc["/304"] = {envoyer("HTTP/1.1 304 Not Modified\r\n\r\n")};
    sc["/ftp"] = {envoyer("HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/\r\n\r\n")};
    sc["/600"] = {envoyer("HTTP/1.1 600 Strange\r\nContent-Length: 0\r\n\r\n")};
    Origine o(sc);
    const std::pair<const char*, int> cas[] = {
        {"/404", 404}, {"/503", 503}, {"/304", 502}, {"/ftp", 502}, {"/600", 502}};
    Client c(port());
    for (const auto& [chemin, code] : cas) {
        SCOPED_TRACE(chemin);
        c.get(p(o.base() + chemin));
        const auto [t, corps] = c.reponse();
        EXPECT_TRUE(t.starts_with("HTTP/1.1 " + std::to_string(code) + " ")) << t;
        EXPECT_NE(t.find("\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n" + PROTECTION +
                         "Cache-Control: no-store\r\n\r\n"),
                  std::string::npos)
            << t;
        EXPECT_EQ(t.find("X-A"), std::string::npos);
        EXPECT_EQ(corps, "");
    }
}

TEST_F(RelaisTest, EchecsALOuverture_502DecritEtJournalise) {
    // A port that nobody listens on.
    int libre;
    {
        Origine o({});
        libre = o.port();
    }  // the origin has exited: nobody listens there any more
    Scenario sc;
    sc["/icy"] = {envoyer("ICY 200 OK\r\nicy-name: radio\r\n\r\nmp3")};
    sc["/tete"] = {envoyer("HTTP/1.1 2x0 OK\r\n\r\nx")};
    sc["/muet"] = {pause("5")};
    Origine o(sc);
    const std::string adresses[] = {
        "http://127.0.0.1:" + std::to_string(libre) + "/x",  // refused
        o.base() + "/icy",                                   // not HTTP
        o.base() + "/tete",                                  // malformed head
        o.base() + "/muet",                                  // time-out while opening
        "http://127.0.0.1:99999/x",                          // address failure
    };
    for (const auto& adresse : adresses) {
        SCOPED_TRACE(adresse);
        Client c(port());
        c.get(p(adresse));
        const auto [t, corps] = c.reponse();
        EXPECT_TRUE(t.starts_with("HTTP/1.1 502 ")) << t;
        EXPECT_NE(t.find("\r\nContent-Type: text/plain\r\n"), std::string::npos);
        EXPECT_NE(t.find(PROTECTION), std::string::npos) << t;
        EXPECT_FALSE(corps.empty());
        const auto journal = lire_fichier(journal_);
        EXPECT_NE(journal.find(" INFO relais " + adresse + " : " + corps + "\n"), std::string::npos)
            << journal;
    }
}

// A server whose certificate is refused: a list (raw mode), a key or an
// address with a login is never fetched from it, and is answered 502 with
// the reason, logged in French; nothing reaches the server. A stream is
// played unchecked, said once per host in the log and in the answer; never
// with --certificats-stricts.
TEST_F(RelaisTest, CertificatsRefuses) {
    essai::certificats();  // before any TLS configuration
    const auto& c = essai::certificats();
    const Scenario sc{{"/liste", {envoyer(ok("Content-Length: 7\r\n", "#EXTM3U"))}},
                      {"/v.ts", {envoyer(ok("Content-Length: 5\r\n", "video"))}}};
    const struct {
        const fs::path &cert, &cle;
        const char* raison;
    } serveurs[] = {
        {c.ailleurs, c.ailleurs_cle, "certificat non valable pour ce nom"},
        {c.inconnu, c.inconnu_cle, "certificat émis par une autorité inconnue"},
        {c.autosigne, c.autosigne_cle, "certificat autosigné"},
        {c.expire, c.expire_cle, "certificat expiré"},
    };
    const auto avertissements = [&](const std::string& hote) {
        const auto j = lire_fichier(journal_);
        std::size_t n = 0;
        for (auto i = j.find(" WARNING relais : connexion non vérifiée avec " + hote + " ");
             i != std::string::npos;
             i = j.find(" WARNING relais : connexion non vérifiée avec " + hote + " ", i + 1))
            ++n;
        return n;
    };
    for (const auto& serveur : serveurs) {
        SCOPED_TRACE(serveur.raison);
        Origine o(sc, serveur.cert, serveur.cle);
        const auto base = o.base("localhost");
        const auto login = "https://moi:secret@localhost:" + std::to_string(o.port());
        for (const auto& cible :
             {p(base + "/liste?username=moi&password=secret") + "&brut=1",
              p(base + "/cle?username=moi&password=secret") + "&cle=1", p(login + "/v.ts")}) {
            SCOPED_TRACE(cible);
            Client client(port());
            client.get(cible);
            const auto [t, corps] = client.reponse();
            EXPECT_TRUE(t.starts_with("HTTP/1.1 502 ")) << t;
            EXPECT_NE(corps.find(serveur.raison), std::string::npos) << corps;
            EXPECT_EQ(t.find("X-Connexion"), std::string::npos);
            const auto journal = lire_fichier(journal_);
            EXPECT_NE(journal.find(" INFO relais https://"), std::string::npos);
            EXPECT_NE(journal.find(" : " + corps + "\n"), std::string::npos) << journal;
        }
        // Handshakes only: no request, no login ever reached the server.
        for (const auto& recue : o.recues()) EXPECT_EQ(recue, "");

        // A stream: played, and said.
        const auto avant = avertissements("localhost");
        for (int fois = 0; fois < 2; ++fois) {
            Client client(port());
            client.get(p(base + "/v.ts"));
            const auto [t, corps] = client.reponse();
            EXPECT_TRUE(t.starts_with("HTTP/1.1 200 ")) << t;
            EXPECT_NE(t.find("\r\nX-Connexion: non-verifiee\r\n"), std::string::npos) << t;
            EXPECT_EQ(corps, "video");
        }
        EXPECT_EQ(avertissements("localhost") - avant, serveur.cert == c.ailleurs ? 1u : 0u);
    }
    const auto journal = lire_fichier(journal_);
    EXPECT_NE(journal.find(" WARNING relais : connexion non vérifiée avec localhost (Échec TLS "
                           "avec localhost : certificat non valable pour ce nom)"),
              std::string::npos)
        << journal;

    // A checked stream says nothing of the sort.
    Origine bon(sc, c.localhost, c.localhost_cle);
    {
        Client client(port());
        client.get(p(bon.base("localhost") + "/v.ts"));
        const auto [t, corps] = client.reponse();
        EXPECT_TRUE(t.starts_with("HTTP/1.1 200 ")) << t;
        EXPECT_EQ(t.find("X-Connexion"), std::string::npos) << t;
    }

    // --certificats-stricts: no stream either.
    redemarrer(1500ms, false);
    Origine autosigne(sc, c.autosigne, c.autosigne_cle);
    Client client(port());
    client.get(p(autosigne.base("localhost") + "/v.ts"));
    const auto [t, corps] = client.reponse();
    EXPECT_TRUE(t.starts_with("HTTP/1.1 502 ")) << t;
    EXPECT_NE(corps.find("certificat autosigné"), std::string::npos) << corps;
    for (const auto& recue : autosigne.recues()) EXPECT_EQ(recue, "");
}

// An address cannot forge a record of the log, nor flood it.
TEST_F(RelaisTest, JournalSansFauxEnregistrement) {
    const std::string faux = "\n2026-12-16 18:00:00,000 ERROR faux enregistrement";
    Client c(port());
    c.get(p("http://127.0.0.1:1/" + faux));
    EXPECT_TRUE(c.reponse().first.starts_with("HTTP/1.1 502 "));
    c.get(p("http://127.0.0.1:1/" + std::string(60000, 'a')));
    EXPECT_TRUE(c.reponse().first.starts_with("HTTP/1.1 502 "));
    const auto journal = lire_fichier(journal_);
    EXPECT_EQ(journal.find("\n2026-12-16 18:00:00,000 ERROR"), std::string::npos) << journal;
    EXPECT_NE(journal.find("/\\n2026-12-16 18:00:00,000 ERROR faux enregistrement : "),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("… (60019 octets)"), std::string::npos);
    EXPECT_EQ(journal.find(std::string(2000, 'a')), std::string::npos);
}

TEST_F(RelaisTest, ParUnMandataire) {
    essai::Tinyproxy t;
    Origine o({{"/flux", {envoyer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nimage")}}});
    const std::string adresse = "http://origine.test:" + std::to_string(o.port()) + "/flux";
    {
        const essai::Variables v(essai::Env{{"http_proxy", t.adresse()}});
        Client c(port());
        c.get(p(adresse));
        const auto [tete, corps] = c.reponse();
        EXPECT_TRUE(tete.starts_with("HTTP/1.1 200 ")) << tete;
        EXPECT_EQ(corps, "image");
        EXPECT_NE(t.journal().find("GET " + adresse), std::string::npos) << t.journal();
    }
    // A proxy out of reach: the relay's 502, told in French.
    const essai::Variables v(essai::Env{{"http_proxy", "http://127.0.0.1:1"}});
    Client c(port());
    c.get(p(adresse));
    const auto [tete, corps] = c.reponse();
    EXPECT_TRUE(tete.starts_with("HTTP/1.1 502 ")) << tete;
    EXPECT_NE(corps.find("Connexion impossible au mandataire 127.0.0.1:1"), std::string::npos)
        << corps;
}

// ------------------------------------------------------------ pass-through

class RelaisFlux : public RelaisTest, public testing::WithParamInterface<bool> {
  protected:
    // An origin, TLS when the parameter says so (the copying path; plain
    // http takes the kernel's).
    std::unique_ptr<Origine> origine(const Scenario& sc) {
        if (!GetParam()) return std::make_unique<Origine>(sc);
        const auto& c = essai::certificats();
        return std::make_unique<Origine>(sc, c.localhost, c.localhost_cle);
    }
};

INSTANTIATE_TEST_SUITE_P(, RelaisFlux, testing::Bool(),
                         [](const auto& i) { return i.param ? "https" : "http"; });

TEST_P(RelaisFlux, LongueurAnnoncee_RienDAutreNePasse) {
    const auto corps = motif(1000000);
    Scenario sc;
    sc["/v.ts"] = {envoyer(
        "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp2t\r\nContent-Length: 1000000\r\n"
        "Content-Range: bytes 0-999999/2000000\r\nAccept-Ranges: bytes\r\nSet-Cookie: a=b\r\n"
        "Cache-Control: max-age=60\r\nAccess-Control-Allow-Origin: *\r\n\r\n" +
        corps)};
    sc["/sans-type"] = {envoyer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")};
    // Another long body on the same connection: the pipe kept from the
    // first carries only the second's bytes.
    auto second = motif(300001);
    std::reverse(second.begin(), second.end());
    sc["/w.ts"] = {envoyer(ok("Content-Length: 300001\r\n", second))};
    auto o = origine(sc);
    Client c(port());
    // The player's own page (any other is refused before the relay).
    const auto page = "http://127.0.0.1:" + std::to_string(port());
    c.get(p(o->base() + "/v.ts"), "Range: bytes=0-99\r\nCookie: secret=1\r\nReferer: " + page +
                                      "/\r\nOrigin: " + page + "\r\nUser-Agent: navigateur-de-test\r\n");
    const auto [t, recu] = c.reponse();
    EXPECT_EQ(sans_date(t),
              "HTTP/1.1 200 OK\r\nServer: KOVA-IPTV\r\nDate: D\r\nContent-Type: video/mp2t\r\n"
              "Content-Length: 1000000\r\n" +
                  PROTECTION + "Cache-Control: no-store\r\n\r\n");
    EXPECT_TRUE(recu == corps);
    // The connection stays open for the next request.
    c.get(p(o->base() + "/sans-type"));
    const auto [t2, recu2] = c.reponse();
    EXPECT_NE(t2.find("\r\nContent-Type: application/octet-stream\r\nContent-Length: 3\r\n"),
              std::string::npos);
    EXPECT_EQ(recu2, "abc");
    c.get(p(o->base() + "/w.ts"));
    const auto [t3, recu3] = c.reponse();
    EXPECT_NE(t3.find("\r\nContent-Length: 300001\r\n"), std::string::npos) << t3;
    EXPECT_TRUE(recu3 == second);
    for (const auto& requete : o->recues()) {
        for (const char* absent : {"Range", "Cookie", "Referer", "Origin", "navigateur-de-test"})
            EXPECT_EQ(requete.find(absent), std::string::npos) << requete;
    }
}

TEST_P(RelaisFlux, SansLongueur_ConnectionCloseEtFin) {
    Scenario sc;
    sc["/c"] = {
        envoyer("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n"
                "Transfer-Encoding: chunked\r\n\r\n"
                "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")};
    sc["/f"] = {envoyer("HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\njusqu'a la fin")};
    // A stray length beside chunked framing, or one that is no number: the
    // framing holds, and no length that disagrees with it goes out.
    sc["/cl"] = {envoyer(ok("Transfer-Encoding: chunked\r\nContent-Length: 100\r\n",
                            en_morceaux("hello world")))};
    sc["/x"] = {envoyer(ok("Content-Length: 1e3\r\n", "jusqu'a la fin"))};
    auto o = origine(sc);
    for (const auto& [chemin, attendu] :
         {std::pair{"/c", "hello world"}, std::pair{"/f", "jusqu'a la fin"},
          std::pair{"/cl", "hello world"}, std::pair{"/x", "jusqu'a la fin"}}) {
        SCOPED_TRACE(chemin);
        Client c(port());
        c.get(p(o->base() + chemin));
        const auto t = c.tete();
        EXPECT_NE(t.find("\r\nConnection: close\r\n" + PROTECTION + "Cache-Control: no-store\r\n\r\n"),
                  std::string::npos)
            << t;
        EXPECT_EQ(t.find("Content-Length"), std::string::npos);
        EXPECT_TRUE(c.ferme());
        EXPECT_EQ(c.recus(), attendu);
    }
}

// A live stream goes out as it comes: bytes that wait go to the browser
// without waiting for a whole block. Each origin here stops for far longer
// than the test waits, so only bytes sent before the stop can arrive.
TEST_P(RelaisFlux, OctetsQuiAttendent_PartentSansAttendreLeBloc) {
    const auto corps = motif(2048 + 5000);
    Scenario sc;
    // A burst shorter than the first bytes, then one shorter than a block.
    sc["/rafales"] = {envoyer(ok("Content-Length: 10000000\r\n", corps.substr(0, 1000))),
                      pause("0.3"), envoyer(corps.substr(1000, 1048 + 5000)), pause("60")};
    // A steady trickle, never pausing long, chunked: a byte every 2 ms.
    sc["/goutte"] = {envoyer(ok("Transfer-Encoding: chunked\r\n", "")),
                     goutte(en_morceaux(std::string(300, 'g')).substr(0, 310), "0.002"),
                     pause("60")};
    auto o = origine(sc);
    for (const auto& [chemin, attendu] :
         {std::pair{"/rafales", corps}, std::pair{"/goutte", std::string(300, 'g')}}) {
        SCOPED_TRACE(chemin);
        Client c(port());
        c.get(p(o->base() + chemin));
        EXPECT_TRUE(c.tete(20s).starts_with("HTTP/1.1 200 OK"));
        while (c.recus().size() < attendu.size() && c.lire(20s)) {
        }
        EXPECT_TRUE(c.recus() == attendu) << c.recus().size();
    }
    // Each relay ends with its browser, before the origin does.
    attendre_fin_des_connexions();
}

TEST_P(RelaisFlux, CorpsPlusCourtQueSaLongueur_ConnexionFermee) {
    Scenario sc;
    sc["/court"] = {envoyer(ok("Content-Length: 100000\r\n", motif(70000)))};
    auto o = origine(sc);
    Client c(port());
    c.get(p(o->base() + "/court"));
    c.tete();
    EXPECT_TRUE(c.ferme());
    EXPECT_EQ(c.recus().size(), 70000u);
}

TEST_P(RelaisFlux, RuptureOuDelaiEnCoursDeFlux_FinSilencieuse) {
    essai::FluxCapture erreurs;
    const auto avant = lire_fichier(journal_);
    Scenario sc;
    sc["/rst"] = {envoyer(ok("Content-Length: 1000000\r\n", motif(100000))), pause("0.2"),
                  couper()};
    sc["/muet"] = {envoyer(ok("Content-Length: 1000000\r\n", motif(100000))), pause("5")};
    auto o = origine(sc);
    for (const char* chemin : {"/rst", "/muet"}) {
        SCOPED_TRACE(chemin);
        Client c(port());
        c.get(p(o->base() + chemin));
        EXPECT_TRUE(c.tete().starts_with("HTTP/1.1 200 OK"));
        EXPECT_TRUE(c.ferme());
        // Every byte that came before the fault went on.
        EXPECT_EQ(c.recus().size(), 100000u);
    }
    attendre_fin_des_connexions();
    // A reset under TLS may surface as a TLS error, which is logged; the
    // plain reset and every time-out stay silent. Nothing goes to the error
    // stream.
    EXPECT_EQ(erreurs.texte(), "");
    if (!GetParam()) {
        EXPECT_EQ(lire_fichier(journal_), avant);
    }
}

TEST_F(RelaisTest, NavigateurParti_FinSilencieuseEtServeurContinue) {
    essai::FluxCapture erreurs;
    Scenario sc;
    sc["/long"] = {envoyer(ok("Content-Length: 50000000\r\n", motif(300000))), pause("0.5"),
                   envoyer(motif(5000000)), pause("3")};
    Origine o(sc);
    {
        Client c(port());
        c.get(p(o.base() + "/long"));
        c.tete();
        c.lire();
        c.couper();
    }
    attendre_fin_des_connexions();
    EXPECT_EQ(erreurs.texte(), "");
    Client c(port());
    c.get("/p");
    EXPECT_EQ(c.reponse().second, "adresse refusee");
}

// Upstream connections to `port` that this machine holds open, as `ss` sees
// them from the connecting side.
int connexions_vers(int port) {
    const auto commande =
        "ss -tnH state established '( dport = :" + std::to_string(port) + " )' 2>/dev/null";
    FILE* f = popen(commande.c_str(), "r");
    if (!f) return -1;
    int n = 0;
    char ligne[512];
    while (fgets(ligne, sizeof ligne, f)) ++n;
    pclose(f);
    return n;
}

// A browser that leaves while the relay waits for upstream bytes frees the
// upstream connection at once, not when the next block is complete: here
// the stream trickles far too slowly to fill one before the test ends.
TEST_P(RelaisFlux, NavigateurPartiPendantLAttente_AmontLibere) {
    redemarrer(60s);
    essai::FluxCapture erreurs;
    const auto avant = lire_fichier(journal_);
    Scenario sc;
    // Before the first 2048 bytes (no head sent yet), then within a block.
    sc["/tete"] = {envoyer(ok("Content-Length: 1000000\r\n", "")),
                   goutte(std::string(400, 'x'), "0.1")};
    sc["/bloc"] = {envoyer(ok("Content-Length: 1000000\r\n", motif(2048))),
                   goutte(std::string(400, 'x'), "0.1")};
    // While the upstream head itself is awaited: interim answers without end.
    for (int i = 0; i < 600; ++i) {
        sc["/interim"].push_back(envoyer("HTTP/1.1 100 Continue\r\n\r\n"));
        sc["/interim"].push_back(pause("0.1"));
    }
    // A list read whole before anything goes out.
    sc["/liste.m3u8"] = {envoyer(ok("", "#EXTM3U\n")), goutte(std::string(400, '#'), "0.1")};
    auto o = origine(sc);
    for (const char* chemin : {"/interim", "/tete", "/bloc", "/tete&brut=1", "/liste.m3u8"}) {
        SCOPED_TRACE(chemin);
        Client c(port());
        const auto deja = o->recues().size();
        const std::string_view ch(chemin);
        const auto et = ch.find('&');
        c.get(p(o->base() + std::string(ch.substr(0, et))) +
              std::string(et == std::string_view::npos ? "" : ch.substr(et)));
        if (chemin == std::string("/bloc")) {
            c.tete();
            while (c.recus().size() < 2048 && c.lire()) {
            }
        } else {
            while (o->recues().size() == deja) std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(connexions_vers(o->port()), 1);
        c.couper();
        // Waits for the event, far longer than the relay needs.
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while (connexions_vers(o->port()) != 0 && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(connexions_vers(o->port()), 0);
    }
    // A browser that leaves is a normal end: no report, nothing logged.
    attendre_fin_des_connexions();
    EXPECT_EQ(erreurs.texte(), "");
    EXPECT_EQ(lire_fichier(journal_), avant);
}

// A browser that stops reading (a tab frozen in the background) is let go
// once a write has waited its limit, and the upstream with it.
TEST_P(RelaisFlux, NavigateurQuiNeLitPlus_Lache) {
    ecriture_ = 500ms;
    redemarrer(60s);
    auto o = origine({{"/gros",
                       {envoyer(ok("Content-Length: 268435456\r\n", "")),
                        essai::repeter(motif(65536), 4096)}}});
    Client c(port());
    c.get(p(o->base() + "/gros"));
    c.tete();
    // Nothing more is read; the buffers fill, then the relay's write waits.
    const auto limite = std::chrono::steady_clock::now() + 30s;
    while (connexions_vers(o->port()) != 0 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(connexions_vers(o->port()), 0);
    attendre_fin_des_connexions();
}

TEST_F(RelaisTest, UnFluxBloqueNeRetardePasLesAutres) {
    redemarrer(60s);
    Scenario sc;
    sc["/bloque"] = {envoyer(ok("Content-Length: 100000\r\n", "x")), pause("60")};
    sc["/vif"] = {envoyer(ok("Content-Length: 3\r\n", "abc"))};
    Origine o(sc);
    Client bloque(port());
    bloque.get(p(o.base() + "/bloque"));
    // Once its one byte has come through, its relay is stuck for a minute.
    EXPECT_TRUE(bloque.tete(20s).starts_with("HTTP/1.1 200 OK"));
    while (bloque.recus().empty() && bloque.lire(20s)) {
    }
    EXPECT_EQ(bloque.recus(), "x");
    Client vif(port());
    vif.get(p(o.base() + "/vif"));
    EXPECT_EQ(vif.reponse().second, "abc");
    EXPECT_FALSE(bloque.lire(0ms)) << "le flux bloqué a avancé";
}

// ------------------------------------------------------------ HLS and raw

TEST_F(RelaisTest, ListesHLS) {
    const std::string liste = "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"cle.bin\"\nseg1.ts\n";
    Scenario sc;
    sc["/a/liste.m3u8"] = {envoyer(
        ok("Content-Type: text/plain\r\nContent-Length: " + std::to_string(liste.size()) + "\r\n",
           liste))};
    sc["/va"] = {envoyer("HTTP/1.1 302 Found\r\nLocation: /b/c/index\r\n\r\n")};
    sc["/b/c/index"] = {envoyer(ok("Content-Type: Application/X-MpegURL\r\n", liste))};
    sc["/latin1"] = {envoyer(ok("", "#EXTM3U\n#EXTINF:1,T\xE9l\xE9\r\nx.ts"))};
    sc["/court"] = {envoyer(ok("Content-Length: 7\r\n", "#EXTM3U"))};
    sc["/bom.m3u8"] = {envoyer(ok("", "\xEF\xBB\xBF#EXTM3U\nx.ts\n"))};
    sc["/mauvaise"] = {envoyer(ok("", "#EXTM3U\nhttp://[::1/x.ts\n"))};
    // The first bytes stop while they may still begin a list: the test
    // waits for the rest, as it would for 2048 bytes.
    sc["/hesitante"] = {envoyer(ok("", "\r\n #EX")), pause("0.3"), envoyer("TM3U\nx.ts\n")};
    Origine o(sc);
    const auto b = o.base();
    const struct {
        std::string chemin;
        bool brut;
        std::string type, corps;
    } cas[] = {
        {"/a/liste.m3u8", false, "application/vnd.apple.mpegurl",
         "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + p(b + "/a/cle.bin") + "&cle=1\"\n" +
             p(b + "/a/seg1.ts") + "\n"},
        // Rewritten against where the redirect led.
        {"/va", false, "application/vnd.apple.mpegurl",
         "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + p(b + "/b/c/cle.bin") + "&cle=1\"\n" +
             p(b + "/b/c/seg1.ts") + "\n"},
        {"/a/liste.m3u8", true, "text/plain; charset=utf-8", liste},
        {"/latin1", false, "application/vnd.apple.mpegurl",
         "#EXTM3U\n#EXTINF:1,T\xEF\xBF\xBDl\xEF\xBF\xBD\n" + p(b + "/x.ts") + "\n"},
        {"/latin1", true, "text/plain; charset=utf-8", "#EXTM3U\n#EXTINF:1,T\xE9l\xE9\r\nx.ts"},
        {"/court", false, "application/vnd.apple.mpegurl", "#EXTM3U\n"},
        {"/hesitante", false, "application/vnd.apple.mpegurl",
         "\n #EXTM3U\n" + p(b + "/x.ts") + "\n"},
        // The byte-order mark stays in the text, so its line reads as an
        // address like any other.
        {"/bom.m3u8", false, "application/vnd.apple.mpegurl",
         p(b + "/\xEF\xBB\xBF#EXTM3U") + "\n" + p(b + "/x.ts") + "\n"},
    };
    Client c(port());
    for (const auto& k : cas) {
        SCOPED_TRACE(k.chemin + (k.brut ? " brut" : ""));
        c.get(p(b + k.chemin) + (k.brut ? "&brut=1" : ""));
        const auto [t, corps] = c.reponse();
        EXPECT_TRUE(t.starts_with("HTTP/1.1 200 OK\r\n")) << t;
        EXPECT_NE(t.find("\r\nContent-Type: " + k.type + "\r\nContent-Length: " +
                         std::to_string(k.corps.size()) + "\r\n" + PROTECTION +
                         "Cache-Control: no-store\r\n\r\n"),
                  std::string::npos)
            << t;
        EXPECT_EQ(corps, k.corps);
    }
    c.get(p(b + "/mauvaise"));
    const auto [t, corps] = c.reponse();
    EXPECT_TRUE(t.starts_with("HTTP/1.1 502 ")) << t;
    EXPECT_NE(corps.find("[::1/x.ts"), std::string::npos) << corps;
}

TEST_F(RelaisTest, CorpsLusEntiers_Plafonnes) {
    // 16 MiB from a Python origin may stall longer than the usual short
    // step on a loaded machine; the limits, not the clock, are tested here.
    redemarrer(20s);
    Scenario sc;
    // Announced beyond the limits: refused at once, the body never read.
    sc["/grande.m3u8"] = {
        envoyer(ok("Content-Length: 16777217\r\n", "#EXTM3U\n" + std::string(4000, '#'))),
        pause("5")};
    sc["/brut"] = {envoyer(ok("Content-Length: " + std::to_string(PLAFOND_BRUT + 1) + "\r\n",
                              "#EXTM3U\n")),
                   pause("5")};
    // Endless: read up to the limit, then refused; never held whole.
    sc["/brut-sans-fin"] = {envoyer(ok("", "#EXTM3U\n")),
                            essai::repeter(std::string(65536, 'x'), 100000)};
    // Not announced: read up to the limit, then refused.
    std::string grande = "#EXTM3U\n";
    while (grande.size() <= PLAFOND_HLS) grande += "#" + std::string(1 << 20, 'a') + "\n";
    sc["/sans-longueur.m3u8"] = {envoyer(ok("", grande)), pause("5")};
    sc["/juste.m3u8"] = {envoyer(ok("", grande.substr(0, PLAFOND_HLS)))};
    Origine o(sc);
    Client c(port());
    // A relay that read the announced bodies would meet the origin's
    // silence and time out with no answer at all: no clock is needed.
    for (const std::string cible : {"/grande.m3u8", "/brut", "/brut-sans-fin", "/sans-longueur.m3u8"}) {
        SCOPED_TRACE(cible);
        c.get(p(o.base() + cible) + (cible.starts_with("/brut") ? "&brut=1" : ""));
        const auto [t, corps] = c.reponse(ATTENTE_LONGUE);
        EXPECT_TRUE(t.starts_with("HTTP/1.1 502 ")) << t << corps.substr(0, 200);
        EXPECT_NE(corps.find("trop volumineux"), std::string::npos) << corps.substr(0, 200);
    }
    c.get(p(o.base() + "/juste.m3u8"));
    EXPECT_TRUE(c.reponse(ATTENTE_LONGUE).first.starts_with("HTTP/1.1 200 OK"));
}

// A body read whole that fails (a reset, shorter than announced, a broken
// chunk) is answered 502 with the reason, logged once; nothing goes to the
// error stream.
TEST_F(RelaisTest, CorpsEntierInterrompu_502EtJournal) {
    Scenario sc;
    sc["/l.m3u8"] = {envoyer(ok("Content-Length: 5000\r\n", "#EXTM3U\n" + std::string(3000, '#')))};
    sc["/petit"] = {envoyer(ok("Content-Length: 100\r\n", "#EXTM3U\n"))};
    sc["/rst.m3u8"] = {envoyer(ok("Content-Length: 5000\r\n", "#EXTM3U\n")), pause("0.2"), couper()};
    sc["/morceau.m3u8"] = {envoyer(ok("Transfer-Encoding: chunked\r\n", "8\r\n#EXTM3U\n\r\nzz\r\n"))};
    Origine o(sc);
    essai::FluxCapture erreurs;
    const struct {
        std::string cible;
        const char* raison;
    } cas[] = {
        {p(o.base() + "/l.m3u8"), "longueur annoncée"},
        {p(o.base() + "/petit") + "&brut=1", "longueur annoncée"},
        {p(o.base() + "/rst.m3u8"), "connexion interrompue"},
        {p(o.base() + "/morceau.m3u8"), "Corps en morceaux invalide"},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.cible);
        Client c(port());
        c.get(k.cible);
        const auto [t, corps] = c.reponse(ATTENTE_LONGUE);
        EXPECT_TRUE(t.starts_with("HTTP/1.1 502 ")) << t;
        EXPECT_NE(corps.find(k.raison), std::string::npos) << corps;
        const auto journal = lire_fichier(journal_);
        EXPECT_NE(journal.find(" INFO relais http://127.0.0.1:" + std::to_string(o.port())),
                  std::string::npos);
        EXPECT_NE(journal.find(" : " + corps + "\n"), std::string::npos) << journal;
    }
    attendre_fin_des_connexions();
    EXPECT_EQ(erreurs.texte(), "");
}

// The length of a body is the one its framing gives, never a stray header:
// chunked lists under 2048 bytes with a length beside them, one that
// announces far beyond the limits, and a 204 that announces a body.
TEST_F(RelaisTest, LongueurSelonLeCadrage) {
    const std::string liste = "#EXTM3U\nseg.ts\n";
    Scenario sc;
    sc["/l.m3u8"] = {envoyer(
        ok("Transfer-Encoding: chunked\r\nContent-Length: 100\r\n", en_morceaux(liste)))};
    sc["/g.m3u8"] = {envoyer(ok("Transfer-Encoding: chunked\r\nContent-Length: 999999999999\r\n",
                                en_morceaux(liste)))};
    sc["/vide"] = {envoyer("HTTP/1.1 204 No Content\r\nContent-Length: 50\r\n\r\n")};
    Origine o(sc);
    const auto b = o.base();
    const struct {
        std::string cible, type, corps;
    } cas[] = {
        {p(b + "/l.m3u8"), "application/vnd.apple.mpegurl", "#EXTM3U\n" + p(b + "/seg.ts") + "\n"},
        {p(b + "/l.m3u8") + "&brut=1", "text/plain; charset=utf-8", liste},
        {p(b + "/g.m3u8"), "application/vnd.apple.mpegurl", "#EXTM3U\n" + p(b + "/seg.ts") + "\n"},
        {p(b + "/g.m3u8") + "&brut=1", "text/plain; charset=utf-8", liste},
        {p(b + "/vide") + "&brut=1", "text/plain; charset=utf-8", ""},
        {p(b + "/vide"), "application/octet-stream", ""},
    };
    // One connection: each answer is whole and leaves it open.
    Client c(port());
    for (const auto& k : cas) {
        SCOPED_TRACE(k.cible);
        c.get(k.cible);
        const auto [t, corps] = c.reponse();
        EXPECT_TRUE(t.starts_with("HTTP/1.1 200 OK\r\n")) << t;
        EXPECT_NE(t.find("\r\nContent-Type: " + k.type + "\r\nContent-Length: " +
                         std::to_string(k.corps.size()) + "\r\n"),
                  std::string::npos)
            << t;
        EXPECT_EQ(corps, k.corps);
    }
}

// A sloppy head still plays: a bare CR ends a value; a value that keeps a
// control byte is left out (here the type, which then takes the default).
TEST_F(RelaisTest, TetesBaclees_LeFluxPasse) {
    Scenario sc;
    sc["/cr"] = {envoyer("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\r\nContent-Length: 3\r\r\n"
                         "\r\nabc")};
    sc["/nul"] = {envoyer("HTTP/1.1 200 OK\r\nContent-Type: video/\x01mp2t\r\n"
                          "Content-Length: 3\r\n\r\nabc")};
    Origine o(sc);
    Client c(port());
    for (const auto& [chemin, type] :
         {std::pair{"/cr", "video/mp2t"}, std::pair{"/nul", "application/octet-stream"}}) {
        SCOPED_TRACE(chemin);
        c.get(p(o.base() + chemin));
        const auto [t, corps] = c.reponse();
        EXPECT_TRUE(t.starts_with("HTTP/1.1 200 OK\r\n")) << t;
        EXPECT_NE(t.find("\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: 3\r\n"),
                  std::string::npos)
            << t;
        EXPECT_EQ(corps, "abc");
    }
}

// The relay never fetches through itself: neither an address that names
// it (any loopback address, or a name that resolves to one, on its port) nor
// a redirect that leads back to it, which would otherwise bounce between the
// origin and the relay thousands of times.
// A channel whose origin wants its own Referer and User-Agent, on the list,
// on each hop of a redirect, on the sub-list, the key and the segments.
TEST_F(RelaisTest, EntetesDeLaChaine_SurChaqueAdresse) {
    const std::string agent = "Lecteur/2.1 (compatible; essai)";
    const std::string referent = "https://chaine.example/direct?x=1&y=2";
    const auto exige = [&](std::string reponse) {
        return std::vector{exiger("User-Agent: " + agent), exiger("Referer: " + referent),
                           envoyer(std::move(reponse))};
    };
    const std::string maitre = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv/index.m3u8\n";
    const std::string variante =
        "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"cle.bin\"\n#EXT-X-MAP:URI=\"init.mp4\"\n"
        "#EXTINF:1,\nseg1.ts\n";
    Scenario sc;
    sc["/va"] = exige("HTTP/1.1 302 Found\r\nLocation: /maitre.m3u8\r\nContent-Length: 0\r\n\r\n");
    sc["/maitre.m3u8"] = exige(ok("", maitre));
    sc["/v/index.m3u8"] = exige(ok("", variante));
    for (const char* f : {"/v/cle.bin", "/v/init.mp4", "/v/seg1.ts"})
        sc[f] = exige(ok("Content-Length: 4\r\n", "TSTS"));
    Origine o(sc);
    const auto b = o.base();
    std::string suite = "&agent=";
    encoder_pourcent(agent, suite);
    suite += "&referent=";
    encoder_pourcent(referent, suite);

    Client c(port());
    // Without them the origin refuses, as it would the player.
    c.get(p(b + "/va"));
    EXPECT_TRUE(c.reponse().first.starts_with("HTTP/1.1 403 ")) << c.recus();
    c.get(p(b + "/va") + suite);
    auto [t, liste] = c.reponse();
    ASSERT_TRUE(t.starts_with("HTTP/1.1 200 ")) << t;
    EXPECT_EQ(liste, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n" + p(b + "/v/index.m3u8") + suite +
                         "\n");
    c.get(p(b + "/v/index.m3u8") + suite);
    std::tie(t, liste) = c.reponse();
    EXPECT_EQ(liste, "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + p(b + "/v/cle.bin") + suite +
                         std::string(MARQUE_CLE) + "\"\n#EXT-X-MAP:URI=\"" + p(b + "/v/init.mp4") + suite +
                         "\"\n#EXTINF:1,\n" + p(b + "/v/seg1.ts") + suite + "\n");
    for (const char* f : {"/v/cle.bin", "/v/init.mp4", "/v/seg1.ts"}) {
        SCOPED_TRACE(f);
        c.get(p(b + f) + suite + (f == std::string("/v/cle.bin") ? std::string(MARQUE_CLE) : ""));
        const auto [t2, corps] = c.reponse();
        EXPECT_TRUE(t2.starts_with("HTTP/1.1 200 ")) << t2;
        EXPECT_EQ(corps, "TSTS");
    }
    // Theirs in place of ours: one User-Agent, one Referer, nothing else.
    const auto recues = o.recues();
    ASSERT_EQ(recues.size(), 7u);
    for (std::size_t i = 1; i < recues.size(); ++i) {
        EXPECT_NE(recues[i].find("\r\nUser-Agent: " + agent + "\r\nReferer: " + referent + "\r\n"),
                  std::string::npos)
            << recues[i];
        EXPECT_EQ(recues[i].find(AGENT), std::string::npos);
    }

    // A value that could add a header of its own is refused before any fetch.
    c.get(p(b + "/va") + "&referent=x%0D%0AX-Injecte%3A+1");
    std::tie(t, liste) = c.reponse();
    EXPECT_TRUE(t.starts_with("HTTP/1.1 400 ")) << t;
    EXPECT_NE(t.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << t;
    EXPECT_TRUE(liste.starts_with("en-tête Referer refusé")) << liste;
    EXPECT_EQ(o.recues().size(), 7u);
}

TEST_F(RelaisTest, BoucleVersLeRelais_Refusee) {
    const std::string RAISON = "boucle : l'adresse mène au relais lui-même";
    const auto relais = "127.0.0.1:" + std::to_string(port());
    Scenario sc;
    sc["/boucle"] = {envoyer("HTTP/1.1 302 Found\r\nLocation: http://" + relais +
                             "/p?u=http%3A%2F%2F127.0.0.1%3A{port}%2Fboucle\r\n\r\n")};
    Origine o(sc);
    const auto p_ = std::to_string(port());
    for (const std::string& adresse :
         {o.base() + "/boucle", "http://" + relais + "/p?u=x", "http://localhost:" + p_ + "/",
          "http://127.0.0.2:" + p_ + "/", "http://[::1]:" + p_ + "/"}) {
        SCOPED_TRACE(adresse);
        const auto avant = lire_fichier(journal_);
        Client c(port());
        c.get(p(adresse));
        const auto [t, corps] = c.reponse();
        EXPECT_TRUE(t.starts_with("HTTP/1.1 502 ")) << t;
        EXPECT_EQ(corps, RAISON);
        const auto journal = lire_fichier(journal_).substr(avant.size());
        EXPECT_EQ(journal.find(RAISON), journal.rfind(RAISON)) << journal;
        EXPECT_NE(journal.find(" INFO relais " + adresse + " : " + RAISON + "\n"),
                  std::string::npos)
            << journal;
    }
    // The origin saw the first request only.
    EXPECT_EQ(o.recues().size(), 1u);
}

// ------------------------------------------------------------ a real stream

// A stream made by ffmpeg (master list, TS variant with an AES-128 key, fMP4
// variant with its initialisation section), crawled through the relay and
// compared byte for byte with the direct download.
TEST_F(RelaisTest, FluxHLSReelParcouruOctetPourOctet) {
    const auto dossier = essai::dossier_temporaire();
    const std::string commande = "python3 " KOVA_SOURCE_DIR "/tests/peers/hls_reel.py " +
                                 dossier.string() + " " + std::to_string(port()) + " 2>&1";
    FILE* f = popen(commande.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string sortie;
    char ligne[4096];
    while (fgets(ligne, sizeof ligne, f)) sortie += ligne;
    const int statut = pclose(f);
    EXPECT_EQ(statut, 0) << sortie;
    EXPECT_NE(sortie.find("identiques"), std::string::npos) << sortie;
    std::error_code ec;
    fs::remove_all(dossier, ec);
}

}  // namespace
}  // namespace kova
