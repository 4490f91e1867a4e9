// Address splitting, reassembly, resolution and relay paths.
#include "text/adresse.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kova {
namespace {

struct CasResolution {
    const char* base;
    const char* reference;
    const char* attendu;
};

// Has a folder two levels deep, a file name and a query, so that a result shows which of them the
// reference replaced.
constexpr const char* B = "https://a/live/ch/index.m3u8?t=1";

TEST(Resolution, ReferencesUsuellesDUneListe) {
    // A surplus ".." stops at the root. Empty segments go when a relative path joins the base's
    // folder ("a//b.ts" gives "a/b.ts"), but a path starting with "/" keeps them ("/x//seg.ts"),
    // and so does the base's path when the reference has none ("?k=2" keeps "/live//ch/"). A
    // leading space is dropped, a trailing one kept.
    const CasResolution cas[] = {
        {B, "https://b/x/seg.ts", "https://b/x/seg.ts"},
        {B, "HTTPS://b/x/../seg.ts", "https://b/x/../seg.ts"},
        {B, "HTTP://b/x/../seg.ts", "HTTP://b/x/../seg.ts"},
        {B, "//b/x/../seg.ts", "https://b/x/../seg.ts"},
        {B, "/x/../y/./seg.ts", "https://a/y/seg.ts"},
        {B, "/x//seg.ts", "https://a/x//seg.ts"},
        {B, "/../seg.ts", "https://a/seg.ts"},
        {B, "seg.ts", "https://a/live/ch/seg.ts"},
        {B, "./seg.ts", "https://a/live/ch/seg.ts"},
        {B, "../seg.ts", "https://a/live/seg.ts"},
        {B, "../../../../seg.ts", "https://a/seg.ts"},
        {B, "a//b.ts", "https://a/live/ch/a/b.ts"},
        {B, "sub/..", "https://a/live/ch/"},
        {B, "..", "https://a/live/"},
        {B, "seg.ts?k=2", "https://a/live/ch/seg.ts?k=2"},
        {B, "?k=2", "https://a/live/ch/index.m3u8?k=2"},
        {B, "#f", "https://a/live/ch/index.m3u8?t=1#f"},
        {B, "https:seg.ts", "https://a/live/ch/seg.ts"},
        {B, "http:seg.ts", "http:seg.ts"},
        {B, "skd://k1", "skd://k1"},
        {B, "data:text/plain,x", "data:text/plain,x"},
        {B, " seg.ts", "https://a/live/ch/seg.ts"},
        {B, "seg.ts ", "https://a/live/ch/seg.ts "},
        {"https://a/live//ch/index.m3u8", "seg.ts", "https://a/live/ch/seg.ts"},
        {"https://a/live//ch/index.m3u8", "../seg.ts", "https://a/live/seg.ts"},
        {"https://a/live//ch/index.m3u8", "?k=2", "https://a/live//ch/index.m3u8?k=2"},
        {"https://a", "seg.ts", "https://a/seg.ts"},
        {"https://a", "?k=2", "https://a?k=2"},
        {"https://a/live/", "../seg.ts", "https://a/seg.ts"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        EXPECT_EQ(resoudre_liste(c.base, c.reference), c.attendu);
    }
}

// With nothing left after dot removal the path becomes "/": "urn:x" loses its last segment, ".."
// finds nothing to remove, and the result is "urn:/". When a name remains, no "/" is added:
// "../../y.ts" against "rel/x.m3u8" removes "rel", ignores the second ".." and gives "y.ts".
TEST(Resolution, CasLimites) {
    const CasResolution cas[] = {
        // A lone "?" or "#" is kept: nothing of the reference is lost.
        {B, "seg.ts?", "https://a/live/ch/seg.ts?"},
        {B, "seg.ts#", "https://a/live/ch/seg.ts#"},
        {B, "?", "https://a/live/ch/index.m3u8?"},
        {B, "#", "https://a/live/ch/index.m3u8?t=1#"},
        // An empty reference is the base without its fragment.
        {"https://a/x.m3u8?t=1#f", "   ", "https://a/x.m3u8?t=1"},
        {"https://a/x.m3u8?t=1#f", "", "https://a/x.m3u8?t=1"},
        {"https://a/x.m3u8?t=1#f", "?k", "https://a/x.m3u8?k"},
        // TAB, CR and LF vanish; leading controls too; only the scheme changes case.
        {B, "\x01\tse\tg.ts", "https://a/live/ch/seg.ts"},
        {B, "HTTPS://B/X/%2e%2E/S.ts", "https://B/X/%2e%2E/S.ts"},
        // A trailing "." or ".." leaves a trailing "/"; the root stays.
        {B, "/a/b/.", "https://a/a/b/"},
        {B, "/..", "https://a/"},
        {B, "./", "https://a/live/ch/"},
        {"https://a/x/../y/", "z", "https://a/y/z"},
        {"https://a/../../y", "z", "https://a/z"},
        // The base's empty segments go as well as the reference's.
        {"https://a//x///y", "z//", "https://a/x/z/"},
        // An empty network location is still one.
        {"https://a/x", "///y", "https:///y"},
        {"file:///srv/x.m3u8", "y.ts", "file:///srv/y.ts"},
        // Bases without a scheme or network location.
        {"/live/x.m3u8", "y.ts", "/live/y.ts"},
        {"/live/x.m3u8", "//h/y.ts", "//h/y.ts"},
        {"rel/x.m3u8", "../../y.ts", "y.ts"},
        {"x.m3u8", "y.ts", "y.ts"},
        {"urn:x", "..", "urn:/"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        EXPECT_EQ(resoudre_liste(c.base, c.reference), c.attendu);
    }
}

// One resolver serves several references: the second result starts again from /live/ch/, not from
// the first result.
TEST(Resolution, UnResolveurSertPlusieursFois) {
    ResolveurListe r(B);
    // Old content shows that resoudre replaces the string instead of appending to it.
    std::string sortie = "reste d'avant";
    r.resoudre("../a\tb.ts", sortie);
    EXPECT_EQ(sortie, "https://a/live/ab.ts");
    r.resoudre("x/../y.ts?q", sortie);
    EXPECT_EQ(sortie, "https://a/live/ch/y.ts?q");
    r.resoudre("skd://k", sortie);
    EXPECT_EQ(sortie, "skd://k");
    EXPECT_EQ(r.dossier(), "https://a/live/ch/");
    EXPECT_EQ(ResolveurListe("HTTPS://a").dossier(), "https://a/");
    // The folder is cleaned as well as cut: "x/.." cancels out, the empty segment before "z" goes,
    // and "z?q" is dropped, leaving "/y/".
    EXPECT_EQ(ResolveurListe("https://a/x/../y//z?q").dossier(), "https://a/y/");
    EXPECT_EQ(ResolveurListe("x.m3u8").dossier(), "");
}

std::optional<std::string> o(const char* s) {
    return std::string(s);
}
constexpr std::nullopt_t rien = std::nullopt;

// Order of the expected parts: scheme, network location, path, query, fragment. The first "#"
// opens the fragment, so in "#f?g" the "?" belongs to it. The scheme is lowered but the host keeps
// its case.
TEST(Decoupage, Parties) {
    struct Cas {
        const char* adresse;
        Adresse attendu;
    };
    // A ":" ends a scheme only after a letter followed by letters, digits, "+", "-" or ".";
    // "1a:b", "a b:c" and "a/b:c" are therefore whole paths. In brackets, "::" may stand for a
    // single group, as in "1:2:3:4:5:6:7::".
    const Cas cas[] = {
        {"HTTPS://u:p@H:8080/a/b?q=1&r#f?g",
         {o("https"), o("u:p@H:8080"), "/a/b", o("q=1&r"), o("f?g")}},
        {"https://h", {o("https"), o("h"), "", rien, rien}},
        {"https://h?", {o("https"), o("h"), "", o(""), rien}},
        {"a#", {rien, rien, "a", rien, o("")}},
        {"//h/x", {rien, o("h"), "/x", rien, rien}},
        {"///x", {rien, o(""), "/x", rien, rien}},
        {"x+y.z-1:rest", {o("x+y.z-1"), rien, "rest", rien, rien}},
        {" \x01\x1f seg\n.ts", {rien, rien, "seg.ts", rien, rien}},
        {"1a:b", {rien, rien, "1a:b", rien, rien}},
        {":b", {rien, rien, ":b", rien, rien}},
        {"a b:c", {rien, rien, "a b:c", rien, rien}},
        {"a/b:c", {rien, rien, "a/b:c", rien, rien}},
        {"data:text/plain,x", {o("data"), rien, "text/plain,x", rien, rien}},
        {"", {rien, rien, "", rien, rien}},
        {"http://[::1]:80/", {o("http"), o("[::1]:80"), "/", rien, rien}},
        {"http://[fe80::1%25eth0]/", {o("http"), o("[fe80::1%25eth0]"), "/", rien, rien}},
        {"http://[v1f.x:y]/", {o("http"), o("[v1f.x:y]"), "/", rien, rien}},
        {"http://[::ffff:192.0.2.1]/", {o("http"), o("[::ffff:192.0.2.1]"), "/", rien, rien}},
        {"http://[1:2:3:4:5:6:7:8]/", {o("http"), o("[1:2:3:4:5:6:7:8]"), "/", rien, rien}},
        {"http://[1:2:3:4:5:6:7::]/", {o("http"), o("[1:2:3:4:5:6:7::]"), "/", rien, rien}},
        // Brackets outside the network location are none of its business.
        {"http://h/[x]?]#[", {o("http"), o("h"), "/[x]", o("]"), o("[")}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.adresse);
        EXPECT_EQ(decouper(c.adresse), c.attendu);
    }
}

TEST(Decoupage, EchecsSurLesCrochets) {
    const char* cas[] = {
        "http://[::1/x",        // "[" alone
        "http://::1]/x",        // "]" alone
        "http://]h[/",          // "]" before "["
        "http://[h]/",          // neither IPv6 nor IPvFuture
        "http://[]/",           //
        "http://[192.0.2.1]/",  // IPv4 in brackets
        "http://[::1%]/",       // empty zone
        "http://[1:2:3:4:5:6:7:8:9]/",
        "http://[1:2:3:4:5:6:7]/",  // too short without "::"
        "http://[1::2::3]/",        // two "::"
        "http://[12345::]/",        // group too long
        "http://[::1.2.3.04]/",     // leading zero in the dotted quad
        "http://[1:2:3:4:5:6:7:8::]/",
        "http://[:1::]/",
        "http://[v.x]/",  // IPvFuture without hex digits
        "http://[v1]/",   // nor "."
        "http://[v1.]/",  // nor anything after it
        "skd://[k]",      // any scheme is split
    };
    for (const char* adresse : cas) {
        SCOPED_TRACE(adresse);
        EXPECT_THROW(decouper(adresse), EchecAdresse);
        // The fault must surface whichever side the address is on, as reference or as base.
        EXPECT_THROW(resoudre_liste(B, adresse), EchecAdresse);
        EXPECT_THROW(resoudre_liste(adresse, "x"), EchecAdresse);
    }
    // Catching std::runtime_error also checks that callers need not know EchecAdresse; the text
    // must quote the whole address and give the reason.
    try {
        decouper("http://[192.0.2.1]/");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "adresse impossible à découper : « http://[192.0.2.1]/ » (adresse IPv4 entre "
                  "crochets)");
    }
}

TEST(Reassemblage, RendLAdresseNettoyee) {
    for (const char* adresse : {"https://u@h:1/a/b?q#f", "//h", "///x", "a?#", "x:", "?", "#",
                                "https://h?", "mailto:a@b", "/a//b/../c"}) {
        EXPECT_EQ(reassembler(decouper(adresse)), adresse);
    }
    // Lowering the scheme is the work of decouper; reassembler writes it as given.
    EXPECT_EQ(reassembler({o("HTTPS"), rien, "x", rien, rien}), "HTTPS:x");
    // A network location needs a "/" before a relative path.
    EXPECT_EQ(reassembler({o("https"), o("h"), "x/y", rien, rien}), "https://h/x/y");
    EXPECT_EQ(reassembler({rien, o("h"), "", o(""), rien}), "//h?");
}

}  // namespace
}  // namespace kova
