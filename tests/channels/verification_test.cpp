// Channel checks: what a first few bytes are, what a failure means, where a
// DASH manifest's media is, and whole checks against a local origin of
// working and broken channels on several loopback hosts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "base/journal.hpp"
#include "channels/mpd.hpp"
#include "channels/verification.hpp"
#include "support/pairs.hpp"
#include "support/processus.hpp"

namespace kova::verification {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each packet is 4 header bytes plus 184 bytes of 0xff, 188 in total, so paquets(2) has the sync
// byte 0x47 at offsets 0 and 188. Tests cut or shift this string to break that spacing.
std::string paquets(int n) {
    std::string p;
    for (int i = 0; i < n; ++i) p += "\x47\x1f\xff\x10" + std::string(184, '\xff');
    return p;
}

// Recognition works on bytes alone, with no content type. A single TS packet is refused because
// one leading 0x47 is just the letter G, as the GET case shows; a second 0x47 must follow 188
// bytes later.
TEST(Sonde, PremiersOctets) {
    const struct {
        const char* nom;
        // Samples with NUL bytes inside are built with an explicit length, since a plain literal
        // would stop at the first NUL. Their literals are split after the size byte because a hex
        // escape takes as many hex digits as follow: \x18 directly before "ftyp" would swallow the
        // f.
        std::string octets;
        bool media;
    } cas[] = {
        {"deux paquets TS", paquets(2), true},
        {"un seul paquet TS", paquets(1), false},
        {"TS décalé", "x" + paquets(2), false},
        {"ftyp",
         std::string("\0\0\0\x18"
                     "ftypisom",
                     12),
         true},
        {"moof",
         std::string("\0\0\0\x08"
                     "moof",
                     8),
         true},
        {"boîte inconnue",
         std::string("\0\0\0\x08"
                     "abcd",
                     8),
         false},
        {"ID3", std::string("ID3\x04\0\0\0\0\0\0", 10), true},
        {"ADTS", "\xff\xf1\x50\x80\x02\x1f\xfc", true},
        {"MP3", "\xff\xfb\x90\x64", true},
        {"ni ADTS ni MP3", "\xff\xff\xff\xff", false},
        {"Ogg", "OggS\0", true},
        {"texte qui commence par G", "GET / HTTP/1.1\r\n" + std::string(300, '.'), false},
        {"liste HLS", "#EXTM3U\n#EXTINF:2,\na.ts\n", false},
        {"page", "<!DOCTYPE html><html></html>", false},
        {"vide", "", false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(media_reconnu(c.octets), c.media);
    }
    // Either argument can settle it. Here the body is no page, so the type decides, with its
    // charset parameter ignored.
    EXPECT_TRUE(page_html("text/html; charset=utf-8", "{}"));
    // Without a type the body decides, after a byte order mark, a newline and spaces, and whatever
    // the case of the tag.
    EXPECT_TRUE(page_html("", "\xEF\xBB\xBF\n  <HTML lang=fr>"));
    EXPECT_FALSE(page_html("application/octet-stream", "#EXTM3U"));
    // The MPD root element must be found past the XML declaration; the bare word MPD in the next
    // check is not enough.
    EXPECT_TRUE(manifeste_dash("", "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:x\">"));
    EXPECT_FALSE(manifeste_dash("text/plain", "MPD"));
}

TEST(Sonde, SansRequete) {
    const struct {
        const char* url;
        std::optional<std::string> detail;  // nullopt: it must be probed
    } cas[] = {
        {"[NO PUBLIC STREAM]", "pas d'adresse de flux"},
        {"", "pas d'adresse de flux"},
        {"rtmp://212.200.230.50:1935/RTV/rtv1", "flux rtmp : un navigateur ne le lit pas"},
        {"RTSP://h/x", "flux rtsp : un navigateur ne le lit pas"},
        {"https://www.youtube.com/@EuronewsAlbania/live", "page YouTube"},
        {"https://youtu.be/abc", "page YouTube"},
        {"https://user@M.Twitch.TV:443/x", "page Twitch"},
        {"https://ok.ru/live/1", "page OK.ru"},
        {"http:///chemin", "adresse sans serveur"},
        {"https://notyoutube.com/live.m3u8", std::nullopt},
        {"  http://h/flux.m3u8 ", std::nullopt},
        {"https://www.publicsenat.fr/direct", std::nullopt},  // a page only its answer tells
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.url);
        const auto v = sans_sonde(c.url);
        // This has to stop the case on a mismatch: once both sides agree, a verdict in v
        // guarantees that c.detail can be dereferenced below.
        ASSERT_EQ(v.has_value(), c.detail.has_value());
        if (v) {
            // The parentheses around the Verdict keep the preprocessor from splitting the macro's
            // arguments at the commas inside the braces. The whole verdict is compared, so reason
            // and resolution must be empty.
            EXPECT_EQ(*v, (Verdict{"non vérifiable", "", *c.detail, ""}));
        }
    }
}

// An HTTP status is judged by its number, a connection failure by its cause: a timeout has its own
// reason, while a refused certificate or no cause at all counts as unreachable. For a bad address,
// the BOUCLE text makes the difference between refused and not found. 403 is a plain refusal at
// this level; the whole checks can turn it into a geographic block.
TEST(Sonde, Echecs) {
    using G = EchecAmont::Genre;
    const struct {
        EchecAmont echec;
        std::string_view etat, raison;
    } cas[] = {
        {EchecAmont(404, "Not Found", {}), HORS_SERVICE, INTROUVABLE},
        {EchecAmont(410, "Gone", {}), HORS_SERVICE, INTROUVABLE},
        {EchecAmont(302, "Found", {}), HORS_SERVICE, INTROUVABLE},  // a redirect not followed
        {EchecAmont(401, "", {}), HORS_SERVICE, REFUSEE},
        {EchecAmont(403, "Forbidden", {}), HORS_SERVICE, REFUSEE},
        {EchecAmont(429, "", {}), HORS_SERVICE, REFUSEE},
        {EchecAmont(451, "", {}), GEOBLOQUEE, ""},
        {EchecAmont(502, "Bad Gateway", {}), HORS_SERVICE, ERREUR_SERVEUR},
        {EchecAmont(G::connexion, "délai dépassé", CauseEchec::delai), HORS_SERVICE, DELAI_DEPASSE},
        {EchecAmont(G::connexion, "nom inconnu"), HORS_SERVICE, INJOIGNABLE},
        {EchecAmont(G::connexion, "certificat refusé", CauseEchec::tls), HORS_SERVICE, INJOIGNABLE},
        {EchecAmont(G::protocole, "Réponse HTTP invalide"), HORS_SERVICE, ERREUR_SERVEUR},
        {EchecAmont(G::adresse, "adresse invalide"), HORS_SERVICE, INTROUVABLE},
        {EchecAmont(G::adresse, std::string(BOUCLE)), HORS_SERVICE, REFUSEE},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.echec.what());
        const auto v = verdict_echec(c.echec);
        EXPECT_EQ(v.etat, c.etat);
        EXPECT_EQ(v.raison, c.raison);
        // The failure's own message must pass through unchanged, as it is the detail attached to
        // the verdict.
        EXPECT_EQ(v.detail, c.echec.what());
    }
}

