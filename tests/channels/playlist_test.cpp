// The channel list against real peers: a local TLS origin trusted through
// SSL_CERT_FILE, cache files whose modification time the test sets, the real
// server spoken to with curl.
#include "channels/playlist.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "app/base/journal.hpp"
#include "channels/pairs.hpp"
#include "http/serveur.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::couper;
using test::envoyer;
using test::Origine;
using test::pause;
using test::repeter;

const std::string CHEMIN = "/Free-TV/IPTV/master/playlist.m3u8";
const std::string NEUVE = "#EXTM3U\n#EXTINF:-1,Neuve\nhttp://a/neuve.m3u8\n";
const std::string ANCIENNE = "#EXTM3U\n#EXTINF:-1,Ancienne\nhttp://a/ancienne.m3u8\n";
const std::string LIVREE = "#EXTM3U\n#EXTINF:-1,Livree\nhttp://a/livree.m3u8\n";

std::string ok(const std::string& corps) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(corps.size()) + "\r\n\r\n" +
           corps;
}

std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A loopback port where nothing listens.
int port_ferme() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t t = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &t);
    close(s);
    return ntohs(a.sin_port);
}

// curl's whole output (head with -i, then body).
std::string curl(int port, const std::string& cible) {
    const std::string commande =
        "curl -s -i --noproxy '*' --max-time 30 'http://127.0.0.1:" + std::to_string(port) + cible +
        "'";
    std::string sortie;
    if (FILE* f = popen(commande.c_str(), "r")) {
        char tampon[65536];
        for (std::size_t n; (n = std::fread(tampon, 1, sizeof tampon, f)) > 0;)
            sortie.append(tampon, n);
        pclose(f);
    }
    return sortie;
}

// `pieces` in chunked framing.
std::string morceaux(const std::vector<std::string>& pieces) {
    std::string r;
    char taille[20];
    for (const auto& p : pieces) {
        std::snprintf(taille, sizeof taille, "%zx\r\n", p.size());
        r += taille + p + "\r\n";
    }
    return r + "0\r\n\r\n";
}

std::string corps(const std::string& r) {
    const auto fin = r.find("\r\n\r\n");
    return fin == std::string::npos ? "" : r.substr(fin + 4);
}

class PlaylistTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { test::certificats(); }  // before the first TLS use

    void SetUp() override {
        dossier_ = test::dossier_temporaire();
        cache_ = dossier_ / "donnees" / "playlist.m3u8";
        fs::create_directories(cache_.parent_path());
        www_ = dossier_ / "www";
        fs::create_directories(www_);
        std::ofstream(www_ / "playlist.m3u8", std::ios::binary) << LIVREE;
        std::ofstream(www_ / "index.html", std::ios::binary) << "<p>lecteur</p>";
        journal_ = dossier_ / "kova_iptv.log";
        journal::configurer(journal_);
    }
    void TearDown() override {
        essais::remplacer_sources_playlist(std::nullopt);
        std::error_code ec;
        fs::remove_all(dossier_, ec);
    }

    SourcesPlaylist sources(const std::string& base, std::chrono::milliseconds delai = 400ms) {
        return {base + CHEMIN, cache_, www_ / "playlist.m3u8", delai};
    }
    void regler(const std::string& base, std::chrono::milliseconds delai = 400ms) {
        essais::remplacer_sources_playlist(sources(base, delai));
    }
    // An origin serving `actions` at the source's path, over TLS.
    static std::unique_ptr<Origine> origine(std::vector<test::Action> actions) {
        const auto& c = test::certificats();
        return std::make_unique<Origine>(test::Scenario{{CHEMIN, std::move(actions)}}, c.localhost,
                                         c.localhost_cle);
    }

    // A cache holding `octets`, last written `age` ago.
    fs::file_time_type poser_cache(const std::string& octets, std::chrono::seconds age) {
        std::ofstream(cache_, std::ios::binary) << octets;
        const auto t = fs::file_time_type::clock::now() - age;
        fs::last_write_time(cache_, t);
        return fs::last_write_time(cache_);
    }

    // What the log received since the last call.
    std::string journal_recent() {
        const auto tout = lire(journal_);
        auto r = tout.substr(std::min(lu_, tout.size()));
        lu_ = tout.size();
        return r;
    }

    // Files of the data folder other than the cache (left-over temporaries).
    std::vector<std::string> autres_fichiers() {
        std::vector<std::string> r;
        for (const auto& e : fs::directory_iterator(cache_.parent_path()))
            if (e.path() != cache_) r.push_back(e.path().filename().string());
        return r;
    }

    fs::path dossier_, cache_, www_, journal_;
    std::size_t lu_ = 0;
};

