// The channel list against real peers: a local TLS origin trusted through
// SSL_CERT_FILE, cache files whose modification time the test sets.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "channels/playlist_essai.hpp"

namespace kova {
namespace {

using essai::ANCIENNE;
using essai::CHEMIN;
using essai::couper;
using essai::envoyer;
using essai::lire;
using essai::LIVREE;
using essai::NEUVE;
using essai::ok;
using essai::Origine;
using essai::pause;
using essai::port_ferme;
using essai::PlaylistTest;
using essai::repeter;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// `pieces` in chunked framing.
std::string morceaux(const std::vector<std::string>& pieces) {
    std::string r;
    // Room for the 16 hexadecimal digits of a 64-bit size, the line break and the final zero: 19
    // bytes.
    char taille[20];
    for (const auto& p : pieces) {
        // Chunk sizes are written in hexadecimal: a piece of 26 bytes is announced as "1a".
        std::snprintf(taille, sizeof taille, "%zx\r\n", p.size());
        // Pieces must not be empty: a size of 0 is the end mark, and the client would stop reading
        // there.
        r += taille + p + "\r\n";
    }
    return r + "0\r\n\r\n";
}

// The cache is fresh strictly below 21600 s, six hours; at exactly that age it is stale. A
// negative age, from a clock set back for instance, counts as fresh.
TEST(PlaylistRegles, AgeEtAcceptation) {
    EXPECT_TRUE(cache_frais(-3600s));  // written in the future
    EXPECT_TRUE(cache_frais(0s));
    EXPECT_TRUE(cache_frais(std::chrono::duration<double>(21599.999)));
    EXPECT_FALSE(cache_frais(21600s));
    EXPECT_FALSE(cache_frais(std::chrono::duration<double>(21600.001)));

    // ASCII blanks, vertical tab and form feed included, are skipped, then "#EXTM3U" must follow
    // exactly, in capitals. A byte order mark is not a blank, so it makes the list refused.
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

// The ages surround the six-hour limit. The 21599 s case leaves about one second between setting
// the file's time and the check made by playlist(), beyond which the cache would rightly be stale.
TEST_F(PlaylistTest, AgeDuCacheDecideDuTelechargement) {
    const struct {
        std::chrono::seconds age;
        bool telecharge;
    } cas[] = {{-3600s, false}, {0s, false}, {21599s, false}, {21600s, true}, {72h, true}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.age.count());
        // A new origin for each case, so that the count of requests starts from zero.
        auto o = origine({envoyer(ok(NEUVE))});
        regler(o->base("localhost"));
        // The time is the one read back from the disk, which the file system may have rounded;
        // comparing with the requested time could fail for that alone.
        const auto avant = poser_cache(ANCIENNE, c.age);
        const auto r = playlist();
        EXPECT_EQ(o->recues().size(), c.telecharge ? 1u : 0u);
        if (c.telecharge) {
            EXPECT_EQ(r.provenance, EN_LIGNE);
            EXPECT_EQ(r.liste, NEUVE);
            EXPECT_EQ(lire(cache_), NEUVE);
            // A download renews the file's time and so starts a new six-hour period.
            EXPECT_GT(fs::last_write_time(cache_), avant);
        } else {
            EXPECT_EQ(r.provenance, CACHE);
            EXPECT_EQ(r.liste, ANCIENNE);
            // Serving the cache must leave its time alone, or a list read often enough would never
            // grow old and never be renewed.
            EXPECT_EQ(fs::last_write_time(cache_), avant);
        }
        // Neither path logs anything. The call also moves the reading mark forward, so the next
        // case sees its own records alone.
        EXPECT_EQ(journal_recent(), "");
    }
}

TEST_F(PlaylistTest, PremierLancementEnLigneOctetPourOctet) {
    // Leading white space kept, bytes that are not UTF-8 kept, chunked framing.
    const std::string liste = "\r\n  #EXTM3U\n#EXTINF:-1,T\xE9l\xE9\nhttp://a/b\n";
    // The cut after 5 bytes falls just behind the "#", in the middle of "#EXTM3U": the list can be
    // recognised only once the chunks are joined.
    auto o = origine({envoyer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                              morceaux({liste.substr(0, 5), liste.substr(5)}))});
    regler(o->base("localhost"));
    ASSERT_FALSE(fs::exists(cache_));
    const auto r = playlist();
    EXPECT_EQ(r.provenance, EN_LIGNE);
    EXPECT_EQ(r.liste, liste);
    EXPECT_EQ(lire(cache_), liste);
    // Nothing may remain beside the cache, such as a temporary file from the write.
    EXPECT_EQ(autres_fichiers(), std::vector<std::string>{});
    // The request went out as the upstream client forms it, verified TLS.
    EXPECT_NE(o->recues().at(0).find("GET " + CHEMIN + " HTTP/1.1\r\n"), std::string::npos);
    // Fresh now: the next call stays off the network.
    EXPECT_EQ(playlist().provenance, CACHE);
    EXPECT_EQ(o->recues().size(), 1u);
}

// Each failure is played twice, with a stale cache and with none, and must give the cache first
// and the shipped snapshot otherwise. The last field is a piece of the cause expected in the log.
// "corps court" counts 8 bytes, the length of "#EXTM3U\n", out of the 500 announced. "trop
// annoncee" is over the limit by its header alone; "trop longue" announces nothing and sends 8
// bytes more than the limit, so the bytes received have to be counted.
TEST_F(PlaylistTest, ChaqueEchecRetombeSurLeCacheOuLInstantane) {
    const auto& c = essai::certificats();
    const std::string tete_ok = "HTTP/1.1 200 OK\r\n\r\n";  // body until the close
    const struct Cas {
        const char* nom;
        std::vector<essai::Action> actions;  // empty: nothing listens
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
            // By default the address is a port just closed, which gives the refused connection of
            // the "refus" case; a case with actions replaces it by its origin.
            std::string base = "https://localhost:" + std::to_string(port_ferme());
            if (!k.actions.empty()) {
                o = k.autosigne ? std::make_unique<Origine>(essai::Scenario{{CHEMIN, k.actions}},
                                                            c.autosigne, c.autosigne_cle)
                                : origine(k.actions);
                base = o->base("localhost");
            }
            // Short where the time-out is the point; roomy elsewhere.
            regler(base, std::string_view(k.nom) == "delai" ? 400ms : 5000ms);
            std::error_code ec;
            // Clears what the previous round left, since the fixture's folder serves for the whole
            // test.
            fs::remove(cache_, ec);
            fs::file_time_type avant{};
            // Seven hours is past the six-hour limit, so a download is tried, yet the old list
            // remains good enough to fall back on.
            if (avec_cache) avant = poser_cache(ANCIENNE, 7h);

            const auto r = playlist();
            if (avec_cache) {
                EXPECT_EQ(r.provenance, CACHE);
                EXPECT_EQ(r.liste, ANCIENNE);
                EXPECT_EQ(lire(cache_), ANCIENNE);
                // A failure must not make the old list look newly fetched.
                EXPECT_EQ(fs::last_write_time(cache_), avant);
            } else {
                EXPECT_EQ(r.provenance, INSTANTANE);
                EXPECT_EQ(r.liste, LIVREE);
                // The snapshot is served but not copied into the cache: written there, it would
                // pass for a fresh download and hold off the real one for six hours.
                EXPECT_FALSE(fs::exists(cache_));
            }
            EXPECT_EQ(autres_fichiers(), std::vector<std::string>{});
            const auto j = journal_recent();
            // The pattern covers one whole record: stamp, level, fixed words and a cause free of
            // line breaks. The cause is therefore part of the message, not a failure attached on
            // following lines.
            EXPECT_TRUE(std::regex_search(
                j, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} WARNING "
                              "playlist injoignable : [^\n]+\n$")))
                << j;
            EXPECT_NE(j.find(k.dans_le_journal), std::string::npos) << j;
            // One attempt; no tolerant retry for a certificate that does not
            // verify (it would have sent a request).
            if (o) {
                const auto recues = o->recues();
                // Connections that brought no request appear as empty entries and are left out.
                // With the self-signed certificate the client gives up during the TLS handshake,
                // before sending anything, hence 0.
                EXPECT_EQ(std::count_if(recues.begin(), recues.end(),
                                        [](const auto& r) { return !r.empty(); }),
                          k.autosigne ? 0 : 1);
            }
        }
    }
}