// The order of preference is video before audio, the first representation, then the initialization
// segment before a media segment. Without an initialization, $Number$ starts from startNumber and
// $Time$ from the first t of the timeline.
TEST(Dash, PremierMedia) {
    const std::string base = "https://cdn.test/live/chaine/manifest.mpd?jeton=1";
    const struct {
        const char* nom;
        std::string mpd;
        // nullopt means that no media can be named, either because there is no representation or
        // because the text is not XML.
        std::optional<std::string> attendu;
    } cas[] = {
        {"modèle de l'ensemble, vidéo après l'audio",
         R"(<MPD xmlns="urn:mpeg:dash:schema:mpd:2011"><Period>
            <AdaptationSet mimeType="audio/mp4"><Representation id="a"/></AdaptationSet>
            <AdaptationSet contentType="video">
              <SegmentTemplate initialization="init-$RepresentationID$-$Bandwidth$.mp4" media="$Number$.m4s"/>
              <Representation id="v1" bandwidth="800"/><Representation id="v2"/>
            </AdaptationSet></Period></MPD>)",
         "https://cdn.test/live/chaine/init-v1-800.mp4"},
        {"BaseURL à chaque niveau",
         R"(<MPD><BaseURL>https://autre.test/racine/</BaseURL><Period><BaseURL>p/</BaseURL>
            <AdaptationSet mimeType="video/mp4"><BaseURL>../v/</BaseURL>
              <Representation id="r"><BaseURL>r1/</BaseURL>
                <SegmentTemplate media="s$Number%05d$.m4s" startNumber="42"/></Representation>
            </AdaptationSet></Period></MPD>)",
         "https://autre.test/racine/v/r1/s00042.m4s"},
        {"chronologie : le premier temps",
         R"(<MPD><Period><AdaptationSet contentType="video"><SegmentTemplate media="$RepresentationID$_$Time$.m4s">
            <SegmentTimeline><S t="9000" d="90"/><S d="90"/></SegmentTimeline></SegmentTemplate>
            <Representation id="hd"/></AdaptationSet></Period></MPD>)",
         "https://cdn.test/live/chaine/hd_9000.m4s"},
        {"liste de segments",
         R"(<MPD><Period><AdaptationSet contentType="video"><Representation id="x"><SegmentList>
            <Initialization sourceURL="debut.mp4"/><SegmentURL media="1.m4s"/></SegmentList>
            </Representation></AdaptationSet></Period></MPD>)",
         "https://cdn.test/live/chaine/debut.mp4"},
        {"un fichier entier",
         R"(<MPD><Period><AdaptationSet contentType="video"><Representation id="x">
            <BaseURL>film.mp4</BaseURL><SegmentBase indexRange="0-99"/></Representation>
            </AdaptationSet></Period></MPD>)",
         "https://cdn.test/live/chaine/film.mp4"},
        {"radio : l'audio faute de vidéo",
         R"(<MPD><Period><AdaptationSet mimeType="audio/mp4"><SegmentTemplate initialization="a/init.mp4"/>
            <Representation id="a"/></AdaptationSet></Period></MPD>)",
         "https://cdn.test/live/chaine/a/init.mp4"},
        {"sans représentation", "<MPD><Period/></MPD>", std::nullopt},
        {"pas du XML", "#EXTM3U\n", std::nullopt},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(premier_media_dash(c.mpd, base), c.attendu);
    }
}

