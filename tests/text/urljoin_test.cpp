// Address resolution against Python's urllib.parse.urljoin over many
// generated references. Only the cases where this program departs from it on
// purpose are left out: an empty reference, an empty network location ("///x"),
// and a lone "?" or "#", all of which it keeps where urljoin drops them.
#include <gtest/gtest.h>

#include "support/essai.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/adresse.hpp"

namespace kova {
namespace {

std::vector<std::string> references() {
    const char* segments[] = {"a", "..", ".", "", "s.ts"};
    std::vector<std::string> chemins;
    for (const char* a : segments) {
        chemins.push_back(a);
        for (const char* b : segments) {
            chemins.push_back(std::string(a) + "/" + b);
            for (const char* c : segments) chemins.push_back(std::string(a) + "/" + b + "/" + c);
        }
    }
    std::vector<std::string> refs;
    for (std::string_view avant : {"", "/", "//h2/", "https:", "HTTPS://z/", "http:"})
        for (const auto& chemin : chemins)
            for (const char* apres : {"", "?k=1", "#f", "?k#f"}) {
                std::string r = std::string(avant) + chemin + apres;
                // What follows the scheme, if any, decides whether the
                // network location is there and empty.
                std::string_view reste(r);
                if (size_t deux_points = avant.find(':'); deux_points != std::string_view::npos)
                    reste.remove_prefix(deux_points + 1);
                bool reseau_vide =
                    reste.starts_with("//") &&
                    (reste.size() == 2 || reste[2] == '/' || reste[2] == '?' || reste[2] == '#');
                if (!r.empty() && !reseau_vide) refs.push_back(r);
            }
    return refs;
}

TEST(ResolutionCommeUrljoin, ReferencesGenerees) {
    const char* bases[] = {"https://a/live/ch/index.m3u8?t=1",
                           "https://a",
                           "https://a/",
                           "http://h:8080/x//y/z.m3u8",
                           "https://a/../b/./c/d.m3u8?q#f",
                           "https://u@h/a/b/"};
    const auto dossier = essai::dossier_vide("urljoin");
    std::vector<std::string> attendus;
    {
        std::ofstream entree(dossier / "entree");
        for (const char* base : bases)
            for (const auto& r : references()) {
                entree << base << '\t' << r << '\n';
                attendus.push_back(resoudre_liste(base, r));
            }
    }
    const std::string commande = "/usr/bin/python3 " KOVA_SOURCE_DIR "/tests/peers/urljoin.py < " +
                                 (dossier / "entree").string() + " > " +
                                 (dossier / "sortie").string();
    ASSERT_EQ(std::system(commande.c_str()), 0);
    std::ifstream sortie(dossier / "sortie");
    std::ifstream entree(dossier / "entree");
    std::string ligne, cas;
    size_t i = 0;
    while (std::getline(sortie, ligne) && std::getline(entree, cas)) {
        ASSERT_LT(i, attendus.size());
        EXPECT_EQ(attendus[i++], ligne) << cas;
    }
    EXPECT_EQ(i, attendus.size());
    std::filesystem::remove_all(dossier);
}

}  // namespace
}  // namespace kova
