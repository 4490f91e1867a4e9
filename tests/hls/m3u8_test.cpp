// Rewriting HLS lists and recognising them.
#include "hls/m3u8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kova {
namespace {

constexpr const char* BASE = "https://a/live/ch/index.m3u8?t=1";
// Relay path of https://a/live/ch/seg.ts, the address most cases below use.
constexpr const char* SEG = "/p?u=https%3A%2F%2Fa%2Flive%2Fch%2Fseg.ts";

std::string reecrire(std::string_view texte) {
    return reecrire_m3u8(texte, BASE);
}

TEST(Reecriture, ExempleCompletAvecCRLF) {
    const std::string entree =
        "#EXTM3U\r\n"
        "#EXT-X-MAP:URI=\"../init.mp4\"\r\n"
        "#EXTINF:6.0,\r\n"
        "seg1.ts\r\n"
        "\r\n"
        "https://b/x/seg2.ts\r\n";
    EXPECT_EQ(reecrire(entree),
              "#EXTM3U\n"
              "#EXT-X-MAP:URI=\"/p?u=https%3A%2F%2Fa%2Flive%2Finit.mp4\"\n"
              "#EXTINF:6.0,\n"
              "/p?u=https%3A%2F%2Fa%2Flive%2Fch%2Fseg1.ts\n"
              "\n"
              "/p?u=https%3A%2F%2Fb%2Fx%2Fseg2.ts\n");
}

TEST(Reecriture, CoupuresDeLigne) {
    struct Cas {
        const char* nom;
        std::string entree;
        std::string attendu;
    };
    const Cas cas[] = {
        {"vide", "", "\n"},
        {"sans coupure", "#EXTM3U", "#EXTM3U\n"},
        {"LF", "#A\n#B", "#A\n#B\n"},
        {"CR", "#A\r#B", "#A\n#B\n"},
        {"CR LF", "#A\r\n#B\r\n", "#A\n#B\n"},
        {"LF CR : deux coupures", "#A\n\r#B", "#A\n\n#B\n"},
        {"CR CR LF", "#A\r\r\n#B", "#A\n\n#B\n"},
        {"U+000B", "#A\v#B", "#A\n#B\n"},
        {"U+000C", "#A\f#B", "#A\n#B\n"},
        {"U+001C", "#A\x1c#B", "#A\n#B\n"},
        {"U+001D", "#A\x1d#B", "#A\n#B\n"},
        {"U+001E", "#A\x1e#B", "#A\n#B\n"},
        {"U+0085", "#A\xc2\x85#B", "#A\n#B\n"},
        {"U+2028", "#A\xe2\x80\xa8#B", "#A\n#B\n"},
        {"U+2029", "#A\xe2\x80\xa9#B", "#A\n#B\n"},
        {"U+001F n'est pas une coupure", "#A\x1f#B", "#A\x1f#B\n"},
        {"U+00A0, U+2000 et U+202F non plus", "#A\xc2\xa0\xe2\x80\x80\xe2\x80\xaf#B",
         "#A\xc2\xa0\xe2\x80\x80\xe2\x80\xaf#B\n"},
        {"é (C3 A9) ni U+2026 (E2 80 A6) non plus", "#\xc3\xa9\xe2\x80\xa6#",
         "#\xc3\xa9\xe2\x80\xa6#\n"},
        {"CR LF CR LF final", "#A\r\n\r\n", "#A\n\n"},
        {"une coupure seule", "\n", "\n"},
        {"CR en toute fin", "#A\r", "#A\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(reecrire(c.entree), c.attendu);
    }
}

TEST(Reecriture, BlancsAutourDesLignes) {
    const std::string seg = std::string(SEG) + "\n";
    struct Cas {
        const char* nom;
        std::string entree;
        std::string attendu;
    };
    const Cas cas[] = {
        {"ligne vide gardée avec ses blancs", " \t \x1f", " \t \x1f\n"},
        {"blancs Unicode gardés", "\xc2\xa0\xe3\x80\x80\xe1\x9a\x80",
         "\xc2\xa0\xe3\x80\x80\xe1\x9a\x80\n"},
        {"adresse entourée d'espaces", "  seg.ts \t", seg},
        {"adresse entourée de blancs Unicode",
         "\xc2\xa0\xe2\x80\x8a\xe2\x81\x9f\x1fseg.ts\xe3\x80\x80\xe2\x80\xaf\xc2\xa0\x1f", seg},
        // U+200B and U+FEFF are not white space: they stay in the address.
        {"U+200B gardé", "\xe2\x80\x8bseg.ts",
         "/p?u=https%3A%2F%2Fa%2Flive%2Fch%2F%E2%80%8Bseg.ts\n"},
        {"U+FEFF gardé", "seg.ts\xef\xbb\xbf",
         "/p?u=https%3A%2F%2Fa%2Flive%2Fch%2Fseg.ts%EF%BB%BF\n"},
        {"marque d'ordre des octets en tête", "\xef\xbb\xbf#EXTM3U\n#EXTINF:1,\nseg.ts\n",
         "/p?u=https%3A%2F%2Fa%2Flive%2Fch%2F%EF%BB%BF%23EXTM3U\n#EXTINF:1,\n" + seg},
        {"balise précédée de blancs, gardés", " \t#EXTINF:1, titre ", " \t#EXTINF:1, titre \n"},
        {"TAB au milieu d'une adresse", "se\tg.ts", seg},
        {"caractère de contrôle en tête d'adresse", "\x01seg.ts", seg},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(reecrire(c.entree), c.attendu);
    }
}

TEST(Reecriture, AttributsURI) {
    const std::string seg = SEG;
    struct Cas {
        const char* nom;
        std::string entree;
        std::string attendu;
    };
    const Cas cas[] = {
        {"aucun", "#EXTINF:10.0,Journal de 20 h — « URI » ",
         "#EXTINF:10.0,Journal de 20 h — « URI » \n"},
        {"un", "#EXT-X-KEY:METHOD=AES-128,URI=\"seg.ts\",IV=0x1",
         "#EXT-X-KEY:METHOD=AES-128,URI=\"" + seg + "&cle=1\",IV=0x1\n"},
        // A key is marked, for the relay to fetch it checked only.
        {"clé de session, blancs devant", " #EXT-X-SESSION-KEY:URI=\"seg.ts\"",
         " #EXT-X-SESSION-KEY:URI=\"" + seg + "&cle=1\"\n"},
        {"deux, dont SERVER-URI", "#EXT-X-CONTENT-STEERING:SERVER-URI=\"/s.json\",X-URI=\"seg.ts\"",
         "#EXT-X-CONTENT-STEERING:SERVER-URI=\"/p?u=https%3A%2F%2Fa%2Fs.json\",X-URI=\"" + seg +
             "\"\n"},
        {"blancs de la ligne gardés", "  #X:URI=\"seg.ts\"\t", "  #X:URI=\"" + seg + "\"\t\n"},
        {"uri= en minuscules", "#X:uri=\"seg.ts\"", "#X:uri=\"seg.ts\"\n"},
        {"guillemets simples", "#X:URI='seg.ts'", "#X:URI='seg.ts'\n"},
        {"sans guillemets", "#X:URI=seg.ts", "#X:URI=seg.ts\n"},
        {"espaces autour de =", "#X:URI = \"seg.ts\",URI= \"seg.ts\",URI =\"seg.ts\"",
         "#X:URI = \"seg.ts\",URI= \"seg.ts\",URI =\"seg.ts\"\n"},
        {"valeur vide, puis une vraie", "#X:A=URI=\"\",URI=\"seg.ts\"",
         "#X:A=URI=\"\",URI=\"" + seg + "\"\n"},
        {"guillemet fermant absent", "#X:URI=\"seg.ts", "#X:URI=\"seg.ts\n"},
        {"espace après la valeur", "#X:URI=\"seg.ts \"", "#X:URI=\"" + seg + "%20\"\n"},
        {"espace avant la valeur", "#X:URI=\" seg.ts\"", "#X:URI=\"" + seg + "\"\n"},
        {"clé skd:", "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k1\",KEYFORMAT=\"com.apple\"",
         "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"/p?u=skd%3A%2F%2Fk1&cle=1\",KEYFORMAT=\"com.apple\"\n"},
        {"autre schéma donné tel quel, espace compris", "#X:URI=\" skd://k1\"",
         "#X:URI=\"/p?u=%20skd%3A%2F%2Fk1\"\n"},
        {"valeur qui contient URI=", "#X:URI=\"aURI=\",B=\"c\"",
         "#X:URI=\"/p?u=https%3A%2F%2Fa%2Flive%2Fch%2FaURI%3D\",B=\"c\"\n"},
        {"commentaire", "# seg.ts", "# seg.ts\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(reecrire(c.entree), c.attendu);
    }
}

TEST(Reecriture, AdresseImpossibleADecouperSansResultatPartiel) {
    for (const char* texte : {"#EXTM3U\nseg.ts\nhttp://[::1/x.ts\n",
                              "#EXT-X-KEY:URI=\"skd://[k]\"\n", "ftp://[192.0.2.1]/x\n"}) {
        SCOPED_TRACE(texte);
        try {
            reecrire(texte);
            ADD_FAILURE() << "aucune exception";
        } catch (const EchecAdresse& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("adresse impossible à découper : "))
                << e.what();
        }
    }
    EXPECT_THROW(reecrire_m3u8("#EXTM3U\n", "http://[x]/"), EchecAdresse);
    EXPECT_THROW(reecrire_m3u8("", "http://[x]/"), EchecAdresse);
}

TEST(Reconnaissance, ParTypeParCheminParOctets) {
    struct Cas {
        const char* url;
        const char* type;
        std::string debut;
        bool attendu;
    };
    const char* autre = "application/octet-stream";
    const Cas cas[] = {
        {"https://a/x", "application/vnd.apple.mpegurl", "", true},
        {"https://a/x", "application/x-mpegURL", "", true},
        {"https://a/x", "audio/mpegurl", "", true},
        {"https://a/x", "text/plain; profil=MPEGURL", "", true},
        {"https://a/x", "video/mp2t", "", false},
        {"https://a/x.m3u8", autre, "", true},
        {"https://a/X.M3U8", autre, "", true},
        {"https://a/x.m3u", "text/plain", "", true},
        {"https://a/x.m3u8?t=1", autre, "", true},
        {"https://a/x.m3u8#f", autre, "", true},
        {"https://a/x.m3u8/", autre, "", false},
        {"https://a/x.m3u8;x=1", autre, "", false},
        {"https://a/x?f=x.m3u8", autre, "", false},
        {"https://a.m3u8", autre, "", false},
        {"https://[::1/x.m3u8", autre, "", true},
        {"https://a/x", autre, "\r\n  \t\v\f#EXTM3U\n#EXTINF", true},
        {"https://a/x", autre, "#EXTM3U", true},
        {"https://a/x", autre, "#extm3u", false},
        {"https://a/x", autre, "#EXTM3", false},
        {"https://a/x", autre, "\xef\xbb\xbf#EXTM3U", false},
        {"https://a/x", autre, std::string("\0#EXTM3U", 8), false},
        {"https://a/x", "", "", false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.url) + " | " + c.type + " | " + c.debut);
        EXPECT_EQ(est_m3u8(c.url, c.type, c.debut), c.attendu);
    }
}

TEST(ViaRelais, EncodeChaqueOctetSaufLesNonReserves) {
    EXPECT_EQ(via_relais("https://h/é x"), "/p?u=https%3A%2F%2Fh%2F%C3%A9%20x");
    EXPECT_EQ(via_relais("AZaz09-._~"), "/p?u=AZaz09-._~");
    EXPECT_EQ(via_relais("/:?#&=+%;@!$'()*,[]"),
              "/p?u=%2F%3A%3F%23%26%3D%2B%25%3B%40%21%24%27%28%29%2A%2C%5B%5D");
    EXPECT_EQ(via_relais("a%20b"), "/p?u=a%2520b");
    EXPECT_EQ(via_relais(std::string_view("\x00\x1f\x7f\xff", 4)), "/p?u=%00%1F%7F%FF");
    EXPECT_EQ(via_relais(""), "/p?u=");
}

}  // namespace
}  // namespace kova
