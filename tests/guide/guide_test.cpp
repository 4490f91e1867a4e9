// The guide as the route uses it: the files the asked channels need, those
// of their country first, one at a time from each server, in the
// background; states in French; files fetched again once 12 hours old.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "base/journal.hpp"
#include "guide/guide.hpp"
#include "guide/magasin.hpp"
#include "support/essai.hpp"
#include "support/pairs.hpp"
#include "support/processus.hpp"
#include "xmltv_essai.hpp"

namespace kova::guide {
namespace {

namespace fs = std::filesystem;
using essai::envoyer;
using essai::MINUIT;
using namespace std::chrono_literals;

using essai::ok;
using essai::SOIREE;

const std::string ALLEMAND =
    "<tv><channel id=\"ZDF.de\"/><programme start=\"20261216200000 +0100\" stop=\"20261216230000 "
    "+0100\" channel=\"ZDF.de\"><title>Heute</title></programme></tv>";

class GuideTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dossier_ =
            essai::dossier_vide(std::string("guide_service_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        journal::configurer(dossier_ / "kova_iptv.log");
        origine_ = std::make_unique<essai::Origine>(essai::Scenario{
            {"/epg_AUTRE.xml", {envoyer(ok("<tv><programme></tv>"))}},
            {"/epg_DE1.xml", {envoyer(ok(ALLEMAND))}},
            {"/epg_US1.xml", {envoyer(ok(essai::exemple(" US")))}},
            {"/epg_FR1.xml.gz", {envoyer(ok(essai::gzip(essai::exemple())))}},
        });
        for (const char* f : {"/epg_AUTRE.xml", "/epg_DE1.xml", "/epg_US1.xml", "/epg_FR1.xml.gz"})
            sources_.push_back(origine_->base() + f);
    }
    std::unique_ptr<Guide> guide(std::uint64_t plafond = TAILLE_MAX_FICHIER) {
        OptionsImport o;
        o.plafond = plafond;
        o.delai = 5000ms;
        return guide(o);
    }
    std::unique_ptr<Guide> guide(const OptionsImport& options) {
        Reglages r;
        r.base = dossier_ / "guide.sqlite";
        r.sources_liste = [this] { return sources_; };
        r.import = options;
        r.horloge = [this] { return heure_.load(); };
        return std::make_unique<Guide>(std::move(r));
    }
    // Request targets the origin got, in order.
    std::vector<std::string> demandes() const {
        std::vector<std::string> cibles;
        for (const auto& r : origine_->recues()) {
            const auto debut = r.find(' ') + 1;
            cibles.push_back(r.substr(debut, r.find(' ', debut) - debut));
        }
        return cibles;
    }
    std::string journal() const { return essai::lire_fichier(dossier_ / "kova_iptv.log"); }

    fs::path dossier_;
    std::unique_ptr<essai::Origine> origine_;
    std::vector<std::string> sources_;
    std::atomic<std::int64_t> heure_{SOIREE};
};

TEST_F(GuideTest, LeFichierDuPaysDAbordPuisLesAutres) {
    // One worker: the order is the guide's alone.
    auto un = [&] {
        Reglages r;
        r.base = dossier_ / "guide.sqlite";
        r.sources_liste = [this] { return sources_; };
        r.import.delai = 5000ms;
        r.horloge = [this] { return heure_.load(); };
        r.travailleurs = 1;
        return std::make_unique<Guide>(std::move(r));
    };
    auto g = un();
    auto c = g->consulter({"France2.fr"}, std::nullopt);
    ASSERT_EQ(c.chaines.size(), 1u);
    EXPECT_EQ(c.maintenant, SOIREE);
    ASSERT_TRUE(g->attendre_repos(20s));
    c = g->consulter({"France2.fr"}, std::nullopt);
    EXPECT_EQ(c.etat, A_JOUR);
    // Two files describe it.
    EXPECT_EQ(c.chaines[0].etat, "à jour (2 fichiers, à l'instant)");
    ASSERT_EQ(c.chaines[0].programmes.size(), 2u);
    EXPECT_EQ(c.chaines[0].programmes[0].titre, "Élysée & « Co » <direct>");
    // Its country's file first, then every other one (a channel may be
    // described by several).
    const auto d = demandes();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0], "/epg_FR1.xml.gz");

