// The built program, run as a user would run it: a temporary home and data
// folder, exit statuses, the log file, and answers fetched with curl. A fake
// xdg-open first on PATH records what the browser would have been opened on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/processus.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using essai::lire_fichier;
using essai::Processus;

constexpr auto ATTENTE = seconds(10);  // only reached when something is wrong

// A piece of regular expression, not a whole one: the tests join it to the level and message they
// expect.
const std::string HORODATAGE = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3})";

// Gives a test its own folder with a home, a data folder and the fake browser, and starts the
// program in it. Tests use `lancer` when they must act while the program runs and `executer` when
// it should end by itself. Both use the same folder, so successive launches within a test share
// one log.
class Programme : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        racine = essai::dossier_vide(std::string("programme_") + info->name());
        fs::create_directories(racine / "maison");
        fs::create_directories(racine / "bin");
        const auto script = racine / "bin" / "xdg-open";
        // It also notes the descriptors it was given, before its one line.
        std::ofstream(script) << "#!/bin/sh\n"
                              << essai::lister_descripteurs(racine / "descripteurs.txt")
                              << "printf '%s\\n' \"$*\" >> '"
                              << (racine / "navigateur.txt").string() << "'\n";
        // Without the execute permission, the search along PATH would pass over the script.
        fs::permissions(script, fs::perms::owner_all);
        journal = racine / "xdg" / "KOVA IPTV" / "kova_iptv.log";
    }

    std::unique_ptr<Processus> lancer(const std::vector<std::string>& arguments,
                                      const std::vector<int>& fermes = {}) {
        // The fake browser's folder comes first so that it hides a real xdg-open; the rest of PATH
        // stays usable.
        const auto chemin = (racine / "bin").string() + ":" + std::getenv("PATH");
        return std::make_unique<Processus>(
            KOVA_PROGRAMME, arguments,
            std::map<std::string, std::string>{{"HOME", (racine / "maison").string()},
                                               {"XDG_DATA_HOME", (racine / "xdg").string()},
                                               {"PATH", chemin},
                                               {"DISPLAY", ""}},  // never a window here
            racine, "kova" + std::to_string(++lancements), fermes);
    }

    // Runs to the end; the exit status.
    int executer(const std::vector<std::string>& arguments, const std::vector<int>& fermes = {}) {
        // Kept after the run so that the tests can read both output streams.
        dernier = lancer(arguments, fermes);
        auto statut = dernier->attendre(ATTENTE);
        EXPECT_TRUE(statut) << "toujours en cours";
        // -1 stands for a program that did not end in time; the check above has then already
        // failed the test.
        return statut.value_or(-1);
    }

    // Status and body of a GET made by curl.
    std::pair<int, std::string> recuperer(const std::string& adresse) {
        Processus curl("/usr/bin/curl",
                       {"-s", "--max-time", "5", "-o", (racine / "corps").string(), "-w",
                        "%{http_code}", adresse},
                       {}, racine, "curl");
        // The status code comes on curl's standard output and the body through a file, so neither
        // has to be cut out of the other.
        curl.attendre(ATTENTE);
        return {std::atoi(curl.sortie().c_str()), lire_fichier(racine / "corps")};
    }

    // What the fake browser was opened on. It runs detached, so it may still
    // be writing when the program has ended: wait for a whole line.
    std::string navigateur(milliseconds attente = ATTENTE) const {
        const auto fin = steady_clock::now() + attente;
        std::string texte;
        // A last character other than a line break means that the script is still writing. At the
        // deadline, whatever is there is returned, possibly an empty string.
        while ((texte = lire_fichier(racine / "navigateur.txt")).empty() || texte.back() != '\n') {
            if (steady_clock::now() >= fin) break;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return texte;
    }

    fs::path racine;
    fs::path journal;
    std::unique_ptr<Processus> dernier;
    // Numbers the launches (kova1, kova2) so that each Processus of a test gets a name of its own.
    int lancements = 0;
};

