// The recorder against a live origin made with ffmpeg (tests/peers/
// enregistrable.py): what it writes is checked with ffprobe.
#include "enregistreur/enregistreur.hpp"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "support/essai.hpp"
#include "support/processus.hpp"

namespace kova::enregistreur {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::int64_t secondes() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What ffprobe sees in a file: the span of its picture's timestamps (the
// container's own duration is not reliable for fragmented MP4), whether it
// has picture and sound, and the picture's width.
struct Sonde {
    double duree = -1;
    int largeur = 0;
    bool video = false, audio = false;
};

std::vector<std::string> lignes(const std::string& commande) {
    std::vector<std::string> sortie;
    FILE* f = ::popen(commande.c_str(), "r");
    if (!f) return sortie;
    char ligne[256];
    while (std::fgets(ligne, sizeof ligne, f)) sortie.emplace_back(ligne);
    ::pclose(f);
    return sortie;
}

Sonde sonder(const fs::path& fichier) {
    Sonde s;
    for (const auto& l : lignes("ffprobe -v error -show_entries stream=codec_type,width -of "
                                "default=nw=1 '" + fichier.string() + "' 2>&1")) {
        if (l.starts_with("width=")) s.largeur = std::max(s.largeur, std::atoi(l.c_str() + 6));
        if (l.starts_with("codec_type=video")) s.video = true;
        if (l.starts_with("codec_type=audio")) s.audio = true;
    }
    double min = 1e18, max = -1e18;
    for (const auto& l : lignes("ffprobe -v error -select_streams v -show_entries packet=pts_time "
                                "-of csv=p=0 '" + fichier.string() + "' 2>/dev/null")) {
        if (l.empty() || l[0] < '0' || l[0] > '9') continue;
        const double t = std::atof(l.c_str());
        min = std::min(min, t);
        max = std::max(max, t);
    }
    if (max >= min) s.duree = max - min + 0.04;  // 25 images a second
    return s;
}

class Enregistrement_ : public ::testing::Test {
  protected:
    void SetUp() override {
        dossier_ = essai::dossier_vide(
            std::string("enregistreur-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        origine_ = std::make_unique<essai::Processus>(
            "/usr/bin/python3",
            std::vector<std::string>{KOVA_SOURCE_DIR "/tests/peers/enregistrable.py",
                                     KOVA_BINARY_DIR "/essais/enregistrable"},
            std::map<std::string, std::string>{}, dossier_, "origine");
        // The media are made once for every test (ffmpeg), then shared.
        ASSERT_TRUE(origine_->attendre_sortie("port ", 300s)) << origine_->erreur();
        std::smatch m;
        const auto sortie = origine_->sortie();
        ASSERT_TRUE(std::regex_search(sortie, m, std::regex("port (\\d+)")));
        base_ = "http://127.0.0.1:" + m[1].str();
    }

    Reglages reglages() {
        Reglages r;
        r.base = dossier_ / "enregistrements.sqlite";
        r.dossier = dossier_ / "Enregistrements";
        r.horloge = [this] { return secondes() + decalage_.load(); };
        r.espace_libre = [this](const fs::path&) { return libre_.load(); };
        r.pas = 100ms;
        r.reprise = 300ms;
        r.delai = 5s;
        return r;
    }

    Demande demande(const std::string& chemin, std::int64_t duree, std::string nom = "Essai") {
        Demande d;
        d.nom = std::move(nom);
        d.adresse = base_ + chemin;
        d.fin = secondes() + decalage_.load() + duree;
        return d;
    }

    // Waits until `id` is done or failed.
    static Enregistrement fin(Enregistreur& e, std::int64_t id,
                              std::chrono::milliseconds limite = 60s) {
        const bool fini = e.attendre(
            [id](const std::vector<Enregistrement>& l) {
                for (const auto& x : l)
                    if (x.id == id) return x.etat == TERMINE || x.etat == ECHEC;
                return true;
            },
            limite);
        EXPECT_TRUE(fini) << "enregistrement " << id << " toujours en cours";
        return e.trouver(id).value_or(Enregistrement{});
    }

    static bool attendre_octets(Enregistreur& e, std::int64_t id, std::int64_t duree_ms) {
        return e.attendre(
            [&](const std::vector<Enregistrement>& l) {
                for (const auto& x : l)
                    if (x.id == id) return x.duree_ms >= duree_ms;
                return false;
            },
            60s);
    }

    // The file agrees with the store: its whole media, as long as counted.
    // Its timestamps also span what the origin lost (one second a segment
    // here) and the gaps.
    void verifier_fichier(Enregistreur& e, const Enregistrement& x, double tolerance = 0.7) {
        SCOPED_TRACE(x.fichier);
        const auto chemin = e.chemin(x);
        ASSERT_TRUE(fs::exists(chemin));
        EXPECT_EQ(std::int64_t(fs::file_size(chemin)), x.octets);
        const auto s = sonder(chemin);
        EXPECT_TRUE(s.video && s.audio);
        double perdu = double(x.manquants);
        for (const auto& l : x.lacunes) perdu += double(l.duree);
        EXPECT_GE(s.duree, double(x.duree_ms) / 1000 - tolerance);
        EXPECT_LE(s.duree, double(x.duree_ms) / 1000 + perdu + tolerance);
    }

    fs::path dossier_;
    std::unique_ptr<essai::Processus> origine_;
    std::string base_;
    std::atomic<std::int64_t> decalage_{0};
    std::atomic<std::uint64_t> libre_{UINT64_MAX};
};

// MPEG-TS, fMP4, AES-128 and a raw stream, at once: each file plays for
// the span asked (within a segment and a reload), with nothing missing.
TEST_F(Enregistrement_, QuatreALaFois) {
    Enregistreur e(reglages());
    struct Cas {
        const char* chemin;
        const char* extension;
    };
    const Cas cas[] = {{"/ts/liste.m3u8", ".ts"},
                       {"/fmp4/liste.m3u8", ".mp4"},
                       {"/aes/liste.m3u8", ".ts"},
                       {"/brut.ts", ".ts"}};
    std::vector<std::int64_t> ids;
    for (const auto& c : cas) ids.push_back(e.programmer(demande(c.chemin, 6, c.chemin)).id);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cas[i].chemin);
        const auto x = fin(e, ids[i]);
        EXPECT_EQ(x.etat, TERMINE) << x.raison << " " << x.fichier << " " << x.octets;
        EXPECT_EQ(x.manquants, 0);
        EXPECT_TRUE(x.lacunes.empty());
        EXPECT_EQ(x.parties, 1);
        EXPECT_TRUE(x.fichier.ends_with(cas[i].extension)) << x.fichier;
        EXPECT_NEAR(double(x.duree_ms) / 1000, 6.0, 2.0);
        verifier_fichier(e, x, 1.0);
    }
}