// ---------------------------------------------------------------- whole checks

constexpr auto ATTENTE = 60s;  // only reached when something is wrong
const std::vector<std::string> HOTES = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
const std::string REFUS = "127.0.0.4";  // answers 403 to everything, its root too

// SetUp starts the log and the origin but no verifier: a test must call creer() before it uses
// verificateur_, which lets it choose how many probes run at once. url() needs the port read in
// SetUp.
class VerificationTest : public testing::Test {
  protected:
    void SetUp() override {
        dossier_ = essai::dossier_temporaire();
        journal_ = dossier_ / "kova_iptv.log";
        journal::configurer(journal_);
        std::string hotes;
        for (const auto& h : HOTES) hotes += (hotes.empty() ? "" : ",") + h;
        origine_ = std::make_unique<essai::Processus>(
            "/usr/bin/python3",
            std::vector<std::string>{KOVA_SOURCE_DIR "/tests/peers/chaines.py",
                                     (dossier_ / "origine").string(), "--hotes", hotes, "--refus",
                                     REFUS},
            std::map<std::string, std::string>{}, dossier_, "origine");
        // The port is known only once the origin has printed it, so nothing may be read from its
        // output before this wait. On failure the test stops here with the origin's error output.
        ASSERT_TRUE(origine_->attendre_sortie("port ", ATTENTE)) << origine_->erreur();
        const auto s = origine_->sortie();
        // The 5 skips "port " itself; stoi then stops at the first character that is not a digit.
        port_ = std::stoi(s.substr(s.find("port ") + 5));
    }
    // The verifier goes first, while its origin and the folder holding its database still exist.
    // Resetting a null pointer does nothing, so this also works when SetUp failed or creer() was
    // not called. The error_code overload keeps a failed removal from throwing.
    void TearDown() override {
        verificateur_.reset();
        origine_.reset();
        std::error_code ec;
        fs::remove_all(dossier_, ec);
    }

