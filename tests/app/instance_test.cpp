// The instance probe and the port check, against real listeners.
#include "app/instance.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "support/processus.hpp"

namespace kova {
namespace {

using namespace std::chrono;
using essai::Processus;

// A Python listener standing for another program (or for us) on a port.
struct Occupant {
    explicit Occupant(const std::string& mode)
        : processus("/usr/bin/python3", {KOVA_SOURCE_DIR "/tests/peers/occupant.py", mode}, {},
                    essai::dossier_vide("occupant_" + mode), "occupant") {
        if (!processus.attendre_sortie("\n", seconds(10)))
            throw std::runtime_error("occupant " + mode + " : " + processus.erreur());
        port = std::stoi(processus.sortie());
    }
    Processus processus;
    int port = 0;
};

TEST(Instance, SondeSignature) {
    struct Cas {
        const char* mode;
        bool attendu;
    } cas[] = {
        {"signature", true}, {"saut", false},  // a trailing line break is another body
        {"absent", false},                     // right body, error status
        {"muet", false},                       // never answers: the time limit ends the probe
        {"brut", false},                       // not HTTP at all
        {"court", false},                      // NOM, but shorter than announced
    };
    for (const auto& c : cas) {
        Occupant occupant(c.mode);
        EXPECT_EQ(deja_lance(occupant.port, milliseconds(300)), c.attendu) << c.mode;
    }
    EXPECT_FALSE(deja_lance(essai::port_inutilise(), milliseconds(300)));
}

TEST(Instance, SondeBorneeFaceAUnCorpsSansFin) {
    Occupant occupant("sans_fin");
    EXPECT_FALSE(deja_lance(occupant.port, milliseconds(300)));
    // Its second line: how much of the body went out before the probe left.
    // Read whole, the body would have run to the peer's own limit of 64 MiB.
    const auto fin = steady_clock::now() + seconds(10);
    std::string sortie = occupant.processus.sortie();
    while (std::count(sortie.begin(), sortie.end(), '\n') < 2 && steady_clock::now() < fin) {
        std::this_thread::sleep_for(milliseconds(20));
        sortie = occupant.processus.sortie();
    }
    const auto ligne = sortie.substr(sortie.find('\n') + 1);
    ASSERT_FALSE(ligne.empty()) << sortie;
    EXPECT_LT(std::stoll(ligne), 64 << 20) << sortie;
}

TEST(Instance, PortLibre) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof adresse;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &taille), 0);
    ASSERT_EQ(listen(s, 5), 0);
    const int port = ntohs(adresse.sin_port);
    EXPECT_FALSE(port_libre(port));
    close(s);
    EXPECT_TRUE(port_libre(port));
    EXPECT_TRUE(port_libre(port));  // the trial socket did not keep it
}

}  // namespace
}  // namespace kova