// A segment the origin lost is skipped and counted, once per loss; the
// rest is all there.
TEST_F(Enregistrement_, SegmentManquant) {
    Enregistreur e(reglages());
    const auto x = fin(e, e.programmer(demande("/troue/liste.m3u8", 9)).id);
    EXPECT_EQ(x.etat, TERMINE) << x.raison;
    const auto sortie = origine_->sortie();
    std::int64_t pertes = 0;
    for (auto p = sortie.find("404 /troue/"); p != std::string::npos;
         p = sortie.find("404 /troue/", p + 1))
        ++pertes;
    EXPECT_GE(x.manquants, 1);
    EXPECT_EQ(x.manquants, pertes);
    EXPECT_TRUE(x.lacunes.empty());
    verifier_fichier(e, x);
}

// The origin goes away longer than its window: the gap is noted with its
// start and length, and recording goes on when it comes back.
TEST_F(Enregistrement_, PanneDeLaSource) {
    Enregistreur e(reglages());
    const auto id = e.programmer(demande("/ts/liste.m3u8", 16)).id;
    ASSERT_TRUE(attendre_octets(e, id, 2000));
    const auto avant = secondes();
    ASSERT_EQ(std::system(("curl -s -o /dev/null '" + base_ + "/panne?s=6'").c_str()), 0);
    ASSERT_TRUE(origine_->attendre_sortie("retour", 30s));
    const auto x = fin(e, id);
    EXPECT_EQ(x.etat, TERMINE) << x.raison;
    ASSERT_EQ(x.lacunes.size(), 1u);
    EXPECT_GE(x.lacunes[0].debut, avant - 1);
    EXPECT_GE(x.lacunes[0].duree, 3);
    EXPECT_LE(x.lacunes[0].duree, 12);
    // Recorded after the gap too.
    EXPECT_GT(x.duree_ms, 5000);
    verifier_fichier(e, x);
}

