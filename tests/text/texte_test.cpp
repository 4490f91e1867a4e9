/*
 * Checks the text helpers: percent decoding and encoding, UTF-8 repair and Latin-1 conversion,
 * trimming of Unicode white space, and case-blind comparison limited to ASCII. Malformed escapes
 * are kept as they are, while malformed UTF-8 is replaced or refused depending on the function.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/blancs.hpp"
#include "text/casse.hpp"
#include "text/pourcent.hpp"
#include "text/utf8.hpp"

namespace kova {
namespace {

// After a "%" that starts no valid escape, reading resumes at the next character: "%%41" gives
// "%A". The form decoder turns only a literal "+" into a space, so "%2B+%2b" becomes "+ +".
TEST(Pourcent, DecodeursGardentUnPourcentMalForme) {
    const struct {
        const char* texte;
        const char* brut;        // decoder_pourcent
        const char* formulaire;  // decoder_formulaire
    } cas[] = {
        {"a%20b", "a b", "a b"},
        {"a+b", "a+b", "a b"},
        {"%2B+%2b", "+++", "+ +"},
        {"100%", "100%", "100%"},
        {"%", "%", "%"},
        {"%4", "%4", "%4"},
        {"%zz%4g", "%zz%4g", "%zz%4g"},
        {"%%41", "%A", "%A"},
        {"http%3A%2F%2Fh%2Fa%3Fb%3D1", "http://h/a?b=1", "http://h/a?b=1"},
        {"", "", ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.texte);
        EXPECT_EQ(decoder_pourcent(c.texte), c.brut);
        EXPECT_EQ(decoder_formulaire(c.texte), c.formulaire);
    }
    // The explicit length keeps the NUL, which would otherwise end the literal.
    EXPECT_EQ(decoder_pourcent("%00%FF"), std::string("\0\xFF", 2));
}

TEST(Pourcent, EncodagesEtAllerRetour) {
    std::string tous;
    for (int c = 0; c < 256; ++c) tous += char(c);
    std::string code;
    encoder_pourcent(tous, code);
    EXPECT_EQ(decoder_pourcent(code), tous);
    EXPECT_EQ(decoder_formulaire(code), tous);  // "+" itself is always encoded
    // The path encoder keeps "/" and "~"; "é" is two UTF-8 bytes, hence two escapes.
    EXPECT_EQ(encoder_pourcent_chemin("/a b/é~"), "/a%20b/%C3%A9~");
    EXPECT_EQ(encoder_hors_ascii("/a b?c=é&d\x7F"), "/a%20b?c=%C3%A9&d%7F");
}

TEST(Pourcent, CibleEnTexte) {
    // Runs of escapes are UTF-8 (repaired), other bytes Latin-1, "+" stays.
    EXPECT_EQ(decoder_pourcent_texte("/caf%C3%A9+x"), "/café+x");
    // 0xFF can start no sequence and 0xC3 lacks its second byte, so each gives one U+FFFD.
    EXPECT_EQ(decoder_pourcent_texte("/%FF%C3"), "/\uFFFD\uFFFD");
    EXPECT_EQ(decoder_pourcent_texte("/caf\xE9"), "/café");
    EXPECT_EQ(decoder_pourcent_texte("/%C3%"), "/\uFFFD%");
}

TEST(Utf8, ReparationEtLectureStricte) {
    EXPECT_EQ(utf8_repare("a\xC3\xA9"), "aé");
    EXPECT_EQ(utf8_repare("\xC0\xAF"), "\uFFFD\uFFFD");            // overlong
    EXPECT_EQ(utf8_repare("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
    EXPECT_EQ(utf8_repare("\xE2\x82"), "\uFFFD");                  // cut short: one maximal part
    // Past U+10FFFF: 0x90 cannot follow 0xF4, so the four bytes are replaced one by one.
    EXPECT_EQ(utf8_repare("\xF4\x90\x80\x80"), "\uFFFD\uFFFD\uFFFD\uFFFD");
    // lire_utf8 advances the index past the character on success and leaves it in place on
    // failure.
    std::size_t i = 0;
    EXPECT_EQ(lire_utf8("\xE2\x82\xAC", i), std::optional<char32_t>(U'€'));
    EXPECT_EQ(i, 3u);
    i = 0;
    EXPECT_EQ(lire_utf8("\xC0\xAF", i), std::nullopt);
    EXPECT_EQ(i, 0u);
    EXPECT_EQ(depuis_latin1("\xE9t\xE9"), "été");
    EXPECT_EQ(vers_latin1("été"), std::optional<std::string>("\xE9t\xE9"));
    EXPECT_EQ(vers_latin1("€"), std::nullopt);
}

TEST(Blancs, UnicodeAuxDeuxBouts) {
    EXPECT_EQ(rogner_blancs("\u3000\t a b\u00A0\u2028\u0085"), "a b");
    EXPECT_EQ(rogner_blancs("\u200Bx\uFEFF"), "\u200Bx\uFEFF");  // not white space
    EXPECT_EQ(rogner_blancs(" \u2000 "), "");
    // The result is a length in bytes, three for U+1680, and 0 when no complete white space is
    // there.
    EXPECT_EQ(blanc_devant("\u1680x"), 3u);
    EXPECT_EQ(blanc_derriere("x\u205F"), 3u);
    EXPECT_EQ(blanc_devant("\xE2\x80"), 0u);  // cut short
}

TEST(Casse, AsciiSeulement) {
    EXPECT_TRUE(egal_sans_casse("Content-Length", "content-LENGTH"));
    // Letters outside ASCII are compared byte for byte.
    EXPECT_FALSE(egal_sans_casse("É", "é"));
    EXPECT_EQ(minuscules_ascii("ABC.M3U8É"), "abc.m3u8É");
    EXPECT_TRUE(finit_par_sans_casse("/x.M3U8", ".m3u8"));
    EXPECT_TRUE(contient_sans_casse("application/VND.apple.MPEGURL", "mpegurl"));
}

}  // namespace
}  // namespace kova