    // Asked again within 12 hours, even after a restart: nothing fetched;
    // after, fetched again.
    g.reset();
    heure_ += 2 * 3600;
    g = un();
    EXPECT_EQ(g->consulter({"France2.fr"}, std::nullopt).chaines[0].etat,
              "à jour (2 fichiers, il y a 2 h)");
    ASSERT_TRUE(g->attendre_repos(20s));
    EXPECT_EQ(demandes().size(), 5u);  // the broken file, after its hour
    heure_ += 13 * 3600;
    g->consulter({"France2.fr"}, std::nullopt);
    ASSERT_TRUE(g->attendre_repos(20s));
    EXPECT_EQ(demandes().size(), 9u);
}

TEST_F(GuideTest, ChaineSansGuideEtFichiersCasses) {
    auto g = guide();
    const auto debut = g->consulter({"Inconnue.zz", "CNN.us"}, std::nullopt);
    EXPECT_EQ(debut.chaines[0].etat.rfind("en cours", 0), 0u) << debut.chaines[0].etat;
    ASSERT_TRUE(g->attendre_repos(30s));
    const auto c = g->consulter({"Inconnue.zz", "CNN.us"}, std::nullopt);
    EXPECT_EQ(c.chaines[0].etat, AUCUN_GUIDE);
    EXPECT_TRUE(c.chaines[0].programmes.empty());
    EXPECT_EQ(c.chaines[1].etat, "à jour (2 fichiers, à l'instant)");
    EXPECT_EQ(c.etat, A_JOUR);
    // Every file once, the broken one logged.
    EXPECT_EQ(demandes().size(), 4u);
    EXPECT_NE(journal().find("guide des programmes : " + sources_[0] + " illisible : XML invalide"),
              std::string::npos)
        << journal();
}

TEST_F(GuideTest, UnServeurInjoignableEssayeUneFoisPourTousSesFichiers) {
    // Port 1 refuses: its files wait for the retry delay with the first one,
    // instead of failing one after the other into the log.
    const std::string mort = "http://127.0.0.1:1";
    sources_ = {mort + "/epg_FR1.xml.gz", mort + "/epg_DE1.xml", mort + "/epg_US1.xml",
                origine_->base() + "/epg_DE1.xml"};
    auto g = guide();
    g->consulter({"Inconnue.zz"}, std::nullopt);  // every file is worth a try
    ASSERT_TRUE(g->attendre_repos(20s));
    const auto texte = journal();
    std::size_t essais = 0;
    for (auto p = texte.find(mort); p != std::string::npos; p = texte.find(mort, p + 1)) ++essais;
    EXPECT_EQ(essais, 1u) << texte;
    // The reachable server's file still came, and nothing is left to try.
    EXPECT_EQ(demandes(), (std::vector<std::string>{"/epg_DE1.xml"}));
    EXPECT_EQ(g->consulter({"Inconnue.zz"}, std::nullopt).chaines[0].etat, AUCUN_GUIDE);
}

TEST_F(GuideTest, EnCoursCompteLesFichiers) {
    // Nothing imports (every file over the size limit): the count moves to
    // the end, then the channel has no guide.
    auto g = guide(16);
    // The public list not read yet.
    auto c = g->consulter({"Inconnue.zz"}, std::nullopt);
    EXPECT_EQ(c.chaines[0].etat, "en cours : recherche des guides de la liste");
    EXPECT_EQ(c.etat, c.chaines[0].etat);
    // A list's own addresses are known at once.
    c = g->consulter({"Autre.zz"}, std::nullopt, sources_);
    EXPECT_EQ(c.chaines[0].etat, "en cours : 0 fichier sur 4");
    EXPECT_EQ(c.etat, "en cours : 0 fichier sur 4");
    ASSERT_TRUE(g->attendre_repos(30s));
    const auto fin = g->consulter({"Inconnue.zz"}, std::nullopt);
    EXPECT_EQ(fin.chaines[0].etat, "échec : fichier trop volumineux (plus de 1 Mio compressés)");
    EXPECT_NE(journal().find(" ignoré : fichier trop volumineux (plus de 1 Mio compressés)"),
              std::string::npos)
        << journal();
}

TEST_F(GuideTest, SourcesDUneListeAbonnee) {
    auto g = guide();
    const std::vector<std::string> propres = {origine_->base() + "/epg_DE1.xml"};
    g->consulter({"ZDF.de"}, std::nullopt, propres);
    ASSERT_TRUE(g->attendre_repos(20s));
    const auto c = g->consulter({"ZDF.de"}, Fenetre{MINUIT, MINUIT + 86400}, propres);
    EXPECT_EQ(c.chaines[0].etat.rfind(A_JOUR, 0), 0u);
    ASSERT_EQ(c.chaines[0].programmes.size(), 1u);
    EXPECT_EQ(c.chaines[0].programmes[0].titre, "Heute");
    EXPECT_EQ(demandes(), (std::vector<std::string>{"/epg_DE1.xml"}));
}