TEST(PlaylistRegles, AgeEtAcceptation) {
    EXPECT_TRUE(cache_frais(-3600s));  // written in the future
    EXPECT_TRUE(cache_frais(0s));
    EXPECT_TRUE(cache_frais(std::chrono::duration<double>(21599.999)));
    EXPECT_FALSE(cache_frais(21600s));
    EXPECT_FALSE(cache_frais(std::chrono::duration<double>(21600.001)));

    const struct {
        std::string corps;
        bool acceptee;
    } cas[] = {
        {"#EXTM3U\n", true},
        {"#EXTM3U", true},
        {"\r\n  #EXTM3U\n", true},
        {" \t\n\r\v\f#EXTM3U x", true},
        {"#EXTM3Ux", true},  // only the first 7 bytes are looked at
        {"\xEF\xBB\xBF#EXTM3U\n", false},
        {"#extm3u\n", false},
        {"", false},
        {"   ", false},
        {"#EXTM3", false},
        {"\xC2\xA0#EXTM3U", false},  // no-break space: not ASCII white space
        {"<html>#EXTM3U", false},
    };
    for (const auto& c : cas) EXPECT_EQ(playlist_acceptee(c.corps), c.acceptee) << c.corps;
}

TEST_F(PlaylistTest, AgeDuCacheDecideDuTelechargement) {
    const struct {
        std::chrono::seconds age;
        bool telecharge;
    } cas[] = {{-3600s, false}, {0s, false}, {21599s, false}, {21600s, true}, {72h, true}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.age.count());
        auto o = origine({envoyer(ok(NEUVE))});
        regler(o->base("localhost"));
        const auto avant = poser_cache(ANCIENNE, c.age);
        const auto r = playlist();
        EXPECT_EQ(o->recues().size(), c.telecharge ? 1u : 0u);
        if (c.telecharge) {
            EXPECT_EQ(r.provenance, EN_LIGNE);
            EXPECT_EQ(r.liste, NEUVE);
            EXPECT_EQ(lire(cache_), NEUVE);
            EXPECT_GT(fs::last_write_time(cache_), avant);
        } else {
            EXPECT_EQ(r.provenance, CACHE);
            EXPECT_EQ(r.liste, ANCIENNE);
            EXPECT_EQ(fs::last_write_time(cache_), avant);
        }
        EXPECT_EQ(journal_recent(), "");
    }
}

TEST_F(PlaylistTest, PremierLancementEnLigneOctetPourOctet) {
    // Leading white space kept, bytes that are not UTF-8 kept, chunked framing.
    const std::string liste = "\r\n  #EXTM3U\n#EXTINF:-1,T\xE9l\xE9\nhttp://a/b\n";
    auto o = origine({envoyer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                              morceaux({liste.substr(0, 5), liste.substr(5)}))});
    regler(o->base("localhost"));
    ASSERT_FALSE(fs::exists(cache_));
    const auto r = playlist();
    EXPECT_EQ(r.provenance, EN_LIGNE);
    EXPECT_EQ(r.liste, liste);
    EXPECT_EQ(lire(cache_), liste);
    EXPECT_EQ(autres_fichiers(), std::vector<std::string>{});
    // The request went out as the upstream client forms it, verified TLS.
    EXPECT_NE(o->recues().at(0).find("GET " + CHEMIN + " HTTP/1.1\r\n"), std::string::npos);
    // Fresh now: the next call stays off the network.
    EXPECT_EQ(playlist().provenance, CACHE);
    EXPECT_EQ(o->recues().size(), 1u);
}

