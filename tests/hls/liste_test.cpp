// Reading HLS lists for what leads to their media.
#include "hls/liste.hpp"

#include <gtest/gtest.h>

namespace kova {
namespace {

// The text mixes CRLF line ends, spaces around an address, a blank line between a tag and its
// address, and a last line with no line end. The I-frame entry carries its address in an
// attribute, so it must neither count as a variant nor claim the next address line.
TEST(ListeHls, Multivariante) {
    const auto l = lire_liste_hls(
        "#EXTM3U\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401e,mp4a.40.2\",RESOLUTION=640x360\r\n"
        "  bas/index.m3u8  \r\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"iframes.m3u8\"\r\n"
        "#EXT-X-STREAM-INF:RESOLUTION=1920x1080,BANDWIDTH=5000000\r\n"
        "\r\n"
        "https://cdn/haut.m3u8\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\r\n"
        "radio.m3u8");
    ASSERT_EQ(l.variantes.size(), 3u);
    EXPECT_EQ(l.variantes[0].uri, "bas/index.m3u8");
    // RESOLUTION is width by height, so 640x360 gives 360; it follows a quoted CODECS value whose
    // comma must not split the attributes.
    EXPECT_EQ(l.variantes[0].hauteur, 360);
    EXPECT_EQ(l.variantes[0].debit, 800000u);
    EXPECT_EQ(l.variantes[1].uri, "https://cdn/haut.m3u8");
    EXPECT_EQ(l.variantes[1].largeur, 1920);
    // With no RESOLUTION the height is 0, not the 1080 of the variant before.
    EXPECT_EQ(l.variantes[2].hauteur, 0);
    EXPECT_TRUE(l.segments.empty());
    // The greatest of 360, 1080 and 0 names the result; when no variant gives a resolution, the
    // text is empty.
    EXPECT_EQ(meilleure_resolution(l), "1080p");
    EXPECT_EQ(meilleure_resolution(lire_liste_hls("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na\n")),
              "");
}

TEST(ListeHls, SegmentsClesEtCartes) {
    // A map or key applies to the segments after it until another replaces it, so each segment is
    // checked for what was in force at its own place.
    const auto l = lire_liste_hls(
        "#EXTM3U\n"
        "#EXT-X-MEDIA-SEQUENCE:100\n"
        "#EXT-X-MAP:URI=\"init.mp4\"\n"
        "#EXTINF:6,\n"
        "s100.m4s\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"https://k/cle?a=1,b=2\",IV=0x0102\n"
        "#EXTINF:6,\n"
        "s101.m4s\n"
        "#EXT-X-MEDIA-SEQUENCE:5\n"  // too late to renumber anything
        "#EXT-X-KEY:METHOD=NONE\n"
        "#EXTINF:6,\n"
        "s102.m4s\n"
        "#EXT-X-ENDLIST\n");
    ASSERT_EQ(l.segments.size(), 3u);
    EXPECT_TRUE(l.finie);
    EXPECT_EQ(l.segments[0].sequence, 100u);
    EXPECT_EQ(l.segments[0].carte, "init.mp4");
    EXPECT_EQ(l.segments[0].cle.methode, "NONE");
    EXPECT_EQ(l.segments[1].sequence, 101u);
    EXPECT_EQ(l.segments[1].cle.methode, "AES-128");
    EXPECT_EQ(l.segments[1].cle.uri, "https://k/cle?a=1,b=2");
    ASSERT_TRUE(l.segments[1].cle.iv);
    // A short IV is right-aligned in its 16 bytes: 0x0102 puts 1 at index 14 and 2 at index 15,
    // with zeros before.
    std::array<unsigned char, 16> iv{};
    iv[14] = 1;
    iv[15] = 2;
    EXPECT_EQ(*l.segments[1].cle.iv, iv);
    // Numbering runs on from 100, so the late tag's 5 changes nothing.
    EXPECT_EQ(l.segments[2].sequence, 102u);
    EXPECT_EQ(l.segments[2].cle.methode, "NONE");
    EXPECT_FALSE(lire_liste_hls("#EXTM3U\n#EXTINF:2,\na.ts\n").finie);
}

TEST(ListeHls, Attributs) {
    const struct {
        const char* attributs;
        const char* nom;
        // Optional, to tell an attribute present but empty from one that is absent.
        std::optional<std::string_view> valeur;
    } cas[] = {
        {"A=1,B=2", "B", "2"},
        {"A=\"x,B=3\",B=4", "B", "4"},
        {"URI=\"\"", "URI", ""},
        {"A=1", "B", std::nullopt},
        {"A=\"sans fin", "A", "sans fin"},
        {"", "A", std::nullopt},
        {"SERVER-URI=\"s\",URI=\"u\"", "URI", "u"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.attributs);
        EXPECT_EQ(attribut_hls(c.attributs, c.nom), c.valeur);
    }
}

// What a recorder needs besides the addresses: durations, byte ranges
// (an absent offset follows the previous range of the same resource) and
// discontinuities.
TEST(ListeHls, DureesPlagesEtDiscontinuites) {
    const auto l = lire_liste_hls(
        "#EXTM3U\n#EXT-X-TARGETDURATION:4\n"
        "#EXTINF:3.840,titre\n#EXT-X-BYTERANGE:1000@0\ntout.ts\n"
        "#EXTINF:4.0,\n#EXT-X-BYTERANGE:500\ntout.ts\n"
        "#EXT-X-DISCONTINUITY\n#EXTINF:2,\n#EXT-X-BYTERANGE:10\nautre.ts\n"
        "#EXTINF:x,\nsimple.ts\n");
    EXPECT_DOUBLE_EQ(l.duree_cible, 4);
    ASSERT_EQ(l.segments.size(), 4u);
    EXPECT_NEAR(l.segments[0].duree, 3.84, 1e-9);
    EXPECT_EQ(l.segments[0].plage->debut, 0u);
    EXPECT_EQ(l.segments[0].plage->longueur, 1000u);
    // No offset given: the range starts where the previous one of tout.ts ended, 0 + 1000.
    EXPECT_EQ(l.segments[1].plage->debut, 1000u);
    EXPECT_FALSE(l.segments[1].discontinuite);
    EXPECT_TRUE(l.segments[2].discontinuite);
    // Another resource, so the count restarts at 0 instead of going on from 1500.
    EXPECT_EQ(l.segments[2].plage->debut, 0u);
    // An unreadable duration counts as 0 and the segment is still kept.
    EXPECT_EQ(l.segments[3].duree, 0);
    EXPECT_FALSE(l.segments[3].plage);
}

}  // namespace
}  // namespace kova