// A source that trickles the list, every wait short but the whole endless:
// the download has its own limit, then the cache answers (and the log says
// why), as for any failure.
TEST_F(PlaylistTest, UneSourceAuCompteGouttesNeRetientPasLaListe) {
    auto o = origine({envoyer("HTTP/1.1 200 OK\r\n\r\n#EXTM3U\n"),
                      essai::goutte(std::string(400, 'x'), "0.05")});
    // The 5000 ms apply to a single wait and are never reached here; the 1 s limit on the whole
    // download has to end it. The sources are built by hand because regler sets the delay but not
    // this limit, which is put in before the provider is made.
    auto s = sources(o->base("localhost"), 5000ms);
    s.limite = 1s;
    liste_ = std::make_shared<ListeChaines>(s);
    poser_cache(ANCIENNE, 7h);
    const auto r = playlist();
    EXPECT_EQ(r.provenance, CACHE);
    EXPECT_EQ(r.liste, ANCIENNE);
    const auto j = journal_recent();
    EXPECT_NE(j.find(" WARNING playlist injoignable : Délai dépassé"), std::string::npos) << j;
}

// What a write killed in the middle left behind is removed at start; a
// temporary still young (another copy writing) and other files stay.
TEST_F(PlaylistTest, TemporairesAbandonnesRetiresAuDemarrage) {
    const auto dossier = cache_.parent_path();
    // The stream is closed at the end of its statement, before the time is set; closing it
    // afterwards would write the byte then and bring the file's time back to now.
    const auto poser = [&](const std::string& nom, std::chrono::hours age) {
        std::ofstream(dossier / nom) << "x";
        fs::last_write_time(dossier / nom, fs::file_time_type::clock::now() - age);
    };
    // The name is the cache's own, then 16 hexadecimal digits and ".tmp". The three files separate
    // the two conditions: this one is old and bears such a name, the next has the name but not the
    // age, the last the age but not the name.
    poser("playlist.m3u8.0123456789abcdef.tmp", std::chrono::hours(2));
    poser("playlist.m3u8.fedcba9876543210.tmp", std::chrono::hours(0));
    poser("autre.tmp", std::chrono::hours(2));
    // Building the provider is enough to trigger the removal: playlist() is not called, so this
    // address is never used for a download.
    regler("https://localhost:1");
    EXPECT_FALSE(fs::exists(dossier / "playlist.m3u8.0123456789abcdef.tmp"));
    EXPECT_TRUE(fs::exists(dossier / "playlist.m3u8.fedcba9876543210.tmp"));
    EXPECT_TRUE(fs::exists(dossier / "autre.tmp"));
}