// The channel's programmes once they have come; waits for that event (the
// import's), at most `limite`.
std::vector<Programme> programmes_quand_prets(Guide& g, const std::string& id,
                                              const std::vector<std::string>& sources,
                                              std::chrono::seconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    for (;;) {
        auto c = g.consulter({id}, Fenetre{MINUIT, MINUIT + 2 * 86400}, sources);
        if (!c.chaines[0].programmes.empty() || std::chrono::steady_clock::now() > fin)
            return c.chaines[0].programmes;
        std::this_thread::sleep_for(20ms);
    }
}

TEST_F(GuideTest, UnServeurQuiNeRepondPlusNeRetientPasLesAutres) {
    // One server answers its head, then nothing; the others' files come
    // meanwhile, each server on its own.
    essai::Origine muet(essai::Scenario{
        {"/epg_FR1.xml",
         {envoyer("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<tv>"), essai::pause("120")}},
    });
    sources_ = {muet.base() + "/epg_FR1.xml", origine_->base() + "/epg_DE1.xml",
                origine_->base() + "/epg_FR1.xml.gz"};
    OptionsImport o;
    o.delai = 5000ms;
    o.silence = 60s;
    auto g = guide(o);
    g->consulter({"France2.fr", "ZDF.de"}, std::nullopt, sources_);
    EXPECT_FALSE(programmes_quand_prets(*g, "France2.fr", sources_, 50s).empty());
    EXPECT_FALSE(programmes_quand_prets(*g, "ZDF.de", sources_, 50s).empty());
    EXPECT_EQ(muet.recues().size(), 1u);
    // Still waiting on the silent one; the end of the guide ends it at once.
    EXPECT_EQ(journal().find("epg_FR1.xml ignoré"), std::string::npos) << journal();
    g.reset();
}

TEST_F(GuideTest, UnFichierLentOuBloqueEchoueSeulSansRetenirSonServeur) {
    // On one server: a file that stalls after its head, one that trickles
    // far below the rate its size allows, one whose head never comes; the
    // fourth file of the same server still comes afterwards.
    const std::string tete = "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n";
    essai::Origine o(essai::Scenario{
        {"/epg_FR1.xml", {envoyer(tete + "<tv>"), essai::pause("120")}},
        {"/epg_FR2.xml", {envoyer(tete), essai::goutte(std::string(3000, ' '), "0.01")}},
        {"/epg_FR3.xml", {essai::pause("120")}},
        {"/epg_FR4.xml", {envoyer(ok(essai::exemple()))}},
    });
    sources_.clear();
    for (const char* f : {"/epg_FR1.xml", "/epg_FR2.xml", "/epg_FR3.xml", "/epg_FR4.xml"})
        sources_.push_back(o.base() + f);
    OptionsImport options;
    options.delai = 1000ms;  // up to the head
    options.silence = 1000ms;
    options.duree = 1000ms;
    options.debit = 10000;  // 3000 bytes: 1.3 s in all
    auto g = guide(options);
    g->consulter({"France2.fr"}, std::nullopt, sources_);
    ASSERT_TRUE(g->attendre_repos(60s));
    const auto c = g->consulter({"France2.fr"}, std::nullopt, sources_);
    EXPECT_EQ(c.chaines[0].programmes.size(), 2u);
    const auto texte = journal();
    for (const std::string attendu :
         {"/epg_FR1.xml ignoré : téléchargement bloqué (aucun octet reçu depuis 1 s)",
          "/epg_FR2.xml ignoré : téléchargement trop lent (plus de 1300 ms",
          "/epg_FR3.xml illisible : Délai dépassé en attendant le serveur", "/epg_FR4.xml importé"})
        EXPECT_NE(texte.find(attendu), std::string::npos) << attendu << "\n" << texte;
    EXPECT_EQ(o.recues().size(), 4u);
}

TEST_F(GuideTest, UneAdresseQuiMeneAuProgrammeEstRefusee) {
    // The origin stands for the program itself: a guide address through
    // its relay is never fetched.
    OptionsImport o;
    o.delai = 5000ms;
    o.port_propre = std::uint16_t(origine_->port());
    auto g = guide(o);
    const std::vector<std::string> propres = {origine_->base() +
                                              "/p?u=http%3A%2F%2Fa.test%2Fepg_FR1.xml"};
    g->consulter({"France2.fr"}, std::nullopt, propres);
    ASSERT_TRUE(g->attendre_repos(20s));
    EXPECT_TRUE(origine_->recues().empty());
    EXPECT_EQ(g->consulter({"France2.fr"}, std::nullopt, propres).chaines[0].etat,
              "échec : " + std::string(BOUCLE));
}

