// The version text taken from version.js.
#include "base/version.hpp"

#include <gtest/gtest.h>

#include "support/essai.hpp"

#include <filesystem>
#include <fstream>

namespace kova {
namespace {

TEST(Version, DefinitionsReconnues) {
    struct Cas {
        std::string contenu;
        const char* attendu;
    } cas[] = {
        {"const VERSION = '2.4.1';", "2.4.1"},
        {"APP_VERSION='x'", "x"},
        {"VERSION = '1';\nVERSION = '2';", "1"},
        {"VERSION\t=\n  'avec espaces'", "avec espaces"},
        {"VERSION\xC2\xA0=\xE2\x80\x83'insécable'", "insécable"},  // Unicode blanks count
        {"var VERSION = 'multi\nligne';", "multi\nligne"},
        // An earlier definition that does not match leaves room for a later one.
        {"VERSION = \"1\"; VERSION = '3'", "3"},
        {"VERSION = \"2.4.1\";", "?"},
        {"VERSION = '';", "?"},
        {"version = '1';", "?"},
        {"VERSION : '1'", "?"},
        {"VERSION = '1", "?"},
        {"", "?"},
        {"VERSION = '\xE9t\xE9';", "?"},       // Latin-1, not UTF-8
        {"VERSION = '1'; \xC0\x80", "?"},      // an overlong form anywhere
        {"VERSION = '1'; \xED\xA0\x80", "?"},  // a surrogate
    };
    for (const auto& c : cas) EXPECT_EQ(version_de(c.contenu), c.attendu) << c.contenu;
}

TEST(Version, LueDansLeDossier) {
    const auto dossier = essai::dossier_vide("version_dossier");
    EXPECT_EQ(version(dossier), "?");  // no version.js
    std::ofstream(dossier / "version.js") << "const VERSION = '0.9.0';\n";
    EXPECT_EQ(version(dossier), "0.9.0");
    std::ofstream(dossier / "version.js") << "const VERSION = '1.0.0';\n";
    EXPECT_EQ(version(dossier), "1.0.0");  // read anew each time
}

}  // namespace
}  // namespace kova