TEST_F(PlaylistTest, ChaqueEchecRetombeSurLeCacheOuLInstantane) {
    const auto& c = test::certificats();
    const std::string tete_ok = "HTTP/1.1 200 OK\r\n\r\n";  // body until the close
    const struct Cas {
        const char* nom;
        std::vector<test::Action> actions;  // empty: nothing listens
        bool autosigne;
        std::string dans_le_journal;
    } cas[] = {
        {"404", {envoyer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")}, false, "404"},
        {"500", {envoyer("HTTP/1.1 500 Internal Server Error\r\n\r\n")}, false, "500"},
        {"refus", {}, false, "refusée"},
        {"delai", {pause("3")}, false, "Délai dépassé"},
        {"certificat", {envoyer(ok(NEUVE))}, true, "Échec TLS"},
        {"coupure",
         {envoyer("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n#EXTM3U\n"), couper()},
         false,
         "interrompue"},
        {"corps court",
         {envoyer("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n#EXTM3U\n")},
         false,
         "liste interrompue (8 octets sur 500)"},
        {"morceaux invalides",
         {envoyer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n#EXTM3U\r\n")},
         false,
         "Corps en morceaux invalide"},
        {"trop annoncee",
         {envoyer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(TAILLE_MAX_PLAYLIST + 1) +
                  "\r\n\r\n#EXTM3U\n")},
         false,
         "liste trop volumineuse (plus de 64 Mio)"},
        {"trop longue",
         {envoyer(tete_ok + "#EXTM3U\n"), repeter("12345678", TAILLE_MAX_PLAYLIST / 8)},
         false,
         "liste trop volumineuse (plus de 64 Mio)"},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        for (bool avec_cache : {true, false}) {
            SCOPED_TRACE(avec_cache ? "cache périmé" : "sans cache");
            std::unique_ptr<Origine> o;
            std::string base = "https://localhost:" + std::to_string(port_ferme());
            if (!k.actions.empty()) {
                o = k.autosigne ? std::make_unique<Origine>(test::Scenario{{CHEMIN, k.actions}},
                                                            c.autosigne, c.autosigne_cle)
                                : origine(k.actions);
                base = o->base("localhost");
            }
            // Short where the time-out is the point; roomy elsewhere.
            regler(base, std::string_view(k.nom) == "delai" ? 400ms : 5000ms);
            std::error_code ec;
            fs::remove(cache_, ec);
            fs::file_time_type avant{};
            if (avec_cache) avant = poser_cache(ANCIENNE, 7h);

            const auto r = playlist();
            if (avec_cache) {
                EXPECT_EQ(r.provenance, CACHE);
                EXPECT_EQ(r.liste, ANCIENNE);
                EXPECT_EQ(lire(cache_), ANCIENNE);
                EXPECT_EQ(fs::last_write_time(cache_), avant);
            } else {
                EXPECT_EQ(r.provenance, INSTANTANE);
                EXPECT_EQ(r.liste, LIVREE);
                EXPECT_FALSE(fs::exists(cache_));
            }
            EXPECT_EQ(autres_fichiers(), std::vector<std::string>{});
            const auto j = journal_recent();
            EXPECT_TRUE(std::regex_search(
                j, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} WARNING "
                              "playlist injoignable : [^\n]+\n$")))
                << j;
            EXPECT_NE(j.find(k.dans_le_journal), std::string::npos) << j;
            // One attempt; no tolerant retry for a certificate that does not
            // verify (it would have sent a request).
            if (o) {
                const auto recues = o->recues();
                EXPECT_EQ(std::count_if(recues.begin(), recues.end(),
                                        [](const auto& r) { return !r.empty(); }),
                          k.autosigne ? 0 : 1);
            }
        }
    }
}

TEST_F(PlaylistTest, TailleLimiteIncluse) {
    // Exactly 64 MiB, sent until the close: accepted.
    auto o = origine({envoyer("HTTP/1.1 200 OK\r\n\r\n#EXTM3U\n"),
                      repeter("12345678", TAILLE_MAX_PLAYLIST / 8 - 1)});
    regler(o->base("localhost"), 5000ms);
    const auto r = playlist();
    EXPECT_EQ(r.provenance, EN_LIGNE);
    EXPECT_EQ(r.liste.size(), TAILLE_MAX_PLAYLIST);
    EXPECT_EQ(fs::file_size(cache_), TAILLE_MAX_PLAYLIST);
}