TEST_F(PlaylistTest, TailleLimiteIncluse) {
    // Exactly 64 MiB, sent until the close: accepted.
    auto o = origine({envoyer("HTTP/1.1 200 OK\r\n\r\n#EXTM3U\n"),
                      repeter("12345678", TAILLE_MAX_PLAYLIST / 8 - 1)});
    regler(o->base("localhost"), 5000ms);
    const auto r = playlist();
    EXPECT_EQ(r.provenance, EN_LIGNE);
    // The first piece is 8 bytes and the repeated one adds 8 × (limit / 8 − 1), which makes the
    // limit to the byte. One more repetition is the "trop longue" case above, which is refused.
    EXPECT_EQ(r.liste.size(), TAILLE_MAX_PLAYLIST);
    EXPECT_EQ(fs::file_size(cache_), TAILLE_MAX_PLAYLIST);
}

// The transfer succeeds here and the content is at fault, so the log has other words than for a
// failed download and gives the size received, 0 for the empty body. The fallbacks are the same,
// and the rejected body must not reach the cache.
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
    // Begins like a valid list, so it passes the check on content and the write alone can fail. At
    // 300 000 bytes or more it is well beyond the 65 536 allowed below.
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
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error the code can handle, so it must be set before the limit is
        // lowered.
        const auto signal_avant = signal(SIGXFSZ, SIG_IGN);
        rlimit limite = ancienne;
        // Lowering the soft limit alone keeps the hard one in place, which lets an unprivileged
        // process raise it again afterwards.
        limite.rlim_cur = 65536;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
        const auto r = playlist();
        // Restored right after the call and before any check, as the limit weighs on every file
        // the process writes. The limit goes back first, then the signal, so that the default
        // action is never active under the low limit.
        setrlimit(RLIMIT_FSIZE, &ancienne);
        signal(SIGXFSZ, signal_avant);

        // Handled like a failed download: the fallbacks answer, and the
        // cache is untouched.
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
        // The partly written temporary must be gone too, not just kept out of the cache's place.
        EXPECT_EQ(autres_fichiers(), std::vector<std::string>{});
        const auto j = journal_recent();
        EXPECT_NE(j.find(" WARNING playlist reçue mais impossible à garder en cache : fichier "
                         "trop volumineux pour le système\n"),
                  std::string::npos)
            << j;
        // Not downloaded again for nothing before the cache's age allows it.
        EXPECT_EQ(playlist().provenance, avec_cache ? CACHE : INSTANTANE);
        // One request for both calls. The cache is still seven hours old, or absent, so its age
        // alone would have allowed another download: the provider has to remember the attempt
        // itself.
        EXPECT_EQ(o->recues().size(), 1u);
    }
}

}  // namespace
}  // namespace kova
