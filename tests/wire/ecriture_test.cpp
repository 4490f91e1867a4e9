/*
 * Checks the writer of header blocks, which gathers a status line, fields and the closing blank
 * line as raw bytes. Callers pass UTF-8 and the block holds Latin-1; a field that cannot be
 * written throws and adds nothing to the block.
 */
#include "wire/ecriture.hpp"

#include <gtest/gtest.h>

namespace kova::wire {
namespace {

TEST(BlocEntetes, LignesCrLfEtPhraseVidePourUnCodeInconnu) {
    BlocEntetes b;
    b.statut(200);
    b.champ("Content-Type", "text/plain");
    b.terminer();
    EXPECT_EQ(b.octets(), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    BlocEntetes inconnu;
    inconnu.statut(520);
    EXPECT_EQ(inconnu.octets(), "HTTP/1.1 520 \r\n");
}

TEST(BlocEntetes, Latin1SurLeFil) {
    BlocEntetes b;
    b.champ("X-Titre", "été ÿ");
    EXPECT_EQ(b.octets(), "X-Titre: \xe9t\xe9 \xff\r\n");
    // Raw request bytes taken in as Latin-1 go back out unchanged.
    const std::string brut = "/a\x80\xe9\xff?q";
    EXPECT_EQ(en_latin1(depuis_latin1(brut)), brut);
}

TEST(BlocEntetes, RefuseCeQuiNePeutPasPasser) {
    // The euro sign has no Latin-1 byte, "\xe9" and "\xc3" are cut UTF-8 sequences, and a CR or LF
    // would end the line and let the rest pass for another field.
    const char* valeurs[] = {"€", "\xe9", "a\r\nSet-Cookie: x", "a\nb", "\xc3"};
    for (const char* v : valeurs) {
        SCOPED_TRACE(v);
        BlocEntetes b;
        EXPECT_THROW(b.champ("X", v), EntetesInvalides);
        EXPECT_TRUE(b.vide());
    }
    BlocEntetes b;
    EXPECT_THROW(b.champ("", "x"), EntetesInvalides);
    EXPECT_THROW(b.champ("A:B", "x"), EntetesInvalides);
}

}  // namespace
}  // namespace kova::wire
