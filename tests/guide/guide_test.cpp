// The guide as the route uses it: only the files the asked channels need,
// those of their country first, one at a time, in the background; states
// in French; files fetched again once 12 hours old.
#include <gtest/gtest.h>

#include <atomic>

#include "base/journal.hpp"
#include "guide/guide.hpp"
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
        Reglages r;
        r.base = dossier_ / "guide.sqlite";
        r.sources_liste = [this] { return sources_; };
        r.import = {plafond, 5000ms};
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

TEST_F(GuideTest, LeFichierDuPaysDAbordEtRienDePlus) {
    auto g = guide();
    auto c = g->consulter({"France2.fr"}, std::nullopt);
    ASSERT_EQ(c.chaines.size(), 1u);
    EXPECT_EQ(c.maintenant, SOIREE);
    ASSERT_TRUE(g->attendre_repos(20s));
    c = g->consulter({"France2.fr"}, std::nullopt);
    EXPECT_EQ(c.etat, A_JOUR);
    EXPECT_EQ(c.chaines[0].etat, A_JOUR);
    ASSERT_EQ(c.chaines[0].programmes.size(), 2u);
    EXPECT_EQ(c.chaines[0].programmes[0].titre, "Élysée & « Co » <direct>");
    EXPECT_EQ(demandes(), (std::vector<std::string>{"/epg_FR1.xml.gz"}));

    // Asked again within 12 hours, even after a restart: nothing fetched;
    // after, fetched again.
    g.reset();
    g = guide();
    EXPECT_EQ(g->consulter({"France2.fr"}, std::nullopt).chaines[0].etat, A_JOUR);
    ASSERT_TRUE(g->attendre_repos(20s));
    EXPECT_EQ(demandes().size(), 1u);
    heure_ += 13 * 3600;
    g->consulter({"France2.fr"}, std::nullopt);
    ASSERT_TRUE(g->attendre_repos(20s));
    EXPECT_EQ(demandes().size(), 2u);
}

TEST_F(GuideTest, ChaineSansGuideEtFichiersCasses) {
    auto g = guide();
    const auto debut = g->consulter({"Inconnue.zz", "CNN.us"}, std::nullopt);
    EXPECT_EQ(debut.chaines[0].etat.rfind("en cours", 0), 0u) << debut.chaines[0].etat;
    ASSERT_TRUE(g->attendre_repos(30s));
    const auto c = g->consulter({"Inconnue.zz", "CNN.us"}, std::nullopt);
    EXPECT_EQ(c.chaines[0].etat, AUCUN_GUIDE);
    EXPECT_TRUE(c.chaines[0].programmes.empty());
    EXPECT_EQ(c.chaines[1].etat, A_JOUR);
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
    EXPECT_EQ(fin.chaines[0].etat, AUCUN_GUIDE);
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
    EXPECT_EQ(c.chaines[0].etat, A_JOUR);
    ASSERT_EQ(c.chaines[0].programmes.size(), 1u);
    EXPECT_EQ(c.chaines[0].programmes[0].titre, "Heute");
    EXPECT_EQ(demandes(), (std::vector<std::string>{"/epg_DE1.xml"}));
}

}  // namespace
}  // namespace kova::guide
