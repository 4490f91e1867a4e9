// The route "/api/playlist" of the real server, spoken to with curl, its
// list coming from a local TLS origin.
#include <chrono>
#include <cstdio>
#include <future>
#include <regex>
#include <thread>

#include "http/route_essai.hpp"
#include "support/client.hpp"

namespace kova {
namespace {

using essai::ANCIENNE;
using essai::envoyer;
using essai::LIVREE;
using essai::NEUVE;
using essai::ok;
using essai::pause;
using essai::port_ferme;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using essai::corps;
using essai::sans_date;

class RoutePlaylistTest : public essai::RouteTest {
  protected:
    std::string get(const std::string& cible) { return curl(cible); }
};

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