TEST_F(Programme, AideCreeLeDossierEtLeJournal) {
    EXPECT_EQ(executer({"--help"}), 0);
    EXPECT_EQ(dernier->sortie().rfind("usage : kova-iptv", 0), 0u) << dernier->sortie();
    EXPECT_NE(dernier->sortie().find("\nKOVA IPTV\n"), std::string::npos);
    EXPECT_EQ(dernier->erreur(), "");
    EXPECT_TRUE(fs::is_directory(racine / "xdg" / "KOVA IPTV"));
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_EQ(lire_fichier(journal), "");  // created, nothing logged
}

TEST_F(Programme, LigneCommandeRefusee) {
    // An unreadable port, one below and one above the range, an ambiguous prefix and a stray
    // argument must all give status 2 and leave standard output empty.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--port", "abc"}, {"--port", "0"}, {"--port=70000"}, {"--sans"}, {"inattendu"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_EQ(executer(arguments), 2);
        EXPECT_EQ(dernier->erreur().rfind("usage : kova-iptv", 0), 0u) << dernier->erreur();
        EXPECT_NE(dernier->erreur().find("\nkova-iptv : erreur : "), std::string::npos);
        EXPECT_EQ(dernier->sortie(), "");
    }
    EXPECT_TRUE(fs::exists(journal));
}

TEST_F(Programme, SansFluxStandardsLesLignesVontAuJournal) {
    // No error stream: the parser's refusal lands in the log; the output stays.
    EXPECT_EQ(executer({"--port", "abc"}, {2}), 2);
    EXPECT_NE(lire_fichier(journal).find("usage : kova-iptv"), std::string::npos);
    EXPECT_NE(lire_fichier(journal).find("« abc » n'est pas un port valide"), std::string::npos);
    // No standard output: the help text does too.
    EXPECT_EQ(executer({"-h"}, {1}), 0);
    EXPECT_NE(lire_fichier(journal).find("\nKOVA IPTV\n"), std::string::npos);
    EXPECT_EQ(dernier->erreur(), "");
}

TEST_F(Programme, DossierDeDonneesImpossible) {
    fs::create_directories(racine / "xdg");
    // A regular file stands where the data folder should be: neither the folder nor the log inside
    // it can be made, so the error stream must carry the message.
    std::ofstream(racine / "xdg" / "KOVA IPTV") << "un fichier";
    const int statut = executer({"--help"});
    EXPECT_NE(statut, 0);
    EXPECT_NE(dernier->erreur().find("ne peut pas démarrer"), std::string::npos)
        << dernier->erreur();
    EXPECT_EQ(dernier->sortie(), "");
}

TEST_F(Programme, PortOccupeParUnAutreLogiciel) {
    // This peer sends the right body with an error status, so the program must take it for other
    // software.
    Processus occupant("/usr/bin/python3", {KOVA_SOURCE_DIR "/tests/peers/occupant.py", "absent"},
                       {}, racine, "occupant");
    ASSERT_TRUE(occupant.attendre_sortie("\n", ATTENTE)) << occupant.erreur();
    const std::string port = std::to_string(std::stoi(occupant.sortie()));

    EXPECT_EQ(executer({"--port", port, "--sans-fenetre"}), 1);
    const std::string message = "Le port " + port +
                                " est occupé par un autre logiciel.\n"
                                "Fermez-le, puis relancez KOVA IPTV.\n";
    EXPECT_EQ(dernier->erreur(), message);
    // One ERROR record over two lines, the second without a time stamp.
    EXPECT_TRUE(
        std::regex_match(lire_fichier(journal), std::regex(HORODATAGE + " ERROR " + message)))
        << lire_fichier(journal);
    // 300 ms and not ATTENTE, because here the full wait is the normal outcome: nothing should be
    // written.
    EXPECT_EQ(navigateur(milliseconds(300)), "");
}