TEST_F(PlaylistTest, CorpsRejetes) {
    const struct {
        std::string corps;
    } cas[] = {{"\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,x\n"},
               {"#extm3u\n"},
               {""},
               {"<!DOCTYPE html><html></html>"}};
    for (const auto& k : cas) {
        SCOPED_TRACE(k.corps);
        for (bool avec_cache : {true, false}) {
            auto o = origine({envoyer(ok(k.corps))});
            regler(o->base("localhost"));
            std::error_code ec;
            fs::remove(cache_, ec);
            fs::file_time_type avant{};
            if (avec_cache) avant = poser_cache(ANCIENNE, 7h);
            const auto r = playlist();
            EXPECT_EQ(r.provenance, avec_cache ? CACHE : INSTANTANE);
            EXPECT_EQ(r.liste, avec_cache ? ANCIENNE : LIVREE);
            if (avec_cache) {
                EXPECT_EQ(lire(cache_), ANCIENNE);
                EXPECT_EQ(fs::last_write_time(cache_), avant);
            } else {
                EXPECT_FALSE(fs::exists(cache_));
            }
            const auto j = journal_recent();
            EXPECT_NE(j.find(" WARNING playlist inattendue (" + std::to_string(k.corps.size()) +
                             " octets), ignorée\n"),
                      std::string::npos)
                << j;
        }
    }
}

// A write that fails part-way: the file-size limit of the process (which
// binds root too) stops the temporary file after 64 KiB, as a full disk
// would.
TEST_F(PlaylistTest, EcritureInterrompueLaisseLAncienCacheEntier) {
    std::string grande = "#EXTM3U\n";
    while (grande.size() < 300000) grande += "#EXTINF:-1,Chaine\nhttp://a/flux.m3u8\n";
    for (bool avec_cache : {true, false}) {
        SCOPED_TRACE(avec_cache ? "cache périmé" : "sans cache");
        auto o = origine({envoyer(ok(grande))});
        regler(o->base("localhost"), 5000ms);
        std::error_code ec;
        fs::remove(cache_, ec);
        fs::file_time_type avant{};
        if (avec_cache) avant = poser_cache(ANCIENNE, 7h);

        rlimit ancienne{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &ancienne), 0);
        const auto signal_avant = signal(SIGXFSZ, SIG_IGN);
        rlimit limite = ancienne;
        limite.rlim_cur = 65536;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
        const auto r = playlist();
        setrlimit(RLIMIT_FSIZE, &ancienne);
        signal(SIGXFSZ, signal_avant);

        // The good list is served all the same; the cache is untouched.
        EXPECT_EQ(r.provenance, EN_LIGNE);
        EXPECT_EQ(r.liste, grande);
        if (avec_cache) {
            EXPECT_EQ(lire(cache_), ANCIENNE);
            EXPECT_EQ(fs::last_write_time(cache_), avant);
        } else {
            EXPECT_FALSE(fs::exists(cache_));
        }
        EXPECT_EQ(autres_fichiers(), std::vector<std::string>{});
        const auto j = journal_recent();
        EXPECT_NE(j.find(" WARNING playlist injoignable : fichier trop volumineux pour le "
                         "système\n"),
                  std::string::npos)
            << j;
    }
}

// ------------------------------------------------------ through the server

class RoutePlaylistTest : public PlaylistTest {
  protected:
    void SetUp() override {
        PlaylistTest::SetUp();
        serveur_ = std::make_unique<Serveur>("127.0.0.1", 0, [this] { return www_; });
        boucle_ = std::thread([this] { serveur_->servir(); });
    }
    void TearDown() override {
        serveur_->arreter();
        boucle_.join();
        PlaylistTest::TearDown();
    }
    std::string get(const std::string& cible) { return curl(serveur_->port(), cible); }

    std::unique_ptr<Serveur> serveur_;
    std::thread boucle_;
};