// A multivariant list: the highest bandwidth, unless a cap says less.
TEST_F(Enregistrement_, Variantes) {
    for (const std::uint64_t plafond : {std::uint64_t(0), std::uint64_t(500000)}) {
        SCOPED_TRACE(plafond);
        auto r = reglages();
        r.debit_max = plafond;
        Enregistreur e(r);
        const auto x = fin(e, e.programmer(demande("/maitre.m3u8", 3, "v" + std::to_string(plafond))).id);
        EXPECT_EQ(x.etat, TERMINE) << x.raison;
        EXPECT_EQ(sonder(e.chemin(x)).largeur, plafond ? 160 : 320);
    }
}

// A finished list of byte ranges in one file: all of it, then done before
// its end time.
TEST_F(Enregistrement_, PlagesDUneListeFinie) {
    Enregistreur e(reglages());
    const auto x = fin(e, e.programmer(demande("/plage/liste.m3u8", 120)).id);
    EXPECT_EQ(x.etat, TERMINE) << x.raison;
    EXPECT_EQ(x.octets,
              std::int64_t(fs::file_size(KOVA_BINARY_DIR "/essais/enregistrable/tout.ts")));
    EXPECT_NEAR(double(x.duree_ms) / 1000, 10.0, 0.1);
    verifier_fichier(e, x);
}

// Planned for later: nothing happens until the clock says so.
TEST_F(Enregistrement_, ProgrammeASonHeure) {
    Enregistreur e(reglages());
    auto d = demande("/ts/liste.m3u8", 3600 + 4);
    d.debut = secondes() + 3600;
    const auto id = e.programmer(d).id;
    std::this_thread::sleep_for(500ms);  // several rounds of the scheduler
    auto x = e.trouver(id).value();
    EXPECT_EQ(x.etat, PREVU);
    EXPECT_TRUE(x.fichier.empty());
    decalage_ = 3600;
    x = fin(e, id);
    EXPECT_EQ(x.etat, TERMINE) << x.raison;
    EXPECT_NEAR(double(x.duree_ms) / 1000, 4.0, 2.0);
    verifier_fichier(e, x);
}

// The program stops in the middle: at the next start the recording goes on
// as a second part of the same file, cut back to what was synced, with the
// stop noted as a gap.
TEST_F(Enregistrement_, RepriseApresArret) {
    auto e = std::make_unique<Enregistreur>(reglages());
    const auto id = e->programmer(demande("/ts/liste.m3u8", 14)).id;
    ASSERT_TRUE(attendre_octets(*e, id, 3000));
    e.reset();
    std::string ecarte;
    auto avant = Magasin(reglages().base, ecarte).un(id).value();
    EXPECT_EQ(avant.etat, EN_COURS);
    // What a crash could leave after the last synced segment.
    const auto chemin = reglages().dossier / avant.fichier;
    {
        std::ofstream f(chemin, std::ios::app | std::ios::binary);
        f << std::string(1000, 'x');
    }
    std::this_thread::sleep_for(2s);
    e = std::make_unique<Enregistreur>(reglages());
    const auto x = fin(*e, id);
    EXPECT_EQ(x.etat, TERMINE) << x.raison;
    EXPECT_EQ(x.parties, 2);
    ASSERT_GE(x.lacunes.size(), 1u);
    EXPECT_GE(x.lacunes[0].debut, avant.maj);
    EXPECT_GT(x.octets, avant.octets);
    std::ifstream f(chemin, std::ios::binary);
    f.seekg(avant.octets);
    EXPECT_EQ(f.get(), 0x47);  // the next segment, not the torn bytes
    verifier_fichier(*e, x);
}