    void creer(std::size_t simultanees = 4) {
        Reglages r;
        // The database lives in the test's own temporary folder, so no verdict carries over from
        // another test.
        r.base = dossier_ / "verifications.sqlite";
        r.simultanees = simultanees;
        r.intervalle_hote = INTERVALLE;
        // Some channels never answer and have to be waited out, so both limits are kept well below
        // ATTENTE.
        r.delai = 5s;
        r.budget = 8s;
        // This stands for the program's own port. An address that leads back to it must be
        // refused, which ChaqueGenreDeChaine checks through the copy in port_propre_.
        r.port_propre = std::uint16_t(essai::port_inutilise());
        port_propre_ = r.port_propre;
        // Verdict ages follow this clock, so a test can move a day forward without waiting. The
        // lambda captures this: the verifier must not outlive the fixture.
        r.horloge = [this] { return horloge_.load(); };
        verificateur_ = std::make_unique<Verificateur>(std::move(r));
    }

    std::string url(const std::string& hote, const std::string& chemin) const {
        return "http://" + hote + ":" + std::to_string(port_) + chemin;
    }

    // Runs one check to its end.
    Progression verifier(std::vector<std::string> urls, bool forcer = false) {
        // The fields are the source, the displayed name, the addresses and whether to probe again
        // despite a recent verdict. demarrer returns before the check is done, hence the wait that
        // follows; progress read earlier could still change.
        EXPECT_TRUE(verificateur_->demarrer({"essai", "Essai", std::move(urls), forcer}));
        EXPECT_TRUE(verificateur_->attendre_repos(ATTENTE));
        return verificateur_->progression();
    }

    // Starting at revision 0 asks for the results from the beginning, up to a limit far above any
    // list here. A channel listed twice leaves one entry, as the address is the key.
    std::map<std::string, Verdict> verdicts() const {
        std::map<std::string, Verdict> v;
        for (const auto& r : verificateur_->resultats(0, 100000)) v[r.url] = r.verdict;
        return v;
    }

    // The origin's requests: per address, when each arrived and when its
    // answer ended (or its client left).
    struct Requete {
        // An fin of 1e12 marks a request still open; the 1e11 test in requetes() relies on real
        // times staying far below it.
        double debut, fin = 1e12;
        std::string chemin;
    };
    std::map<std::string, std::vector<Requete>> requetes() const {
        std::map<std::string, std::vector<Requete>> r;
        std::istringstream s(origine_->sortie());
        for (std::string ligne; std::getline(s, ligne);) {
            std::istringstream l(ligne);
            const bool fin = ligne.starts_with("fin ");
            if (fin) l.ignore(4);
            double t;
            std::string hote, chemin;
            // Other lines, such as the one announcing the port, do not begin with a number and are
            // skipped here.
            if (!(l >> t >> hote >> chemin)) continue;
            auto& liste = r[hote];
            if (!fin) {
                liste.push_back({t, 1e12, chemin});
                continue;
            }
            // An end line carries no identifier, so it closes the earliest request still open for
            // that path. The break leaves a later request for the same path open.
            for (auto& q : liste)
                if (q.chemin == chemin && q.fin > 1e11) {
                    q.fin = t;
                    break;
                }
        }
        return r;
    }
    std::size_t nombre_requetes() const {
        std::size_t n = 0;
        for (const auto& [h, t] : requetes()) n += t.size();
        return n;
    }

