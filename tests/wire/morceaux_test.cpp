// The chunked-body decoder, fed whole, cut at every position, and a byte at
// a time with a bounded output.
#include "wire/morceaux.hpp"

#include <gtest/gtest.h>

#include "support/essai.hpp"

namespace kova::wire {
namespace {

using E = DecodeurMorceaux::Etat;

// Feeds `octets` in two parts cut at `coupe`, as a caller with a buffer
// would; returns the final state and the payload; `reste` gets what follows
// the body.
E decoder_en_deux(const std::string& octets, std::size_t coupe, std::string& sortie,
                  std::string* reste = nullptr) {
    // One decoder serves both calls, since it remembers where it stands in a chunk; the buffer
    // holds only what it has not consumed.
    DecodeurMorceaux d;
    std::string tampon = octets.substr(0, coupe);
    auto pas = d.decoder(tampon, sortie);
    tampon.erase(0, pas.consommes);
    if (pas.etat != E::encore) {
        // The body ended, or failed, within the first part, so what follows is the unread end of
        // the buffer plus the whole second part, which was never fed.
        if (reste) *reste = tampon + octets.substr(coupe);
        return pas.etat;
    }
    tampon += octets.substr(coupe);
    pas = d.decoder(tampon, sortie);
    if (reste) *reste = tampon.substr(pas.consommes);
    return pas.etat;
}

struct Cas {
    const char* nom;
    std::string octets;
    E etat;
    std::string corps = {};
};

// Sizes are hexadecimal in either case: "E" announces 14 bytes, and the CR LF pairs among them are
// payload, not line ends. "10000000000000000" is 2^64, one more than 64 bits can hold. A last
// chunk may be written with several zeros.
const Cas CAS[] = {
    {"simple", "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n", E::fini, "hello, world"},
    {"extensions_remorques",
     "4;nom=\"v;a\"\r\nWiki\r\n5 ; x\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0;fin\r\n"
     "Expires: demain\r\nX: y\r\n\r\n",
     E::fini, "Wikipedia in\r\n\r\nchunks."},
    {"hexa_casse", "a\r\n0123456789\r\nB\r\nabcdefghijk\r\n000\r\n\r\n", E::fini,
     "0123456789abcdefghijk"},
    {"lf_seuls", "3\nabc\n0\n\n", E::fini, "abc"},
    {"taille_vide", "\r\nabc\r\n", E::malforme},
    {"taille_non_hexa", "xyz\r\nabc\r\n", E::malforme},
    {"taille_negative", "-3\r\nabc\r\n0\r\n\r\n", E::malforme},
    {"taille_enorme", "10000000000000000\r\n", E::malforme},
    {"donnees_trop_longues", "2\r\nabc\r\n0\r\n\r\n", E::malforme},
    {"cr_sans_lf", "2\r\nab\rX0\r\n\r\n", E::malforme},
    {"coupe", "5\r\nhel", E::encore},
};

TEST(Morceaux, CoupeATouteDeuxPositions) {
    for (const auto& c : CAS) {
        SCOPED_TRACE(c.nom);
        essai::a_chaque_coupure(c.octets, [&](std::string_view debut, std::string_view) {
            SCOPED_TRACE(debut.size());
            std::string sortie;
            EXPECT_EQ(decoder_en_deux(c.octets, debut.size(), sortie), c.etat);
            // Payload is compared only for a finished body: in the other rows some bytes may
            // already have come out before the fault or the cut.
            if (c.etat == E::fini) {
                EXPECT_EQ(sortie, c.corps);
            }
        });
    }
}

TEST(Morceaux, CeQuiSuitLeCorpsNEstPasConsomme) {
    std::string sortie, reste;
    ASSERT_EQ(decoder_en_deux("1\r\na\r\n0\r\n\r\nHTTP/1.1", 3, sortie, &reste), E::fini);
    EXPECT_EQ(reste, "HTTP/1.1");
}

TEST(Morceaux, SortieBorneeOctetParOctet) {
    // Taken by position: this is the row with extensions, trailers and CR LF inside the data, so a
    // row inserted before it changes what is tested.
    const auto& c = CAS[1];
    DecodeurMorceaux d;
    std::string tampon, sortie;
    for (char ch : c.octets) {
        tampon += ch;
        for (;;) {
            const auto avant = sortie.size();
            auto pas = d.decoder(tampon, sortie, 1);
            ASSERT_LE(sortie.size() - avant, 1u);
            tampon.erase(0, pas.consommes);
            ASSERT_NE(pas.etat, E::malforme);
            // A call stopped by its one-byte limit can leave decodable bytes in the buffer, so it
            // is repeated until it yields nothing new; only then is the next byte added.
            if (pas.etat == E::fini || sortie.size() == avant) break;
        }
    }
    EXPECT_TRUE(d.fini());
    EXPECT_EQ(sortie, c.corps);
}

TEST(Morceaux, FinAcceptableSeulementApresLeDernierMorceau) {
    DecodeurMorceaux d;
    std::string sortie;
    d.decoder("3\r\nabc\r\n", sortie);
    // Ending here would truncate the body, as no last chunk has come. Once "0" and its line end
    // are read the payload is whole and only trailers can be missing, so a closed connection
    // becomes acceptable although the decoder is not finished.
    EXPECT_FALSE(d.fin_acceptable());
    auto pas = d.decoder("0\r\nX-Rem", sortie);
    EXPECT_EQ(pas.etat, E::encore);
    EXPECT_TRUE(d.fin_acceptable());
    EXPECT_FALSE(d.fini());
}

TEST(Morceaux, LigneDeTailleSansFin) {
    DecodeurMorceaux d;
    std::string sortie;
    // Zeros keep the size at 0 however many there are, so the refusal can come only from the
    // length of the line.
    EXPECT_EQ(d.decoder(std::string(65535, '0'), sortie).etat, E::encore);
    EXPECT_EQ(d.decoder(std::string(65536, '0'), sortie).etat, E::malforme);
    EXPECT_FALSE(d.erreur().empty());
}

}  // namespace
}  // namespace kova::wire
