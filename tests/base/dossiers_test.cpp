// Where the data folder and the resource folder are.
#include "base/dossiers.hpp"

#include <gtest/gtest.h>

#include "support/essai.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace kova {
namespace {

namespace fs = std::filesystem;

// Checks which base folder is chosen for each system and environment, how the data folder is
// created under it, and where the www folder lies for a given program path. The process's own
// variables stay out of it: this helper turns a map into the lookup the code expects, answering
// nullopt for an absent name and the stored text otherwise, so that "unset" and "set but empty"
// can both be tried. The map is captured by value, so the lookup may outlive the argument. The
// first test compares paths alone; the later ones also create files, each under a folder of its
// own.
Environnement environnement(std::map<std::string, std::string> variables) {
    return [variables](const std::string& nom) -> std::optional<std::string> {
        auto it = variables.find(nom);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}


// A system ignores the variables of the others: windows with just XDG_DATA_HOME still gives "/u".
// An empty value counts as unset, and a relative XDG_DATA_HOME such as "relatif/data" is passed
// over for "/u/.local/share".
TEST(Dossiers, BaseSelonLeSysteme) {
    struct Cas {
        Systeme systeme;
        std::map<std::string, std::string> variables;
        const char* attendu;
    } cas[] = {
        {Systeme::windows, {{"APPDATA", "/u/AppData/Roaming"}}, "/u/AppData/Roaming"},
        {Systeme::windows, {}, "/u"},
        {Systeme::windows, {{"APPDATA", ""}}, "/u"},
        {Systeme::windows, {{"XDG_DATA_HOME", "/xdg"}}, "/u"},
        {Systeme::macos,
         {{"XDG_DATA_HOME", "/xdg"}, {"APPDATA", "/a"}},
         "/u/Library/Application Support"},
        {Systeme::autre, {{"XDG_DATA_HOME", "/xdg/données"}}, "/xdg/données"},
        {Systeme::autre, {}, "/u/.local/share"},
        {Systeme::autre, {{"XDG_DATA_HOME", ""}}, "/u/.local/share"},
        {Systeme::autre, {{"XDG_DATA_HOME", "relatif/data"}}, "/u/.local/share"},
        {Systeme::autre, {{"APPDATA", "/a"}}, "/u/.local/share"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(base_donnees(c.systeme, environnement(c.variables), "/u"), fs::path(c.attendu))
            << int(c.systeme) << " " << c.attendu;
}

TEST(Dossiers, DossierDonneesCreeAvecSesParents) {
    const auto racine = essai::dossier_vide("donnees_creation");
    // Two levels that do not exist yet, so that creating the last folder alone would fail.
    const auto xdg = racine / "pas" / "encore";
    const auto dossier =
        dossier_donnees(Systeme::autre, environnement({{"XDG_DATA_HOME", xdg.string()}}), "/u");
    EXPECT_EQ(dossier, xdg / "KOVA IPTV");
    EXPECT_TRUE(fs::is_directory(dossier));
    // A folder that is already there is accepted.
    EXPECT_EQ(
        dossier_donnees(Systeme::autre, environnement({{"XDG_DATA_HOME", xdg.string()}}), "/u"),
        dossier);
    // Without APPDATA, Windows falls back on the home folder itself.
    EXPECT_EQ(dossier_donnees(Systeme::windows, environnement({}), racine), racine / "KOVA IPTV");
}

TEST(Dossiers, UnFichierALaPlaceDuDossierEstUnEchec) {
    const auto racine = essai::dossier_vide("donnees_fichier");
    // The stream is a temporary, closed at the end of the statement: the file is on disk, under
    // the very name the data folder needs, before the call.
    std::ofstream(racine / "KOVA IPTV") << "pas un dossier";
    try {
        dossier_donnees(Systeme::autre, environnement({{"XDG_DATA_HOME", racine.string()}}), "/u");
        FAIL() << "un fichier à la place du dossier a été accepté";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("n'est pas un dossier"), std::string::npos)
            << e.what();
    }
    // Nor can a folder be made under a file.
    EXPECT_THROW(
        dossier_donnees(Systeme::autre,
                        environnement({{"XDG_DATA_HOME", (racine / "KOVA IPTV").string()}}), "/u"),
        std::system_error);
}

TEST(Dossiers, WwwAcoteDuProgrammeLiensResolus) {
    const auto racine = essai::dossier_vide("www_liens");
    fs::create_directories(racine / "installe");
    std::ofstream(racine / "installe" / "kova-iptv") << "";
    fs::create_directories(racine / "bin");
    fs::create_symlink(racine / "installe" / "kova-iptv", racine / "bin" / "kova-iptv");
    // The link and its target share a file name, so the parent folder alone shows that the link
    // was followed: "installe", not "bin". The expected side is made canonical too, since the test
    // root may itself lie behind a link.
    EXPECT_EQ(dossier_www(racine / "bin" / "kova-iptv"),
              fs::canonical(racine / "installe") / "www");
    // The installed layout: bin/kova-iptv -> ../lib/kova-iptv/kova-iptv.
    fs::create_directories(racine / "usr" / "lib" / "kova-iptv");
    std::ofstream(racine / "usr" / "lib" / "kova-iptv" / "kova-iptv") << "";
    fs::create_directories(racine / "usr" / "bin");
    // A relative target is read from the link's own folder, usr/bin, not from the working
    // directory.
    fs::create_symlink("../lib/kova-iptv/kova-iptv", racine / "usr" / "bin" / "kova-iptv");
    EXPECT_EQ(dossier_www(racine / "usr" / "bin" / "kova-iptv"),
              fs::canonical(racine / "usr" / "lib" / "kova-iptv") / "www");
    // A macOS bundle: its resources, beside the program's folder.
    EXPECT_EQ(dossier_www("/Applications/KOVA IPTV.app/Contents/MacOS/kova-iptv"),
              "/Applications/KOVA IPTV.app/Contents/Resources/www");
    // A parent called MacOS is not enough to be taken for a bundle; "www" then sits beside the
    // program as elsewhere.
    EXPECT_EQ(dossier_www("/opt/MacOS/kova-iptv"), "/opt/MacOS/www");

    // The running test program: its own folder, whether "www" exists or not.
    EXPECT_EQ(dossier_www(), fs::canonical("/proc/self/exe").parent_path() / "www");
}

}  // namespace
}  // namespace kova