std::string sans_date(std::string r) {
    return std::regex_replace(r, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: D\r\n");
}

TEST_F(RoutePlaylistTest, TroisProvenancesOctetPourOctet) {
    auto o = origine({envoyer(ok(NEUVE))});
    auto attendu = [](const std::string& liste, const std::string& provenance) {
        return "HTTP/1.1 200 OK\r\nServer: KOVA-IPTV\r\nDate: D\r\n"
               "Content-Type: application/vnd.apple.mpegurl\r\nContent-Length: " +
               std::to_string(liste.size()) + "\r\nX-Provenance: " + provenance +
               "\r\nCache-Control: no-store\r\n\r\n" + liste;
    };
    // Nothing reachable, no cache: the snapshot.
    regler("https://localhost:" + std::to_string(port_ferme()));
    EXPECT_EQ(sans_date(get("/api/playlist")), attendu(LIVREE, "instantan%C3%A9"));
    // Online, a query ignored; then the fresh cache.
    regler(o->base("localhost"));
    EXPECT_EQ(sans_date(get("/api/playlist?x=1")), attendu(NEUVE, "en%20ligne"));
    EXPECT_EQ(sans_date(get("/api/playlist")), attendu(NEUVE, "cache"));
    EXPECT_EQ(o->recues().size(), 1u);
    // Not this route: the static files, which have no such file.
    EXPECT_EQ(get("/api/playlist/").substr(0, 13), "HTTP/1.1 404 ");
}

TEST_F(RoutePlaylistTest, AucuneListe503EnClair) {
    regler("https://localhost:" + std::to_string(port_ferme()));
    fs::remove(www_ / "playlist.m3u8");
    for (int i = 0; i < 2; ++i) {  // and the next request is served the same way
        const auto r = get("/api/playlist");
        EXPECT_EQ(sans_date(r),
                  "HTTP/1.1 503 Service Unavailable\r\nServer: KOVA-IPTV\r\nDate: D\r\n"
                  "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 31\r\n"
                  "Cache-Control: no-store\r\n\r\nliste des chaînes indisponible");
    }
}

TEST_F(RoutePlaylistTest, DeuxDemandesEnsembleUnSeulTelechargement) {
    auto o = origine({pause("1"), envoyer(ok(NEUVE))});
    regler(o->base("localhost"), 5000ms);
    poser_cache(ANCIENNE, 7h);
    auto a = std::async(std::launch::async, [&] { return get("/api/playlist"); });
    auto b = std::async(std::launch::async, [&] { return get("/api/playlist"); });
    const auto ra = a.get(), rb = b.get();
    EXPECT_EQ(corps(ra), NEUVE);
    EXPECT_EQ(corps(rb), NEUVE);
    const bool a_en_ligne = ra.find("\r\nX-Provenance: en%20ligne\r\n") != std::string::npos;
    const auto& autre = a_en_ligne ? rb : ra;
    EXPECT_TRUE(a_en_ligne || rb.find("\r\nX-Provenance: en%20ligne\r\n") != std::string::npos);
    EXPECT_NE(autre.find("\r\nX-Provenance: cache\r\n"), std::string::npos) << autre;
    EXPECT_EQ(o->recues().size(), 1u);
}

TEST_F(RoutePlaylistTest, UnTelechargementLentNeRetientQueLaListe) {
    auto o = origine({pause("3"), envoyer(ok(NEUVE))});
    regler(o->base("localhost"), 10000ms);
    poser_cache(ANCIENNE, 7h);
    auto a = std::async(std::launch::async, [&] { return get("/api/playlist"); });
    // Once the download has begun, a second list request waits for it…
    while (o->recues().empty()) std::this_thread::sleep_for(10ms);
    auto b = std::async(std::launch::async, [&] { return get("/api/playlist"); });
    // …while the rest of the server answers at once.
    EXPECT_EQ(corps(get("/__kova_iptv")), "KOVA IPTV");
    EXPECT_EQ(corps(get("/index.html")), "<p>lecteur</p>");
    EXPECT_EQ(a.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(b.wait_for(0s), std::future_status::timeout);

    const auto ra = a.get(), rb = b.get();
    EXPECT_NE(ra.find("\r\nX-Provenance: en%20ligne\r\n"), std::string::npos) << ra;
    EXPECT_NE(rb.find("\r\nX-Provenance: cache\r\n"), std::string::npos) << rb;
    EXPECT_EQ(corps(rb), NEUVE);
    EXPECT_EQ(o->recues().size(), 1u);
}

}  // namespace
}  // namespace kova