// One server stays up while later launches meet it on the same port. The log read just after its
// start is the reference for what those launches, and then a new server, may add.
TEST_F(Programme, ServiceSansFenetre) {
    const std::string port = std::to_string(essai::port_inutilise());
    const std::string adresse = "http://127.0.0.1:" + port + "/";
    auto premier = lancer({"--port", port, "--sans-navigateur", "--sans-fenetre"});
    ASSERT_TRUE(premier->attendre_sortie("\n", ATTENTE)) << premier->erreur();
    EXPECT_EQ(premier->sortie(), "KOVA IPTV : " + adresse + "  (Ctrl+C pour arrêter)\n");

    const std::string www = fs::canonical(KOVA_PROGRAMME).parent_path().string() + "/www";
    // Kept as plain text for the search at the end; the regular expression below escapes its dots,
    // brackets and plus signs.
    const std::string depart = " INFO KOVA IPTV 0.1.0 sur " + adresse + " (www : " + www + ")\n";
    const std::string journal_premier = lire_fichier(journal);
    EXPECT_TRUE(std::regex_match(
        journal_premier,
        std::regex(HORODATAGE + std::regex_replace(depart, std::regex(R"([.()+])"), R"(\$&)"))))
        << journal_premier;

    EXPECT_EQ(recuperer(adresse + "__kova_iptv"), std::make_pair(200, std::string("KOVA IPTV")));
    auto [statut, page] = recuperer(adresse);
    EXPECT_EQ(statut, 200);
    EXPECT_EQ(page, lire_fichier(www + "/index.html"));

    // A second launch hands over: the browser opens at once, nothing logged.
    EXPECT_EQ(executer({"--port", port, "--sans-fenetre"}), 0);
    EXPECT_EQ(navigateur(), adresse + "\n");
    EXPECT_EQ(dernier->sortie() + dernier->erreur(), "");
    EXPECT_EQ(executer({"--port", port, "--sans-navigateur"}), 0);
    // The same single line as before: this launch opened nothing.
    EXPECT_EQ(navigateur(), adresse + "\n");
    EXPECT_EQ(lire_fichier(journal), journal_premier);

    premier->signaler(SIGINT);
    EXPECT_EQ(premier->attendre(ATTENTE), 0);
    EXPECT_EQ(premier->erreur(), "");

    // A run that follows appends to the same log.
    auto suivant = lancer({"--port", port, "--sans-navigateur", "--sans-fenetre"});
    ASSERT_TRUE(suivant->attendre_sortie("\n", ATTENTE)) << suivant->erreur();
    suivant->signaler(SIGINT);
    EXPECT_EQ(suivant->attendre(ATTENTE), 0);
    const std::string tout = lire_fichier(journal);
    // The earlier text must be intact at the start, with the new departure line after it. The
    // offset in the next search keeps the first run's identical line from matching.
    EXPECT_EQ(tout.rfind(journal_premier, 0), 0u) << tout;
    EXPECT_NE(tout.find(depart, journal_premier.size()), std::string::npos) << tout;
}

TEST_F(Programme, NavigateurOuvertApresLeDepartMemeSiOnArreteAvant) {
    const std::string port = std::to_string(essai::port_inutilise());
    auto kova = lancer({"--port", port, "--sans-fenetre"});
    ASSERT_TRUE(kova->attendre_sortie("\n", ATTENTE)) << kova->erreur();
    // Stopped well within the 0.6 s: the program waits for the timer first.
    kova->signaler(SIGINT);
    EXPECT_EQ(kova->attendre(ATTENTE), 0);
    EXPECT_EQ(navigateur(), "http://127.0.0.1:" + port + "/\n");
}

