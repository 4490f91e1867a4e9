// The built program under a small open-files limit: once descriptors run
// out, new connections wait (logged once), and service resumes as soon as
// some are given back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/essai.hpp"
#include "support/processus.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr auto ATTENTE = seconds(10);  // only reached when something is wrong
constexpr std::string_view MESSAGE =
    "WARNING Plus de descripteurs de fichiers libres : les nouvelles connexions attendent.";

int connecter(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Descriptors of `pid` open on the guide's database (its writer and its
// first reader once the store is open).
int ouverts_sur_le_guide(pid_t pid) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const auto cible = fs::read_symlink(e.path(), ec);
        if (!ec && cible.filename() == "guide.sqlite") ++n;
    }
    return n;
}

std::size_t occurrences(const std::string& texte, std::string_view motif) {
    std::size_t n = 0;
    for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
    return n;
}

TEST(Descripteurs, ManqueSignaleUneFoisPuisServiceRepris) {
    const auto racine = essai::dossier_vide("descripteurs");
    const auto journal = racine / "xdg" / "KOVA IPTV" / "kova_iptv.log";
    const std::string port = std::to_string(essai::port_inutilise());
    // Soft and hard limit alike, so that the program cannot raise it.
    essai::Processus kova("/usr/bin/prlimit",
                          {"--nofile=40:40", "--", KOVA_PROGRAMME, "--port", port,
                           "--sans-navigateur", "--sans-fenetre"},
                          {{"HOME", racine.string()}, {"XDG_DATA_HOME", (racine / "xdg").string()}},
                          racine, "kova");
    ASSERT_TRUE(kova.attendre_sortie("\n", ATTENTE)) << kova.erreur();
    // The guide's store opens beside the start and keeps its descriptors:
    // let it take them first, so that the shortage below is one episode.
    const auto ouvert = steady_clock::now() + ATTENTE;
    while (ouverts_sur_le_guide(kova.pid()) < 2 && steady_clock::now() < ouvert)
        std::this_thread::sleep_for(milliseconds(20));
    ASSERT_GE(ouverts_sur_le_guide(kova.pid()), 2) << essai::lire_fichier(journal);

    // Idle connections: more than the program has descriptors for. The
    // system completes them all (the listening queue is long); the program
    // takes what it can.
    std::vector<int> inactives;
    for (int i = 0; i < 80; ++i)
        if (const int fd = connecter(std::stoi(port)); fd >= 0) inactives.push_back(fd);
    ASSERT_EQ(inactives.size(), 80u);
    const auto fin = steady_clock::now() + ATTENTE;
    while (occurrences(essai::lire_fichier(journal), MESSAGE) == 0 && steady_clock::now() < fin)
        std::this_thread::sleep_for(milliseconds(20));
    std::this_thread::sleep_for(milliseconds(300));  // many failed accepts meanwhile
    EXPECT_EQ(occurrences(essai::lire_fichier(journal), MESSAGE), 1u)
        << essai::lire_fichier(journal);

    for (int fd : inactives) ::close(fd);
    essai::Processus curl("/usr/bin/curl",
                          {"-sS", "--max-time", "5", "http://127.0.0.1:" + port + "/__kova_iptv"},
                          {}, racine, "curl");
    EXPECT_EQ(curl.attendre(ATTENTE), 0);
    EXPECT_EQ(curl.sortie(), "KOVA IPTV") << curl.erreur();

    kova.signaler(SIGINT);
    EXPECT_EQ(kova.attendre(ATTENTE), 0);
}

}  // namespace
}  // namespace kova
