// The store and the import: files fetched from a local origin, queries in
// UTC, a failing file leaving its previous data whole, a damaged database
// set aside, imports racing queries, bounded memory.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/journal.hpp"
#include "guide/import.hpp"
#include "guide/magasin.hpp"
#include "sqlite/sqlite.hpp"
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

// Keeps the order the store answered in, so comparing the result with a list also checks the
// sorting by start.
std::vector<std::string> titres(const std::vector<Programme>& programmes) {
    std::vector<std::string> t;
    for (const auto& p : programmes) t.push_back(p.titre);
    return t;
}

// A whole file handed over in one piece.
class SourceTexte : public Source {
  public:
    explicit SourceTexte(std::string octets) : octets_(std::move(octets)) {}
    std::string_view lire() override {
        // An empty view means the end of the file, so the second call must return one or the
        // import would read the same text for ever. A source is therefore good for one import: the
        // tests build a new one each time. The view points into octets_, so the source has to
        // outlive the import.
        if (lu_) return {};
        lu_ = true;
        return octets_;
    }

  private:
    std::string octets_;
    bool lu_ = false;
};

class MagasinTest : public ::testing::Test {
  protected:
    // Each test works in a directory named after itself, so neither the database nor the log of
    // one test shows up in another. The log is directed there before any store is opened, because
    // journal() reads it back from that path.
    void SetUp() override {
        dossier_ =
            essai::dossier_vide(std::string("guide_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        journal::configurer(dossier_ / "kova_iptv.log");
    }
    // The same path at every call: a second Magasin opened on base() finds what the first one left
    // on disk.
    fs::path base() const { return dossier_ / "guide.sqlite"; }
    std::string journal() const { return essai::lire_fichier(dossier_ / "kova_iptv.log"); }

    fs::path dossier_;
    OptionsImport options_{TAILLE_MAX_FICHIER, 5000ms};
};

TEST_F(MagasinTest, GzipEtTexteImportesEnUtc) {
    const auto xml = essai::exemple();
    essai::Origine o({{"/FR1.xml.gz", {envoyer(ok(essai::gzip(xml)))}},
                      {"/US1.xml", {envoyer(ok(xml, "text/xml"))}}});
    Magasin m(base());
    const auto bilan = importer_fichier(m, o.base() + "/FR1.xml.gz", SOIREE, options_);
    // 51 is 24 slots of France 2, 24 of CNN and the three programmes of Arte.
    EXPECT_EQ(bilan.programmes, 51u);
    // The size counted here is that of the XML once inflated, not of the gzip that was sent.
    EXPECT_EQ(bilan.octets_xml, xml.size());

    // Now (19:00-21:00 UTC, that is 20:00-22:00 at +0100) and next.
    const auto f2 = m.maintenant_et_apres("France2.fr", SOIREE);
    ASSERT_EQ(f2.size(), 2u);
    EXPECT_EQ(f2[0].titre, "Élysée & « Co » <direct>");
    EXPECT_EQ(f2[0].debut, MINUIT + 19 * 3600);
    // The file says "2.4.0/1" in the xmltv_ns form, which counts from zero: season 2 becomes S3,
    // episode 4 becomes E5.
    EXPECT_EQ(f2[0].episode, "S3 E5");
    EXPECT_EQ(f2[1].titre, "France 16-22");
    // Ids meet without case; -0500 puts CNN's 14:00 slot at 19:00 UTC.
    EXPECT_EQ(titres(m.maintenant_et_apres("cnn.US", SOIREE)),
              (std::vector<std::string>{"CNN 16-14", "CNN 16-16"}));
    // A window: what overlaps it, in order.
    EXPECT_EQ(
        titres(m.fenetre("France2.fr", MINUIT + 20 * 3600, MINUIT + 24 * 3600)),
        (std::vector<std::string>{"Élysée & « Co » <direct>", "France 16-22", "France 17-0"}));
    // A channel that no file mentions gives an empty answer, not an exception.
    EXPECT_TRUE(m.maintenant_et_apres("Inconnue.fr", SOIREE).empty());
    // Arte is written "Arte.fr" in the file and found as "arte.fr"; the answer is the address the
    // file was imported under.
    EXPECT_EQ(m.fichiers_de("arte.fr"), (std::vector<std::string>{o.base() + "/FR1.xml.gz"}));

    // The same programmes in a second file: merged, each once.
    importer_fichier(m, o.base() + "/US1.xml", SOIREE, options_);
    EXPECT_EQ(titres(m.maintenant_et_apres("France2.fr", SOIREE)),
              (std::vector<std::string>{"Élysée & « Co » <direct>", "France 16-22"}));
    // CNN's two local days run from 05:00 UTC on the 16th to 05:00 UTC on the 18th, so the window
    // needs three days to hold all 24 slots. Without the merge, the two files would give 48.
    EXPECT_EQ(m.fenetre("CNN.us", MINUIT, MINUIT + 3 * 86400).size(), 24u);
    // Merging the programmes does not merge their origins: both addresses are still listed as
    // holding the channel.
    EXPECT_EQ(m.fichiers_de("France2.fr").size(), 2u);
}

// "debut-fin titre" in hours of 16 December (UTC), for the merge's table.
Programme p(int debut, int fin, const std::string& titre) {
    // Hours may go past 24: p(24, 26, "C") runs from midnight to 02:00 on the 17th. The channel is
    // the same for all, since the table is about programmes competing for one channel's time.
    Programme x;
    x.chaine = "M6.fr";
    x.debut = MINUIT + debut * 3600;
    x.fin = MINUIT + fin * 3600;
    x.titre = titre;
    return x;
}
// Writes a merged list as one string, for instance "20-21 A;21-22 B;". The division is exact
// because p() only makes whole hours, and hours past 24 are left as they are, in the form the
// table uses.
std::string resume(const std::vector<Programme>& ps) {
    std::string s;
    for (const auto& x : ps)
        s += std::to_string((x.debut - MINUIT) / 3600) + "-" +
             std::to_string((x.fin - MINUIT) / 3600) + " " + x.titre + ";";
    return s;
}

// A lower rank is a better file. At the same start the better rank wins. When a later programme
// overlaps the one before it, it cuts it short if its file is as good or better: A 20-22 then B
// 21-23 give A 20-21 and B 21-23. From a worse file it is dropped whole, not trimmed: X 21-23
// after A 20-22 does not become 22-23, while Y, starting at 22, stays.
TEST(Fusion, DoublonsEtChevauchements) {
    struct Cas {
        const char* nom;
        std::vector<std::pair<int, Programme>> candidats;  // (file rank, programme)
        const char* attendu;
    };
    // In every case the candidates are listed by increasing start; where two starts are equal, the
    // worse rank is placed first, so that position alone cannot give the right answer.
    const Cas cas[] = {
        {"doublon exact dans un fichier",
         {{0, p(20, 21, "A")}, {0, p(20, 21, "A")}, {0, p(21, 22, "B")}},
         "20-21 A;21-22 B;"},
        {"doublon d'un autre fichier", {{1, p(20, 21, "A")}, {0, p(20, 21, "A")}}, "20-21 A;"},
        {"même début : le meilleur fichier",
         {{1, p(20, 21, "X")}, {0, p(20, 22, "A")}},
         "20-22 A;"},
        {"chevauchement dans un fichier : le suivant coupe",
         {{0, p(20, 22, "A")}, {0, p(21, 23, "B")}},
         "20-21 A;21-23 B;"},
        {"chevauchement d'un fichier moins bon : écarté",
         {{0, p(20, 22, "A")}, {1, p(21, 23, "X")}, {1, p(22, 23, "Y")}},
         "20-22 A;22-23 Y;"},
        {"chevauchement d'un meilleur fichier : il coupe",
         {{1, p(20, 22, "X")}, {0, p(21, 22, "A")}},
         "20-21 X;21-22 A;"},
        {"jours suivants dans un autre fichier",
         {{0, p(20, 22, "A")}, {1, p(22, 24, "B")}, {1, p(24, 26, "C")}},
         "20-22 A;22-24 B;24-26 C;"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(resume(fusionner(c.candidats)), c.attendu);
    }
}

TEST_F(MagasinTest, UnFichierVideGardeLesProgrammes) {
    Magasin m(base());
    const std::string adresse = "http://g.test/epg.xml";
    SourceTexte plein(essai::exemple());
    importer_source(m, adresse, plein, SOIREE);
    // France 2's first slot starts at 23:00 UTC on the 15th but ends at 01:00 on the 16th. It
    // overlaps the window, so all 24 are counted.
    const auto avant = m.fenetre("France2.fr", MINUIT, MINUIT + 2 * 86400);
    ASSERT_EQ(avant.size(), 24u);
    // An empty guide, a well-formed quota page: nothing replaced.
    for (const char* vide : {"<tv></tv>",
                             "<?xml version=\"1.0\"?><html><body>Quota "
                             "d&#233;pass&#233;</body></html>"}) {
        SCOPED_TRACE(vide);
        SourceTexte s(vide);
        // A file with no programmes at all is a failure of its own type, so that a provider's
        // error page is not taken for a guide that has become empty.
        EXPECT_THROW(importer_source(m, adresse, s, SOIREE + 3600), FichierVide);
        EXPECT_EQ(m.fenetre("France2.fr", MINUIT, MINUIT + 2 * 86400).size(), 24u);
        // The address also stays listed for its channels: the failed import has removed neither
        // programmes nor origin.
        EXPECT_EQ(m.fichiers_de("CNN.us"), std::vector<std::string>{adresse});
    }
    // A refresh that gives CNN only: France 2 keeps its programmes, CNN's
    // are replaced.
    SourceTexte cnn("<tv>" + essai::grille("CNN.us", "-0500", "CNN neuf") + "</tv>");
    importer_source(m, adresse, cnn, SOIREE + 7200);
    // Replacement goes channel by channel: what the new file does not mention is left alone, even
    // though it came from the same address.
    EXPECT_EQ(m.fenetre("France2.fr", MINUIT, MINUIT + 2 * 86400).size(), 24u);
    const auto c = titres(m.fenetre("CNN.us", MINUIT, MINUIT + 3 * 86400));
    ASSERT_EQ(c.size(), 24u);
    // The old and new slots share the same starts, so 24 would be the count either way; this title
    // shows the old ones are gone.
    EXPECT_EQ(c.front(), "CNN neuf 16-0");
    // The address still holds France 2 through its earlier import, although its latest content no
    // longer names the channel.
    EXPECT_EQ(m.fichiers_de("France2.fr"), std::vector<std::string>{adresse});
}

TEST_F(MagasinTest, UnFichierQuiEchoueGardeSesDonnees) {
    const auto xml = essai::exemple();
    const auto gz = essai::gzip(xml);
    const auto nouveau = essai::exemple(" (nouveau)");
    // Each path fails at a different stage. The malformed file loses its last 40 bytes, which
    // leaves a title open before "<oups></tv>": the error comes at the very end, once nearly all
    // programmes have been read. The enormous one sends headers only, so it has to be refused on
    // the announced length. The 404 fails before there is any content.
    essai::Origine o({
        {"/bon.xml.gz", {envoyer(ok(gz))}},
        {"/tronque.xml.gz", {envoyer(ok(gz.substr(0, gz.size() / 2)))}},
        {"/malforme.xml", {envoyer(ok(nouveau.substr(0, nouveau.size() - 40) + "<oups></tv>"))}},
        // The connection drops before the announced length, on an element
        // boundary: only the length can tell.
        {"/coupe.xml",
         {envoyer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(nouveau.size()) +
                  "\r\n\r\n" + nouveau.substr(0, nouveau.find("<programme", nouveau.size() / 2)))}},
        {"/enorme.xml.gz", {envoyer("HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n")}},
        {"/absent.xml", {envoyer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")}},
    });
    Magasin m(base());
    struct Cas {
        const char* cible;
        const char* message;
    };
    // The messages are fragments looked for in the exception's text, so the wording around them
    // may change but these words may not.
    const Cas cas[] = {
        {"/tronque.xml.gz", "gzip tronqué"},
        {"/malforme.xml", "XML invalide"},
        {"/coupe.xml", "fichier interrompu"},
        {"/enorme.xml.gz", "fichier trop volumineux"},
        {"/absent.xml", "404"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cible);
        // Every failing file once held the good data under its own name.
        const auto adresse = o.base() + c.cible;
        SourceTexte bonne(gz);
        // Stored without going through the network, under the very address at which the origin
        // then serves the broken file. The import that fails is thus a refresh of existing data,
        // not a first import.
        importer_source(m, adresse, bonne, SOIREE);
        // Another file's import in between leaves it alone.
        importer_fichier(m, o.base() + "/bon.xml.gz", SOIREE, options_);
        try {
            importer_fichier(m, adresse, SOIREE, options_);
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the other files are still tried.
            ADD_FAILURE() << "accepté";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        const auto tenants = m.fichiers_de("CNN.us");
        // bon.xml.gz holds the same programmes, which the merge shows only once. This line is the
        // one that ties the surviving data to the failing address itself.
        EXPECT_NE(std::find(tenants.begin(), tenants.end(), adresse), tenants.end());
        const auto f2 = m.maintenant_et_apres("France2.fr", SOIREE);
        ASSERT_EQ(f2.size(), 2u);
        EXPECT_EQ(f2[0].titre, "Élysée & « Co » <direct>");
        EXPECT_EQ(m.fenetre("CNN.us", MINUIT, MINUIT + 3 * 86400).size(), 24u);
    }
    // The store still takes a good file afterwards.
    importer_fichier(m, o.base() + "/bon.xml.gz", SOIREE, options_);
}

TEST_F(MagasinTest, ProgrammesFinisDepuisUneSemaineElagues) {
    const auto xml = essai::exemple();
    essai::Origine o({{"/g.xml", {envoyer(ok(xml))}}});
    Magasin m(base());
    // Eight days after the guide's first day: only what ended less than a
    // week ago is kept.
    const auto plus_tard = MINUIT + 8 * 86400 + 3600;
    // The time passed in is taken as now. At 01:00 UTC on the 24th the limit is 01:00 on the 17th,
    // so Arte's programmes, all on the 16th, are dropped during the import and not counted.
    const auto bilan = importer_fichier(m, o.base() + "/g.xml", plus_tard, options_);
    EXPECT_LT(bilan.programmes, 51u);
    // Starting the window at 0 takes in everything the store still has for the channel up to now.
    for (const auto& p : m.fenetre("France2.fr", 0, plus_tard))
        EXPECT_GE(p.fin, plus_tard - CONSERVATION);
    // One day later the limit is 01:00 UTC on the 18th. France 2's last slot ended at 23:00 UTC on
    // the 17th, so nothing of it is left and its file is no longer listed. CNN would not do here:
    // its last slot ends at 05:00 on the 18th.
    m.elaguer(plus_tard + 86400);
    EXPECT_TRUE(m.fenetre("France2.fr", 0, plus_tard + 86400).empty());
    EXPECT_TRUE(m.fichiers_de("France2.fr").empty());
}

TEST_F(MagasinTest, BaseEndommageeOuDUneAutreVersionMiseDeCote) {
    struct Cas {
        const char* nom;
        std::function<void(const fs::path&)> preparer;
        const char* raison;
    };
    const Cas cas[] = {
        {"pas une base", [](const fs::path& f) { std::ofstream(f) << std::string(8192, 'x'); },
         "le fichier n'est pas une base SQLite"},
        {"autre version",
         [](const fs::path& f) {
             sqlite::Base b(f);
             // A perfectly readable database: only its user_version differs from the 1 the store
             // expects, and that is enough to set it aside.
             b.executer("CREATE TABLE t(x); PRAGMA user_version = 99");
         },
         "version 99 au lieu de 1"},
        {"en-tête valide, pages détruites",
         [this](const fs::path& f) {
             {
                 // The store lives in its own block so that it is closed before the file is
                 // overwritten below.
                 Magasin m(f);
                 essai::Origine o({{"/g.xml", {envoyer(ok(essai::exemple()))}}});
                 importer_fichier(m, o.base() + "/g.xml", SOIREE, options_);
             }
             // Opened for both reading and writing, which keeps the rest of the file; an output
             // stream alone would empty it.
             std::fstream d(f, std::ios::in | std::ios::out | std::ios::binary);
             // SQLite's header is the first 100 bytes of the file. Writing from byte 4112 leaves
             // it whole, so the file still passes for a database and the damage lies further in.
             d.seekp(4096 + 16);
             d << std::string(8000, '\x7f');
         },
         "base"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Removes the database and the .ecarte file of the previous case, without which the count
        // of one below would not hold. The log is spared because the journal was set up on it
        // once, in SetUp; it therefore grows from case to case.
        for (const auto& e : fs::directory_iterator(dossier_))
            if (e.path().filename() != "kova_iptv.log") fs::remove(e.path());
        c.preparer(base());
        {
            Magasin m(base());  // never fatal
            // Setting the file aside leaves a new, empty store, which must be usable at once,
            // within the same object.
            EXPECT_TRUE(m.maintenant_et_apres("France2.fr", SOIREE).empty());
            essai::Origine o({{"/g.xml", {envoyer(ok(essai::exemple()))}}});
            importer_fichier(m, o.base() + "/g.xml", SOIREE, options_);
            EXPECT_EQ(m.maintenant_et_apres("France2.fr", SOIREE).size(), 2u);
        }
        int ecartes = 0;
        for (const auto& e : fs::directory_iterator(dossier_))
            ecartes += e.path().extension() == ".ecarte";
        // Exactly one: the damaged file is kept under another name, not deleted, and the healthy
        // import that follows sets nothing else aside.
        EXPECT_EQ(ecartes, 1);
        EXPECT_NE(journal().find("guide des programmes : base mise de côté ("), std::string::npos);
        EXPECT_NE(journal().find(c.raison), std::string::npos) << journal();
        // Reopened, the rebuilt store is kept as it is.
        Magasin m(base());
        EXPECT_EQ(m.maintenant_et_apres("France2.fr", SOIREE).size(), 2u);
    }
}

// Hands out a file in two halves, the second only once the test allows it.
class SourceRetenue : public Source {
  public:
    explicit SourceRetenue(std::string octets) : octets_(std::move(octets)) {}
    // Called by the importing thread, while the test's thread drives it through the two methods
    // below. The first call records step 1 and wakes the test before handing over its half; the
    // second waits for leave, then gives the rest; later ones return the empty view that ends the
    // file. libre_ is never reset, so those later calls do not block.
    std::string_view lire() override {
        std::unique_lock v(m_);
        if (etape_ == 0) {
            etape_ = 1;
            cv_.notify_all();
            return std::string_view(octets_).substr(0, octets_.size() / 2);
        }
        cv_.wait(v, [&] { return libre_; });
        if (etape_ == 1) {
            etape_ = 2;
            return std::string_view(octets_).substr(octets_.size() / 2);
        }
        return {};
    }
    void attendre_moitie() {
        std::unique_lock v(m_);
        // "At least 1" and not "equal to 1": the reader may already have moved on. If the first
        // half went out before this call, the condition holds and there is no wait.
        cv_.wait(v, [&] { return etape_ >= 1; });
    }
    // May come before the reader has asked for anything: the flag stays set, so the permission is
    // not lost.
    void liberer() {
        std::lock_guard v(m_);
        libre_ = true;
        cv_.notify_all();
    }

  private:
    std::string octets_;
    std::mutex m_;
    std::condition_variable cv_;
    // 0: nothing handed out; 1: the first half; 2: everything. Guarded by m_, like libre_.
    int etape_ = 0;
    bool libre_ = false;
};

TEST_F(MagasinTest, DeuxImportsPendantUneRequete) {
    Magasin m(base());
    SourceTexte ancien(essai::exemple(" (ancien)"));
    importer_source(m, "http://g.test/a.xml", ancien, SOIREE);
    SourceRetenue premier(essai::gzip(essai::exemple(" (premier)")));
    SourceRetenue second(essai::exemple(" (second)"));
    std::thread a([&] { importer_source(m, "http://g.test/a.xml", premier, SOIREE); });
    // Makes sure the first import has started reading before the second one is launched; without
    // it either could come first.
    premier.attendre_moitie();
    // The second waits for the first one's transaction.
    std::thread b([&] { importer_source(m, "http://g.test/a.xml", second, SOIREE); });

    // Half-way, readers see the old file whole.
    auto vus = [&] { return titres(m.fenetre("CNN.us", MINUIT, MINUIT + 3 * 86400)); };
    // Taken while the first import is held half-way: the query must neither wait for it nor see
    // what it has read so far.
    const auto anciens = vus();
    ASSERT_EQ(anciens.size(), 24u);
    EXPECT_EQ(anciens.front(), "CNN (ancien) 16-0");

    // Set only after both imports are joined, so the reader keeps asking across both commits.
    std::atomic<bool> fini{false};
    std::thread lecteur([&] {
        // Every answer is one whole import: 24 titles of one suffix.
        while (!fini) {
            const auto t = vus();
            // In this lambda an ASSERT leaves the reader's thread only; the joins below still take
            // place.
            ASSERT_EQ(t.size(), 24u);
            // Keeps what lies between the channel's name and the bracket: "CNN (ancien) 16-0"
            // gives " (ancien". A mixture of two imports would show two different suffixes.
            const auto suffixe = t.front().substr(3, t.front().find(')') - 3);
            for (const auto& x : t) ASSERT_EQ(x.substr(3, x.find(')') - 3), suffixe);
        }
    });
    // Both are released without knowing which is waiting on its source. The second may not have
    // read anything yet, and will then go through without stopping.
    premier.liberer();
    second.liberer();
    a.join();
    b.join();
    fini = true;
    lecteur.join();
    // The last to commit wins; it is one of the two, whole.
    const auto fin = vus();
    ASSERT_EQ(fin.size(), 24u);
    EXPECT_TRUE(fin.front() == "CNN (premier) 16-0" || fin.front() == "CNN (second) 16-0")
        << fin.front();
}

// VmHWM is the peak of the process's resident memory, in kB. stol skips the blanks after the colon
// and stops at the unit. Where the file or the line is missing the answer is -1, both before and
// after, and the growth comes out as 0.
long pic_memoire_kio() {
    std::ifstream f("/proc/self/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.rfind("VmHWM:", 0) == 0) return std::stol(ligne.substr(6));
    return -1;
}

TEST_F(MagasinTest, GrosFichierEnMemoireBornee) {
    // About 64 MB of XML, streamed from the origin as it is sent.
    std::string bloc;
    // One programme per channel, an hour each, on the 17th. Chaine3 is on from 02:00 to 03:00 UTC,
    // after SOIREE, so the last check finds it as the next programme with nothing on air before
    // it.
    for (int c = 0; c < 8; ++c)
        bloc += "<programme start=\"" + essai::horaire(17, c) + " +0100\" stop=\"" +
                essai::horaire(17, c + 1) + " +0100\" channel=\"Chaine" + std::to_string(c) +
                ".fr\"><title>Titre assez long pour peser</title><desc>" + std::string(300, 'd') +
                "</desc></programme>\n";
    const std::size_t fois = (64u << 20) / bloc.size();
    const std::string tete = "<?xml version=\"1.0\"?>\n<tv>\n", pied = "</tv>\n";
    // Has to be exact: a connection that ends before the announced length is an interrupted file,
    // as the failing imports above show.
    const auto longueur = tete.size() + bloc.size() * fois + pied.size();
    // The origin is given the block and a repeat count, so the test never builds the 64 MB as one
    // string, which would itself raise the peak being measured.
    essai::Origine o({{"/gros.xml",
                       {envoyer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(longueur) +
                                "\r\n\r\n" + tete),
                        essai::repeter(bloc, fois), envoyer(pied)}}});
    Magasin m(base());
    // The high-water mark starts again from here (Linux).
    std::ofstream("/proc/self/clear_refs") << "5";
    // Just after the reset the peak is what the process uses now; the difference taken later is
    // what the import added.
    const auto avant = pic_memoire_kio();
    const auto bilan = importer_fichier(m, o.base() + "/gros.xml", SOIREE, options_);
    const auto pic = pic_memoire_kio() - avant;
    EXPECT_EQ(bilan.octets, longueur);
    // Counts what was read, before duplicates are merged: eight per block, although one per
    // channel can be found afterwards.
    EXPECT_EQ(bilan.programmes, 8 * fois);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizers keep freed memory aside on purpose: the bound is theirs.
    EXPECT_LT(pic, 40 * 1024) << "pic de mémoire de " << pic << " Kio pour " << (longueur >> 20)
                              << " Mio";
#else
    (void)pic;
#endif
    // The block repeats one programme per channel: one is left.
    EXPECT_EQ(m.maintenant_et_apres("Chaine3.fr", SOIREE).size(), 1u);
}

}  // namespace
}  // namespace kova::guide
