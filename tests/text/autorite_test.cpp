/*
 * Feeds well-formed and faulty network locations to decouper_autorite and compares the user, host,
 * port, brackets and fault it returns. A fault is reported in the result rather than thrown, and
 * the other fields are still filled in and checked.
 */
#include "text/autorite.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kova {
namespace {

// The one reading of hosts and ports: the splitter, the upstream client and
// the guard all take theirs from here.
TEST(Autorite, HoteEtPortCrochetsUtilisateur) {
    using D = Autorite::Defaut;
    // a_port tells "h:" (a port that is empty) from "h" (none). In "::1]" the first ":" is at the
    // very start, so the host is empty and the port is ":1]".
    struct Cas {
        std::string_view reseau;
        D defaut;
        std::string_view utilisateur, hote;
        bool crochets, a_port;
        std::string_view port;
    } const cas[] = {
        {"h", D::aucun, "", "h", false, false, ""},
        {"h:80", D::aucun, "", "h", false, true, "80"},
        {"h:", D::aucun, "", "h", false, true, ""},
        {"", D::aucun, "", "", false, false, ""},
        {"u:p@h:8080", D::aucun, "u:p", "h", false, true, "8080"},
        {"a@b@h", D::aucun, "a@b", "h", false, false, ""},  // the last "@"
        {"h:1:2", D::aucun, "", "h", false, true, "1:2"},   // the first ":"
        {"[::1]", D::aucun, "", "::1", true, false, ""},
        {"[::1]:8080", D::aucun, "", "::1", true, true, "8080"},
        {"u@[fe80::1%25eth0]:1", D::aucun, "u", "fe80::1%25eth0", true, true, "1"},
        {"[::1", D::crochet, "", "::1", false, false, ""},
        {"::1]", D::crochet, "", "", false, true, ":1]"},
        {"h]", D::crochet, "", "h]", false, false, ""},
        {"[::1]x", D::apres_crochet, "", "::1", true, false, ""},
        {"[::1]:8]", D::crochet, "", "::1", true, true, "8]"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.reseau));
        const auto a = decouper_autorite(c.reseau);
        EXPECT_EQ(a.defaut, c.defaut);
        EXPECT_EQ(a.utilisateur, c.utilisateur);
        // Derived from the input instead of the table: a "@" anywhere means there is a user part.
        EXPECT_EQ(a.a_utilisateur, c.reseau.find('@') != std::string_view::npos);
        EXPECT_EQ(a.hote, c.hote);
        EXPECT_EQ(a.crochets, c.crochets);
        EXPECT_EQ(a.a_port, c.a_port);
        EXPECT_EQ(a.port, c.port);
    }
}

}  // namespace
}  // namespace kova
