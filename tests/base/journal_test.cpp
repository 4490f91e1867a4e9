// The log's record format, and what reaches the file.
#include "base/journal.hpp"

#include <gtest/gtest.h>

#include "support/essai.hpp"
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kova {
namespace {

using namespace std::chrono;

// Checks the text of log records first as plain strings (time stamp, level, filled-in values,
// attached failures), then what reaches the disk through a configured file. The fixture keeps no
// state between tests: it pins the time zone once for the suite, and its helper builds UTC
// instants, so that expected rows can be compared to the character. The last two tests point the
// journal at a file in a folder of their own, and must do so before they write their first record.
class JournalTest : public ::testing::Test {
  protected:
    // Time stamps are local time: pin the zone so that the rows are exact.
    static void SetUpTestSuite() {
        // The final 1 replaces a TZ already set in the environment. tzset then makes the C library
        // take the new value, as not all of its local time functions promise to reread it.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    static system_clock::time_point instant(int h, int m, int s, microseconds us) {
        // sys_days counts from the epoch in UTC, so the hour given here is the hour printed once
        // the zone is pinned. Microseconds are kept to give the stamp something to drop.
        return sys_days{year{2024} / 3 / 5} + hours{h} + minutes{m} + seconds{s} + us;
    }
};

// Rounding 999 600 µs would give 1000 ms and spill into the next second; cutting gives 999. The
// other rows hold the padding: 1 999 µs is written 001 and 50 000 µs is written 050.
TEST_F(JournalTest, HorodatageTronqueLesMillisecondes) {
    struct Cas {
        system_clock::time_point t;
        const char* attendu;
    } cas[] = {
        {instant(7, 8, 12, microseconds{999'600}), "2024-03-05 07:08:12,999"},
        {instant(0, 0, 0, microseconds{0}), "2024-03-05 00:00:00,000"},
        {instant(23, 59, 59, microseconds{1'999}), "2024-03-05 23:59:59,001"},
        {instant(13, 5, 9, microseconds{50'000}), "2024-03-05 13:05:09,050"},
    };
    for (const auto& c : cas) EXPECT_EQ(journal::horodatage(c.t), c.attendu);
}

// The messages carry no final line break: the record adds it. 123 456 µs shows as 123.
TEST_F(JournalTest, FormeDesEnregistrements) {
    const auto t = instant(9, 30, 0, microseconds{123'456});
    struct Cas {
        journal::Niveau niveau;
        const char* message;
        const char* attendu;
    } cas[] = {
        {journal::Niveau::info, "KOVA IPTV 0.1.0 sur http://127.0.0.1:5042/ (www : /opt/www)",
         "2024-03-05 09:30:00,123 INFO KOVA IPTV 0.1.0 sur http://127.0.0.1:5042/ (www : "
         "/opt/www)\n"},
        {journal::Niveau::warning, "playlist injoignable : délai dépassé",
         "2024-03-05 09:30:00,123 WARNING playlist injoignable : délai dépassé\n"},
        // A line break continues the record on an untimestamped line.
        {journal::Niveau::error,
         "Le port 6000 est occupé par un autre logiciel.\nFermez-le, puis relancez KOVA IPTV.",
         "2024-03-05 09:30:00,123 ERROR Le port 6000 est occupé par un autre logiciel.\n"
         "Fermez-le, puis relancez KOVA IPTV.\n"},
    };
    for (const auto& c : cas) EXPECT_EQ(journal::enregistrement(t, c.niveau, c.message), c.attendu);
}

TEST_F(JournalTest, EchecJointSurLesLignesSuivantes) {
    std::runtime_error echec("fenêtre de contrôle pas encore disponible");
    const auto texte =
        journal::enregistrement(instant(1, 2, 3, microseconds{4'000}), journal::Niveau::error,
                                "fenêtre indisponible, service sans fenêtre", &echec);
    // The failure starts on a line of its own, without a stamp, as its type name followed by its
    // text.
    EXPECT_EQ(texte,
              "2024-03-05 01:02:03,004 ERROR fenêtre indisponible, service sans fenêtre\n"
              "std::runtime_error: fenêtre de contrôle pas encore disponible\n");

    // A failure that carries its cause reports both.
    try {
        try {
            throw std::runtime_error("affichage introuvable");
        } catch (...) {
            // Must run inside the catch block, because it stores the exception being handled, here
            // "affichage introuvable", within the new one. What it throws is still a
            // std::logic_error, so the outer catch by std::exception receives it.
            std::throw_with_nested(std::logic_error("construction de la fenêtre"));
        }
    } catch (const std::exception& e) {
        const auto r = journal::rapport(e);
        // Presence and order are checked rather than the whole text: the type actually thrown is a
        // library wrapper around std::logic_error, whose name is not fixed by the standard.
        EXPECT_NE(r.find("construction de la fenêtre"), std::string::npos) << r;
        EXPECT_NE(r.find("affichage introuvable"), std::string::npos) << r;
        EXPECT_LT(r.find("construction"), r.find("affichage")) << r;
    }
}

// Values arrive as text whatever the placeholder, so "%d" takes "12" as it is, and "%%" uses up no
// value. In values, control characters come out as visible escapes: a line feed becomes a
// backslash and an "n", a tab a backslash and a "t", the escape byte the four characters \x1b.
TEST_F(JournalTest, ValeursMisesEnPlace) {
    struct Cas {
        const char* modele;
        std::vector<std::string> valeurs;
        const char* attendu;
    } cas[] = {
        {"%s %s sur %s", {"KOVA IPTV", "?", "http://x/"}, "KOVA IPTV ? sur http://x/"},
        {"playlist inattendue (%d octets), ignorée",
         {"12"},
         "playlist inattendue (12 octets), ignorée"},
        {"100%% %s", {"sûr"}, "100% sûr"},
        // A value is put in as it is, even when it holds a placeholder.
        {"relais %s : %s", {"http://a/%s?%d", "refusé"}, "relais http://a/%s?%d : refusé"},
        // No value can begin a record of its own, nor move the terminal.
        {"relais %s : %s",
         {"http://a/\n2026-12-16 18:00:00,000 ERROR faux\r", "x\x1b[2J\x7f\ty"},
         "relais http://a/\\n2026-12-16 18:00:00,000 ERROR faux\\r : x\\x1b[2J\\x7f\\ty"},
    };
    for (const auto& c : cas) EXPECT_EQ(journal::remplir(c.modele, c.valeurs), c.attendu);
    // A long value is cut, never inside a character, and says its length.
    const std::string longue = std::string(1023, 'a') + "é" + std::string(70000, 'b');
    // The "é" takes two bytes, the 1024th and 1025th, so a cut at 1024 bytes would split it; it is
    // dropped whole. The length given is that of the full value in bytes: 1023 + 2 + 70000 =
    // 71025.
    EXPECT_EQ(journal::remplir("relais %s", {longue}),
              "relais " + std::string(1023, 'a') + "… (71025 octets)");
    // A failure's words too: they may come from a server.
    EXPECT_EQ(journal::rapport(std::runtime_error("a\nb")), "std::runtime_error: a\\nb\n");
}

TEST_F(JournalTest, LeJournalTourneAuDelaDeSaTaille) {
    const auto dossier = essai::dossier_vide("journal_rotation");
    const auto fichier = dossier / "kova_iptv.log";
    journal::configurer(fichier, 10000);
    const std::string ligne(500, 'x');
    // A record is a little over 530 bytes, so 200 of them make more than 100 000 bytes, far beyond
    // four files of 10 000. The absence of a ".log.4" below therefore shows that old records are
    // discarded.
    for (int i = 0; i < 200; ++i) journal::info("%d %s", i, ligne);
    namespace fs = std::filesystem;
    for (const char* nom : {"kova_iptv.log", "kova_iptv.log.1", "kova_iptv.log.2", "kova_iptv.log.3"}) {
        SCOPED_TRACE(nom);
        ASSERT_TRUE(fs::exists(dossier / nom));
        // The limit holds for the file as it stands on disk, so the switch must come before the
        // record that would exceed it.
        EXPECT_LE(fs::file_size(dossier / nom), 10000u);
    }
    EXPECT_FALSE(fs::exists(dossier / "kova_iptv.log.4"));
    // The last record is in the current file, the one before in the next one.
    std::ifstream f(fichier);
    std::stringstream tout;
    tout << f.rdbuf();
    EXPECT_NE(tout.str().find(" INFO 199 x"), std::string::npos);
    std::ifstream f1(dossier / "kova_iptv.log.1");
    std::stringstream tout1;
    tout1 << f1.rdbuf();
    EXPECT_EQ(tout1.str().find(" INFO 199 x"), std::string::npos);
}

TEST_F(JournalTest, LeFichierRecoitLesEnregistrementsSaufDebug) {
    const auto dossier = essai::dossier_vide("journal_fichier");
    const auto fichier = dossier / "kova_iptv.log";
    { std::ofstream(fichier) << "ligne d'une session précédente\n"; }
    // The file already has a line in it, which must survive: configuring appends and does not
    // truncate.
    journal::configurer(fichier);
    journal::debug("http %s", "GET / 200");
    journal::info("%s %d", "un", 1);
    journal::error_echec(std::runtime_error("cause"), "deux");

    // Read while the journal is still configured on this file, so each record must have been
    // handed to the system by the time its call returns.
    std::ifstream lecture(fichier);
    std::stringstream tout;
    tout << lecture.rdbuf();
    const std::string texte = tout.str();
    // rfind with position 0 looks at the start of the text alone, which makes this a "starts with"
    // test.
    EXPECT_EQ(texte.rfind("ligne d'une session précédente\n", 0), 0u) << texte;
    EXPECT_EQ(texte.find("DEBUG"), std::string::npos) << texte;
    EXPECT_EQ(texte.find("GET /"), std::string::npos) << texte;
    EXPECT_NE(texte.find(" INFO un 1\n"), std::string::npos) << texte;
    EXPECT_NE(texte.find(" ERROR deux\nstd::runtime_error: cause\n"), std::string::npos) << texte;
}

}  // namespace
}  // namespace kova
