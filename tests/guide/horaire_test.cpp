// XMLTV times, the list's guide addresses and the country of a file.
#include <gtest/gtest.h>

#include "guide/horaire.hpp"

namespace kova::guide {
namespace {

// Most rows write one instant, 19:30 UTC on 16 December 2026, in different ways, so a wrong offset
// shows up as a shift of whole hours. 20:30 at -0500 is already 01:30 UTC the next day, 21600
// seconds later.
TEST(HoraireXmltv, EnUtc) {
    struct Cas {
        const char* texte;
        // Optional because 0 is a valid result (the 1970 row) and must stay distinct from a
        // refused text.
        std::optional<std::int64_t> attendu;
    };
    // Zone names count as fixed offsets whatever the date: CEST takes two hours off even in
    // December, and EDT adds four. Case does not matter, and a date alone means midnight UTC. An
    // unknown name, a one-digit offset, an offset without its sign or trailing text refuses the
    // whole time rather than falling back to UTC.
    const Cas cas[] = {
        {"20261216203000 +0100", 1797449400},
        {"20261216203000 -0500", 1797471000},
        {"20261216193000", 1797449400},  // no offset: UTC
        {"20261216193000 +0000", 1797449400},
        {"20261216203000 +01:00", 1797449400},
        {"  20261216193000 Z ", 1797449400},
        {"202612161930 +0000", 1797449400},  // minutes only
        {"20261216", 1797379200},
        {"20240229235959 +0000", 1709251199},  // leap day
        {"19700101000000 +0000", 0},
        {"20230229000000 +0000", std::nullopt},  // not a leap year
        {"20261316000000 +0000", std::nullopt},
        {"20261216250000 +0000", std::nullopt},
        {"2026121620300 +0100", std::nullopt},  // 13 digits
        {"20261216203000 +01", 1797449400},
        {"20261216193000 UTC", 1797449400},
        {"20261216193000 GMT", 1797449400},
        {"20261216193000 WET", 1797449400},
        {"20261216203000 BST", 1797449400},
        {"20261216203000 CET", 1797449400},
        {"20261216203000 west", 1797449400},
        {"20261216213000 CEST", 1797449400},
        {"20261216213000 EET", 1797449400},
        {"20261216223000 EEST", 1797449400},
        {"20261216143000 EST", 1797449400},
        {"20261216153000 EDT", 1797449400},
        {"20261216133000 CST", 1797449400},
        {"20261216143000 CDT", 1797449400},
        {"20261216123000 MST", 1797449400},
        {"20261216133000 MDT", 1797449400},
        {"20261216113000 PST", 1797449400},
        {"20261216123000 PDT", 1797449400},
        {"20261216203000 HNE", std::nullopt},
        {"20261216203000 +1", std::nullopt},
        {"20261216203000 0100", std::nullopt},
        {"20261216203000 +0100 x", std::nullopt},
        {"", std::nullopt},
        {"demain", std::nullopt},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.texte);
        // Compares optionals, so nullopt matches only nullopt.
        EXPECT_EQ(lire_horaire_xmltv(c.texte), c.attendu);
    }
}

// The attribute's name is matched in any case, and its value is split at commas with the spaces
// around each piece trimmed. A space inside an address drops it, and a value without its closing
// quote gives nothing.
TEST(SourcesGuide, EnteteDeLaListe) {
    using V = std::vector<std::string>;
    struct Cas {
        const char* entete;
        V attendu;
    };
    const Cas cas[] = {
        {"#EXTM3U x-tvg-url=\"https://a.test/FR1.xml.gz, https://a.test/US1.xml.gz\"\n#EXTINF:-1,x",
         {"https://a.test/FR1.xml.gz", "https://a.test/US1.xml.gz"}},
        {"#EXTM3U url-tvg=\"http://b.test/g.xml\"", {"http://b.test/g.xml"}},
        // Both, a repeat, an empty piece, and addresses that are not http(s).
        {"#EXTM3U X-TVG-URL=\"http://a.test/1.xml,,http://a.test/1.xml\" "
         "url-tvg=\"file:///etc/passwd,"
         "javascript:x, ftp://c.test/g.xml ,http://a.test/2.xml\"",
         {"http://a.test/1.xml", "http://a.test/2.xml"}},
        // Only the first line counts, and only the attribute as a whole word.
        {"#EXTM3U\n#EXTINF:-1 x-tvg-url=\"http://a.test/g.xml\",x", {}},
        {"#EXTM3U y-x-tvg-url=\"http://a.test/g.xml\"", {}},
        {"#EXTM3U x-tvg-url=\"http://a.test/sans fin", {}},
        {"#EXTM3U x-tvg-url=\"http://a.test/g xml\"", {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.entete);
        // Vector equality also checks the order and that a repeated address is kept once.
        EXPECT_EQ(sources_guide(c.entete), c.attendu);
    }
}

// The country is the id's suffix after the dot, without a part such as @SD. It must be a whole
// word of the file name, in any case, with digits allowed after it: fr matches FR1 but not
// FRANCE1. An id without a suffix matches no file.
TEST(SourcesGuide, FichierDuPays) {
    struct Cas {
        const char* adresse;
        const char* id;
        bool attendu;
    };
    const Cas cas[] = {
        {"https://e.test/epg/epg_ripper_FR1.xml.gz", "France2.fr", true},
        {"https://e.test/epg/epg_ripper_RAKUTEN_FR1.xml.gz", "France2.fr", true},
        {"https://e.test/epg/epg_ripper_US_LOCALS2.xml.gz", "WABC.us", true},
        {"https://e.test/epg/epg_ripper_viva-russia.ru.xml.gz", "Viva.ru", true},
        {"https://e.test/epg/epg_ripper_FR1.xml.gz", "France2.fr@SD", true},
        {"https://e.test/epg/epg_ripper_FR1.xml.gz", "CNN.us", false},
        {"https://e.test/epg/epg_ripper_FRANCE1.xml.gz", "France2.fr", false},
        {"https://e.test/fr/guide.xml.gz", "France2.fr", false},  // the folder does not count
        {"https://e.test/epg/epg_ripper_FR1.xml.gz", "France2", false},
    };
    for (const auto& c : cas) {
        // Both values are traced because the same address appears in several rows with different
        // answers.
        SCOPED_TRACE(std::string(c.adresse) + " " + c.id);
        EXPECT_EQ(fichier_du_pays(c.adresse, c.id), c.attendu);
    }
}

}  // namespace
}  // namespace kova::guide