TEST_F(GuideTest, UnRafraichissementVideGardeLesProgrammes) {
    // The file was imported 13 hours ago; its refresh is an empty guide.
    essai::Origine vide(essai::Scenario{{"/epg_FR1.xml", {envoyer(ok("<tv></tv>"))}}});
    sources_ = {vide.base() + "/epg_FR1.xml"};
    {
        Magasin m(dossier_ / "guide.sqlite");
        const std::string xml = essai::exemple();
        struct Une : Source {
            std::string_view texte;
            std::string_view lire() override { return std::exchange(texte, {}); }
        } s;
        s.texte = xml;
        importer_source(m, sources_[0], s, SOIREE - 13 * 3600);
    }
    auto g = guide();
    g->consulter({"France2.fr"}, std::nullopt);
    ASSERT_TRUE(g->attendre_repos(20s));
    auto c = g->consulter({"France2.fr"}, std::nullopt);
    EXPECT_EQ(c.chaines[0].etat, FICHIER_VIDE);
    EXPECT_EQ(c.chaines[0].programmes.size(), 2u);
    const auto texte = journal();
    EXPECT_NE(texte.find("epg_FR1.xml : fichier vide, programmes précédents gardés, nouvel essai "
                         "dans 60 min"),
              std::string::npos)
        << texte;
    EXPECT_EQ(std::count(texte.begin(), texte.end(), '\n'), 1) << texte;
    // Tried again after an hour, not before.
    heure_ += 1800;
    g->consulter({"France2.fr"}, std::nullopt);
    ASSERT_TRUE(g->attendre_repos(20s));
    EXPECT_EQ(vide.recues().size(), 1u);
    heure_ += 1900;
    g->consulter({"France2.fr"}, std::nullopt);
    ASSERT_TRUE(g->attendre_repos(20s));
    EXPECT_EQ(vide.recues().size(), 2u);
}

TEST_F(GuideTest, UneChaineDecriteParDeuxFichiers) {
    // Its 16 December in one file, its 17th in another (on another server),
    // which also repeats the programme on now: both used, now and next right.
    const auto jour = [](int j, const std::string& titre) {
        std::string s;
        for (int h = 0; h < 24; h += 2)
            s += "<programme start=\"" + essai::horaire(j, h) + " +0000\" stop=\"" +
                 essai::horaire(j, h + 2) + " +0000\" channel=\"M6.fr\"><title>" + titre + " " +
                 std::to_string(j) + "-" + std::to_string(h) + "</title></programme>\n";
        return s;
    };
    const std::string un = "<tv>" + jour(16, "M6") + "</tv>";
    const std::string deux = "<tv><channel id=\"M6.fr\"/>" + jour(17, "M6") +
                             "<programme start=\"" + essai::horaire(16, 20) + " +0000\" stop=\"" +
                             essai::horaire(16, 22) +
                             " +0000\" channel=\"M6.fr\"><title>M6 16-20</title></programme></tv>";
    essai::Origine autre(essai::Scenario{{"/b.xml", {envoyer(ok(deux))}}});
    essai::Origine o(essai::Scenario{{"/a.xml", {envoyer(ok(un))}}});
    const std::vector<std::string> propres = {o.base() + "/a.xml", autre.base() + "/b.xml"};
    auto g = guide();
    g->consulter({"M6.fr"}, std::nullopt, propres);
    ASSERT_TRUE(g->attendre_repos(20s));
    auto c = g->consulter({"M6.fr"}, std::nullopt, propres);
    EXPECT_EQ(c.chaines[0].etat, "à jour (2 fichiers, à l'instant)");
    ASSERT_EQ(c.chaines[0].programmes.size(), 2u);
    EXPECT_EQ(c.chaines[0].programmes[0].titre, "M6 16-20");
    EXPECT_EQ(c.chaines[0].programmes[1].titre, "M6 16-22");
    c = g->consulter({"M6.fr"}, Fenetre{MINUIT, MINUIT + 2 * 86400}, propres);
    EXPECT_EQ(c.chaines[0].programmes.size(), 24u);
}

}  // namespace
}  // namespace kova::guide
