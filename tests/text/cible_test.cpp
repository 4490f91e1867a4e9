/*
 * Checks that decouper_cible cuts a request target into prefix, path and remainder without
 * decoding any escape.
 */
#include <gtest/gtest.h>

#include "text/adresse.hpp"

namespace kova {
namespace {

// debut, chemin and suite put end to end give back the target. requete is what lies between "?"
// and "#"; in "/p#f?u=1" it is empty because the "?" is inside the fragment.
TEST(DecouperCible, CheminEtRequeteNonDecodes) {
    const struct {
        const char* cible;
        const char* debut;
        const char* chemin;
        const char* suite;
        const char* requete;
    } cas[] = {
        {"/p?u=http%3A%2F%2Fa#f", "", "/p", "?u=http%3A%2F%2Fa#f", "u=http%3A%2F%2Fa"},
        {"/p#f?u=1", "", "/p", "#f?u=1", ""},
        {"/%70", "", "/%70", "", ""},
        {"/a:b?c", "", "/a:b", "?c", "c"},
        {"http://h:1/sub?x=1", "http://h:1", "/sub", "?x=1", "x=1"},
        {"http://h", "http://h", "", "", ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cible);
        const auto p = decouper_cible(c.cible);
        EXPECT_EQ(p.debut, c.debut);
        EXPECT_EQ(p.chemin, c.chemin);
        EXPECT_EQ(p.suite, c.suite);
        EXPECT_EQ(p.requete, c.requete);
    }
}

}  // namespace
}  // namespace kova
