/*
 * Checks the strict resolution of resoudre_rfc3986, along with schema_de and the three tests for
 * IP literals. Unlike resoudre_liste, strict resolution treats a reference with the base's own
 * scheme as absolute. The cases share no state.
 */
#include <gtest/gtest.h>

#include "text/adresse.hpp"

namespace kova {
namespace {

// RFC 3986 section 5.4: every example, normal and abnormal, against its base.
TEST(ResolutionRfc3986, ExemplesDeLaSection5_4) {
    // The last segment "d;p" is dropped on merging, leaving the folder /b/c/. Thus "../../../g"
    // climbs past "c" and "b", the third ".." has nothing to remove, and the path is "/g".
    const std::string_view base = "http://a/b/c/d;p?q";
    // A ";" has no special role: in "g;x=1/../y" the ".." removes the whole segment "g;x=1". Dots
    // after "?" or "#" are not path segments and stay.
    const struct {
        const char* reference;
        const char* attendu;
    } cas[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples.
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},  // strict: a scheme makes the reference absolute
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(resoudre_rfc3986(base, c.reference), c.attendu);
    }
}

// An empty result means no scheme: the name must begin with a letter, and a "/" ahead of the ":"
// rules it out.
TEST(Schema, LettresChiffresPlusMoinsPoint) {
    EXPECT_EQ(schema_de("HTTPS://h"), "https");
    EXPECT_EQ(schema_de("svn+ssh.v-2:x"), "svn+ssh.v-2");
    EXPECT_EQ(schema_de("2http://h"), "");
    EXPECT_EQ(schema_de("/a:b"), "");
    EXPECT_EQ(schema_de(":x"), "");
    EXPECT_EQ(schema_de("sans"), "");
}

// A dotted quad is accepted at the end of an IPv6 address but is not one by itself. The zone after
// "%" must not be empty. IPvFuture takes "v" in either case, hex digits, "." and at least one
// character, "%" excluded.
TEST(LitterauxIp, Ipv4Ipv6EtIpvFuture) {
    EXPECT_TRUE(est_ipv4("192.0.2.1"));
    EXPECT_FALSE(est_ipv4("192.0.2.01"));  // octal to some resolvers
    EXPECT_FALSE(est_ipv4("192.0.2.256"));
    EXPECT_FALSE(est_ipv4("192.0.2"));
    EXPECT_TRUE(est_ipv6("::1"));
    EXPECT_TRUE(est_ipv6("fe80::1%eth0"));
    EXPECT_TRUE(est_ipv6("::ffff:192.0.2.1"));
    EXPECT_FALSE(est_ipv6("fe80::1%"));
    EXPECT_FALSE(est_ipv6("1::2::3"));
    EXPECT_FALSE(est_ipv6("192.0.2.1"));
    EXPECT_TRUE(est_ipvfutur("v1f.x:y"));
    EXPECT_TRUE(est_ipvfutur("V7.a-b"));
    EXPECT_FALSE(est_ipvfutur("v.x"));
    EXPECT_FALSE(est_ipvfutur("v1."));
    EXPECT_FALSE(est_ipvfutur("v1.a%b"));
}

}  // namespace
}  // namespace kova