// Under the free-space margin, it stops at once with what it has, and says so.
TEST_F(Enregistrement_, EspaceLibreInsuffisant) {
    Enregistreur e(reglages());
    const auto id = e.programmer(demande("/ts/liste.m3u8", 60)).id;
    ASSERT_TRUE(attendre_octets(e, id, 2000));
    libre_ = std::uint64_t(1) << 30;  // exactly the margin: no room for a segment
    const auto x = fin(e, id, 20s);
    EXPECT_EQ(x.etat, TERMINE);
    EXPECT_EQ(x.raison, "arrêté : moins de 1 Gio libres sur le disque");
    verifier_fichier(e, x);
}

// Deleting a running recording stops it and removes its file.
TEST_F(Enregistrement_, SuppressionEnCours) {
    Enregistreur e(reglages());
    const auto id = e.programmer(demande("/ts/liste.m3u8", 60)).id;
    ASSERT_TRUE(attendre_octets(e, id, 1000));
    const auto chemin = e.chemin(e.trouver(id).value());
    ASSERT_TRUE(e.supprimer(id));
    EXPECT_FALSE(e.trouver(id));
    EXPECT_FALSE(e.supprimer(id));
    // The capture sees the stop within a reload; its file is gone then.
    EXPECT_TRUE(e.attendre([&](const auto&) { return !fs::exists(chemin); }, 20s));
}

TEST_F(Enregistrement_, Refus) {
    Enregistreur e(reglages());
    const auto maintenant = secondes();
    struct Cas {
        std::string adresse;
        std::int64_t fin;
        std::string nom, raison;
    };
    const Cas cas[] = {
        {base_ + "/direct.mpd", maintenant + 60, "", "Enregistrement impossible pour cette chaîne (DASH)"},
        {"rtmp://exemple.org/direct", maintenant + 60, "", "adresse invalide"},
        {"", maintenant + 60, "", "adresse absente"},
        {base_ + "/ts/liste.m3u8", maintenant - 1, "", "la fin doit venir après"},
        {base_ + "/ts/liste.m3u8", maintenant + DUREE_MAX + 60, "", "au plus 24 heures"},
        {base_ + "/ts/liste.m3u8", maintenant + 60, "a\nb", "caractère de contrôle"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.raison);
        Demande d;
        d.adresse = c.adresse;
        d.fin = c.fin;
        d.nom = c.nom;
        try {
            e.programmer(d);
            ADD_FAILURE() << "accepté";
        } catch (const Refusee& r) {
            EXPECT_NE(std::string(r.what()).find(c.raison), std::string::npos) << r.what();
        }
    }
    EXPECT_TRUE(e.lister().empty());
}

// A DASH channel fails at once, even behind an address that does not say
// so; a source that never answers fails at its end, saying why.
TEST_F(Enregistrement_, DashEtSourceIntrouvable) {
    Enregistreur e(reglages());
    const auto dash = e.programmer(demande("/dash", 30)).id;
    const auto rien = e.programmer(demande("/rien.m3u8", 2)).id;
    auto x = fin(e, dash, 20s);
    EXPECT_EQ(x.etat, ECHEC);
    EXPECT_EQ(x.raison, REFUS_DASH);
    x = fin(e, rien, 20s);
    EXPECT_EQ(x.etat, ECHEC);
    EXPECT_TRUE(x.raison.starts_with("rien reçu de la source : ")) << x.raison;
    EXPECT_NE(x.raison.find("404"), std::string::npos) << x.raison;
    EXPECT_TRUE(x.fichier.empty());
}

TEST(NomFichier, LettresChiffresEtTirets) {
    struct Cas {
        const char *nom, *titre, *attendu;
    };
    const Cas cas[] = {
        {"France 2", "Le journal de 20h", "7-France-2-Le-journal-de-20h.ts"},
        {"../../etc/passwd", "", "7-etc-passwd.ts"},
        {"", "", "7.ts"},
        {"Télé/Matin", "", "7-T-l-Matin.ts"},
    };
    for (const auto& c : cas) EXPECT_EQ(nom_fichier(7, c.nom, c.titre, ".ts"), c.attendu);
    EXPECT_EQ(taille_lisible(std::uint64_t(1) << 30), "1 Gio");
    EXPECT_EQ(taille_lisible(1536 * 1024), "1,5 Mio");
}

}  // namespace
}  // namespace kova::enregistreur