// Descriptors of `pid` above 2 that are sockets without close-on-exec.
std::vector<std::string> sockets_heritables(pid_t pid) {
    std::vector<std::string> trouves;
    const fs::path dossier = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& entree : fs::directory_iterator(dossier / "fd", ec)) {
        const auto nom = entree.path().filename().string();
        if (std::stoi(nom) <= 2) continue;
        // A descriptor closed since the listing gives an error here and is passed over.
        const auto cible = fs::read_symlink(entree.path(), ec);
        if (ec || !cible.string().starts_with("socket:")) continue;
        std::smatch m;
        // Held in a variable because `m` points into it. The flags are octal: on x86 Linux, where
        // O_CLOEXEC is 02000000, a socket with 02000002 is passed over and one with 02 is
        // reported.
        const auto info = lire_fichier(dossier / "fdinfo" / nom);
        if (std::regex_search(info, m, std::regex("flags:\\s*([0-7]+)")) &&
            (std::stoul(m[1], nullptr, 8) & O_CLOEXEC) == 0)
            trouves.push_back(nom + " " + cible.string());
    }
    return trouves;
}

TEST_F(Programme, LeNavigateurNHeriteQueDesFluxStandards) {
    const int port = essai::port_inutilise();
    auto kova = lancer({"--port", std::to_string(port), "--sans-fenetre"});
    ASSERT_TRUE(kova->attendre_sortie("\n", ATTENTE)) << kova->erreur();

    // A connection held open, so that an accepted socket exists too.
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(static_cast<std::uint16_t>(port));
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // After 10 s without data recv returns -1, which ends the loop below instead of blocking the
    // test.
    timeval delai{10, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
    // Without `Connection: close`, an HTTP/1.1 connection persists by default, so the accepted
    // socket can still be open when the browser starts.
    const std::string requete = "GET /__kova_iptv HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(send(client, requete.data(), requete.size(), MSG_NOSIGNAL), ssize_t(requete.size()));
    std::string reponse;
    char morceau[512];
    // The answer may come in pieces. The loop stops at the expected body, because a persistent
    // connection gives no end of stream to wait for.
    for (ssize_t n;
         !reponse.ends_with("KOVA IPTV") && (n = recv(client, morceau, sizeof morceau, 0)) > 0;)
        reponse.append(morceau, std::size_t(n));
    ASSERT_TRUE(reponse.ends_with("KOVA IPTV")) << reponse;

    // Both ends: our sockets are closed on exec, and the browser is given
    // nothing but its three streams either way.
    EXPECT_EQ(sockets_heritables(kova->pid()), std::vector<std::string>{});
    // Must come before the next check: the script notes its descriptors before writing this line,
    // so once the line is whole the other file is ready.
    EXPECT_EQ(navigateur(), "http://127.0.0.1:" + std::to_string(port) + "/\n");
    EXPECT_EQ(lire_fichier(racine / "descripteurs.txt"), " 0 1 2\n");

    close(client);
    kova->signaler(SIGINT);
    EXPECT_EQ(kova->attendre(ATTENTE), 0);
}

TEST_F(Programme, FenetreIndisponibleLeServiceContinue) {
    const std::string port = std::to_string(essai::port_inutilise());
    auto kova = lancer({"--port", port, "--sans-navigateur"});
    // The log is polled because nothing is expected on standard output in this run.
    const auto fin = steady_clock::now() + ATTENTE;
    while (lire_fichier(journal).find("fenêtre indisponible") == std::string::npos &&
           steady_clock::now() < fin)
        std::this_thread::sleep_for(milliseconds(20));
    const std::string texte = lire_fichier(journal);
    // The log must end with two lines: a stamped ERROR record, itself preceded by an earlier line,
    // then the cause. [^\n0-9] makes the cause begin with something other than a digit, so a line
    // with a time stamp does not fit.
    EXPECT_TRUE(std::regex_search(
        texte,
        std::regex("\n" + HORODATAGE + " ERROR fenêtre indisponible, service sans fenêtre\n" +
                   "[^\\n0-9][^\\n]*aucun affichage graphique \\(DISPLAY n'est pas défini\\)\n$")))
        << texte;
    // The missing window must not take the service down: it still answers, and the process is
    // still running.
    EXPECT_EQ(recuperer("http://127.0.0.1:" + port + "/__kova_iptv").first, 200);
    EXPECT_TRUE(kova->en_cours());
    EXPECT_EQ(kova->sortie(), "");
}

}  // namespace
}  // namespace kova