    // The spacing checks in ChaqueGenreDeChaine are written for this value: 0.2 s is half of it
    // and 0.3 s is the floor for the median. Change them together.
    static constexpr auto INTERVALLE = 400ms;
    fs::path dossier_, journal_;
    int port_ = 0;
    std::uint16_t port_propre_ = 0;
    std::unique_ptr<essai::Processus> origine_;
    // In seconds. Atomic because the verifier may read it while the test thread advances it.
    std::atomic<std::int64_t> horloge_{1'800'000'000};
    // Declared after horloge_, which its clock reads, so it is destroyed before it.
    std::unique_ptr<Verificateur> verificateur_;
};

TEST_F(VerificationTest, ChaqueGenreDeChaine) {
    creer();
    const auto [a, b, c, r] = std::tuple{HOTES[0], HOTES[1], HOTES[2], REFUS};
    const struct {
        std::string url;
        Verdict attendu;  // detail: only checked when given
    } cas[] = {
        {url(a, "/c1/hls/maitre.m3u8"), {"en service", "", "", "1080p"}},
        {url(a, "/c2/ts"), {"en service", "", "", ""}},
        {url(b, "/c3/fmp4/liste.m3u8"), {"en service", "", "", ""}},
        {url(b, "/c4/aac/liste.m3u8"), {"en service", "", "", ""}},
        {url(b, "/c5/mp3"), {"en service", "", "", ""}},
        {url(c, "/c6/aes/liste.m3u8"), {"en service", "", "", ""}},
        {url(c, "/c7/dash/manifest.mpd"), {"en service", "", "", ""}},
        {url(a, "/c8/lent/maitre.m3u8"), {"en service", "", "", "1080p"}},
        {url(a, "/c9/muet"), {"hors service", "délai dépassé", "", ""}},
        {url(b, "/c10/goutte"), {"hors service", "délai dépassé", "", ""}},
        {url(c, "/c11/geo"), {"géobloquée", "", "Le serveur a répondu 403 Forbidden", ""}},
        {url(r, "/c12/geo"), {"hors service", "refusée", "", ""}},
        {url(a, "/c13/interdit451"), {"géobloquée", "", "", ""}},
        {url(a, "/c14/mort"),
         {"hors service", "introuvable", "Le serveur a répondu 404 Not Found", ""}},
        {url(b, "/c15/erreur"), {"hors service", "erreur du serveur", "", ""}},
        {url(c, "/c16/page"), {"page web", "", "page HTML au lieu d'un flux", ""}},
        {url(c, "/c17/hls-page/liste.m3u8"), {"page web", "", "", ""}},
        {url(b, "/c18/seg403/liste.m3u8"), {"géobloquée", "", "", ""}},
        {url(a, "/c19/pasvideo"),
         {"hors service", "pas une vidéo", "contenu non reconnu (text/plain)", ""}},
        {url(a, "/c20/vide"), {"hors service", "pas une vidéo", "réponse vide", ""}},
        {"http://127.0.0.1:" + std::to_string(essai::port_inutilise()) + "/ferme",
         {"hors service", "serveur injoignable", "", ""}},
        {"http://localhost:" + std::to_string(port_propre_) + "/p?u=x",
         {"hors service", "refusée", std::string(BOUCLE), ""}},
        {"https://www.youtube.com/@chaine/live", {"non vérifiable", "", "page YouTube", ""}},
        {"rtmp://h/direct", {"non vérifiable", "", "", ""}},
        {"[NO PUBLIC STREAM]", {"non vérifiable", "", "", ""}},
    };
    std::vector<std::string> urls;
    for (const auto& x : cas) urls.push_back(x.url);
    urls.push_back(cas[0].url);  // a channel listed twice is one probe, two channels

    const auto p = verifier(urls);
    EXPECT_EQ(p.etat, "terminée");
    EXPECT_EQ(p.source, "essai");
    EXPECT_EQ(p.nom, "Essai");
    // Counts are in channels, not probes: 25 cases plus the repeated one make 26.
    EXPECT_EQ(p.total, urls.size());
    EXPECT_EQ(p.verifiees, urls.size());
    // Eight cases work, and the repeated first one makes nine. The five figures add up to the 26
    // channels, so adding a case means changing one of them and the log line below.
    EXPECT_EQ(p.resume.at("en service"), 9u);
    EXPECT_EQ(p.resume.at("géobloquée"), 3u);
    EXPECT_EQ(p.resume.at("page web"), 2u);
    EXPECT_EQ(p.resume.at("non vérifiable"), 3u);
    EXPECT_EQ(p.resume.at("hors service"), 9u);

    const auto v = verdicts();
    for (const auto& x : cas) {
        SCOPED_TRACE(x.url);
        // Stops before at(), which would throw for an address without a verdict.
        ASSERT_TRUE(v.count(x.url));
        const auto& obtenu = v.at(x.url);
        EXPECT_EQ(obtenu.etat, x.attendu.etat);
        EXPECT_EQ(obtenu.raison, x.attendu.raison);
        EXPECT_EQ(obtenu.resolution, x.attendu.resolution);
        if (!x.attendu.detail.empty()) {
            EXPECT_NE(obtenu.detail.find(x.attendu.detail), std::string::npos) << obtenu.detail;
        }
    }

    // Polite: one host never had two requests in hand at once (with a margin
    // of half the interval), and its requests came the interval apart. The
    // origin sees them through the scheduling of a busy machine, which can
    // bring one pair closer by more than any fixed margin: the spacing is
    // judged on the median gap, which a client without pacing fails and a
    // late wake-up does not move.
    for (auto& [hote, liste] : requetes()) {
        SCOPED_TRACE(hote);
        // The loop below compares neighbours, so the requests must be in order of arrival.
        std::sort(liste.begin(), liste.end(),
                  [](const auto& a, const auto& b) { return a.debut < b.debut; });
        std::vector<double> ecarts;
        for (std::size_t i = 1; i < liste.size(); ++i) {
            ecarts.push_back(liste[i].debut - liste[i - 1].debut);
            // A request that never ended keeps its fin of 1e12, so any later request to the same
            // host fails here.
            EXPECT_GE(liste[i].debut, liste[i - 1].fin - 0.2) << liste[i].chemin;
        }
        // A host with a single request has no gap, and the median below would read outside an
        // empty vector.
        if (ecarts.empty()) continue;
        // Only the middle element needs to be in place. With an even count this is the upper of
        // the two middle gaps: index 2 of 4.
        std::nth_element(ecarts.begin(), ecarts.begin() + ecarts.size() / 2, ecarts.end());
        EXPECT_GE(ecarts[ecarts.size() / 2], 0.3);
    }
    // One line in the log for the whole check.
    const auto journal = essai::lire_fichier(journal_);
    std::size_t lignes = 0;
    for (auto i = journal.find("vérification des chaînes"); i != std::string::npos;
         i = journal.find("vérification des chaînes", i + 1))
        ++lignes;
    EXPECT_EQ(lignes, 1u) << journal;
    EXPECT_NE(journal.find("vérification des chaînes de « Essai » terminée : 26 chaînes sur 26"),
              std::string::npos)
        << journal;
}

// Each address costs one request, so request totals show directly whether a check probed. Failures
// are remembered as well: the dead channel is not asked again within the day.
TEST_F(VerificationTest, UnJourSansNouvelleSonde) {
    creer();
    const std::vector<std::string> urls = {url(HOTES[0], "/c1/ts"), url(HOTES[1], "/c2/mort")};
    verifier(urls);
    const auto apres_la_premiere = nombre_requetes();
    EXPECT_EQ(apres_la_premiere, 2u);

    // Within the day: nothing probed, every verdict counted at once.
    horloge_ += 23 * 3600;
    auto p = verifier(urls);
    EXPECT_EQ(nombre_requetes(), apres_la_premiere);
    EXPECT_EQ(p.etat, "terminée");
    EXPECT_EQ(p.verifiees, 2u);
    EXPECT_EQ(p.resume.at("en service"), 1u);
    // Unless the viewer asks.
    verifier(urls, true);
    EXPECT_EQ(nombre_requetes(), 2 * apres_la_premiere);
    // And a day after that check, again.
    horloge_ += 24 * 3600;
    verifier(urls);
    // The day runs from the forced check, not the first one: the clock is now 47 hours past the
    // start, 24 past the last probe.
    EXPECT_EQ(nombre_requetes(), 3 * apres_la_premiere);

    // A channel played: its verdict now, whatever the check said.
    const auto revision = verificateur_->progression().revision;
    // Taking the revision beforehand isolates what this call changes: one new result, stamped with
    // the injected clock, replacing the verdict of the dead channel.
    verificateur_->noter_lecture(urls[1], {"en service", "", "", "720p"});
    const auto nouveaux = verificateur_->resultats(revision, 10);
    ASSERT_EQ(nouveaux.size(), 1u);
    EXPECT_EQ(nouveaux[0].url, urls[1]);
    EXPECT_EQ(nouveaux[0].verdict.resolution, "720p");
    EXPECT_EQ(nouveaux[0].quand, horloge_.load());
    EXPECT_EQ(verificateur_->progression().revision, revision + 1);
}

// Two slots are held by channels that never answer, so whatever else is queued can start only if
// the limit or the stop fails.
TEST_F(VerificationTest, ArretEtSimultanees) {
    creer(2);
    // Six channels that never answer, on four hosts: two probed at a time.
    std::vector<std::string> urls;
    // The modulo 3 keeps REFUS out and puts m0, m1 and m2 on different hosts. Host pacing
    // therefore cannot explain why m2 is not asked: only the limit of two holds it back.
    for (int i = 0; i < 6; ++i)
        urls.push_back(url(HOTES[std::size_t(i) % 3], "/m" + std::to_string(i) + "/muet"));
    // A working channel at the end of the queue: probed after the stop, it would show in the
    // origin's output.
    urls.push_back(url(HOTES[0], "/c/ts"));
    ASSERT_TRUE(verificateur_->demarrer({"essai", "Essai", urls, false}));
    // One check at a time: a second start is refused, even from another source, while the first
    // runs.
    EXPECT_FALSE(verificateur_->demarrer({"autre", "Autre", urls, false}));
    // Makes sure that probing has begun, so the stop meets requests in flight rather than an
    // untouched queue.
    ASSERT_TRUE(origine_->attendre_sortie("/m1/muet", ATTENTE));
    verificateur_->arreter();
    // Read before the wait for rest: the stopped state must show at once, without waiting for the
    // silent channels to time out.
    const auto p = verificateur_->progression();
    EXPECT_EQ(p.etat, "arrêtée");
    EXPECT_EQ(p.verifiees, 0u);
    EXPECT_NE(p.fin, 0);
    // The probes in flight end within their step's limit, and leave nothing.
    EXPECT_TRUE(verificateur_->attendre_repos(ATTENTE));
    EXPECT_TRUE(verdicts().empty());
    // Read after the verifier has come to rest, so a request sent late by the stopped check would
    // be caught too.
    const auto sortie = origine_->sortie();
    EXPECT_EQ(sortie.find("/m2/muet"), std::string::npos) << sortie;
    EXPECT_EQ(sortie.find("/c/ts"), std::string::npos) << sortie;

    // A new check may start, and finishes.
    const auto q = verifier({url(HOTES[1], "/d/ts")});
    EXPECT_EQ(q.resume.at("en service"), 1u);
}

// The 2,059 channels of the shipped public list, offline: every one fails
// fast, and the log gets one line. Runs itself again in a network namespace
// of its own with loopback alone (root and unshare needed).
TEST(VerificationHorsLigne, ListePublique) {
    // The variable separates the two roles: without it this process launches the isolated copy and
    // returns; with it the real check below runs. It also keeps the copy from launching another.
    if (!std::getenv("KOVA_HORS_LIGNE")) {
        // Tries an empty command in a new network namespace first, so a machine that forbids it
        // skips the test instead of failing it.
        if (geteuid() != 0 || std::system("unshare --net true 2>/dev/null") != 0)
            GTEST_SKIP() << "espace réseau isolé indisponible (root et unshare requis)";
        const auto dossier = essai::dossier_temporaire();
        const auto soi = fs::read_symlink("/proc/self/exe").string();
        // A new namespace starts with loopback down, so the shell raises it first. The arguments
        // after the script become $0, this test binary, and $@, the filter. Through exec the
        // binary replaces the shell, and its exit status is the one read below.
        essai::Processus enfant("/usr/bin/unshare",
                                {"--net", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"",
                                 soi, "--gtest_filter=VerificationHorsLigne.ListePublique"},
                                {{"KOVA_HORS_LIGNE", "1"}}, dossier, "hors_ligne");
        const auto statut = enfant.attendre(5min);
        EXPECT_EQ(statut, 0) << enfant.sortie() << enfant.erreur();
        // Shows the copy's output from its first test line, leaving out what gtest prints before
        // it.
        std::cout << enfant.sortie().substr(enfant.sortie().find("[ RUN"));
        return;
    }
    const auto dossier = essai::dossier_temporaire();
    journal::configurer(dossier / "kova_iptv.log");
    std::ifstream liste(KOVA_SOURCE_DIR "/www/playlist.m3u8");
    std::vector<std::string> urls;
    for (std::string ligne; std::getline(liste, ligne);)
        if (!ligne.empty() && ligne[0] != '#') urls.push_back(ligne);
    // Blank lines and lines starting with # are left out; each remaining line is one channel.
    // Changing the playlist means changing this figure and the ones below.
    ASSERT_EQ(urls.size(), 2059u);
    Reglages r;  // the program's own limits
    r.base = dossier / "verifications.sqlite";
    Verificateur v(r);
    const auto debut = std::chrono::steady_clock::now();
    ASSERT_TRUE(v.demarrer({"publique", "Liste publique", urls, false}));
    // Shorter than the 5 minutes the launching process allows, so a check that hangs is reported
    // here first.
    ASSERT_TRUE(v.attendre_repos(4min));
    const auto duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut);
    // Not const, because the summary is read with [] below, which inserts a zero for a missing
    // state.
    auto p = v.progression();
    EXPECT_EQ(p.etat, "terminée");
    EXPECT_EQ(p.verifiees, 2059u);
    // count rather than at(), as a state that no channel reached may be missing from the summary.
    EXPECT_EQ(p.resume.count("en service"), 0u);
    std::cout << "2 059 chaînes hors ligne en " << duree.count()
              << " s : " << p.resume["hors service"] << " hors service, "
              << p.resume["non vérifiable"] << " non vérifiables\n";
    const auto journal = essai::lire_fichier(dossier / "kova_iptv.log");
    // Stricter than counting the phrase: the whole log must be a single line, so one line per
    // failed channel would show here.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1) << journal;
    EXPECT_NE(journal.find("vérification des chaînes de « Liste publique » terminée : 2059 chaînes "
                           "sur 2059"),
              std::string::npos)
        << journal;
}

}  // namespace
}  // namespace kova::verification
