// Programs started detached (the browser) get their three standard streams
// and nothing else of ours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "base/processus.hpp"
#include "support/processus.hpp"

namespace kova {
namespace {

using namespace std::chrono;

TEST(LancerDetache, SeulsLesFluxStandardsSontTransmis) {
    const auto dossier = essai::dossier_vide("lancement");
    const auto fichier = dossier / "descripteurs.txt";
    // Inheritable on purpose, as a descriptor opened by a library would be.
    int tube[2];
    ASSERT_EQ(pipe(tube), 0);
    ASSERT_TRUE(lancer_detache("/bin/sh", {"-c", essai::lister_descripteurs(fichier)}));
    const auto fin = steady_clock::now() + seconds(10);
    std::string liste;
    while ((liste = essai::lire_fichier(fichier)).empty() || liste.back() != '\n') {
        if (steady_clock::now() >= fin) break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    close(tube[0]);
    close(tube[1]);
    EXPECT_EQ(liste, " 0 1 2\n");
}

}  // namespace
}  // namespace kova
