// The streaming reader: the same channels and programmes however the bytes
// arrive, gzip or plain; broken files end in a French failure.
#include <gtest/gtest.h>

#include <vector>

#include "guide/xmltv.hpp"
#include "support/essai.hpp"
#include "text/utf8.hpp"
#include "xmltv_essai.hpp"

namespace kova::guide {
namespace {

using essai::MINUIT;

// What the reader delivered, in the order of its calls. That order need not be the file's, since a
// programme without a stop is held back until its end is known.
struct Lu {
    std::vector<Chaine> chaines;
    std::vector<Programme> programmes;
};

// Gives the reader each piece in turn, in the order of the arguments, then closes it. finir() is
// part of the reading: a truncated file may only be noticed there, and a last programme with no
// stop has nothing after it to end it. The pieces may be views on temporaries, which live until
// the call is over.
template <class... Morceaux>
Lu lire(Morceaux... morceaux) {
    Lu lu;
    LecteurXmltv l({[&](const Chaine& c) { lu.chaines.push_back(c); },
                    [&](const Programme& p) { lu.programmes.push_back(p); }});
    (l.lire(morceaux), ...);
    l.finir();
    return lu;
}

// Searches by UTC start and exact id, so the tests do not depend on the order of delivery. The
// pointer leads into lu, which must outlive it; nullptr if there is no such programme.
const Programme* trouver(const Lu& lu, const std::string& chaine, std::int64_t debut) {
    for (const auto& p : lu.programmes)
        if (p.chaine == chaine && p.debut == debut) return &p;
    return nullptr;
}

TEST(LecteurXmltv, ChainesEtProgrammes) {
    const auto lu = lire(std::string_view(essai::exemple()));
    // Two, not three: Arte has programmes in the file but no declaration, and none is made up for
    // it.
    ASSERT_EQ(lu.chaines.size(), 2u);
    EXPECT_EQ(lu.chaines[0].id, "France2.fr");
    EXPECT_EQ(lu.chaines[0].nom, "France 2");
    EXPECT_EQ(lu.chaines[0].icone, "http://logos.test/f2.png");
    EXPECT_EQ(lu.chaines[1].icone, std::nullopt);
    // 24 + 24 two-hour slots, and Arte's three.
    EXPECT_EQ(lu.programmes.size(), 51u);

    // 20:00 +0100 is 19:00 UTC; accents, CDATA and entities as text.
    const auto* p = trouver(lu, "France2.fr", MINUIT + 19 * 3600);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->fin, MINUIT + 21 * 3600);
    EXPECT_EQ(p->titre, "Élysée & « Co » <direct>");  // the first title
    // &#8217; is the curly apostrophe, kept distinct from the straight one that &apos; gives.
    EXPECT_EQ(p->sous_titre, "L'été & l’hiver");
    // The two accents are written &#233; and &#xE9;, decimal and hexadecimal for the same letter.
    // The line break and its indent are kept as they are.
    EXPECT_EQ(p->description, "Météo <nationale> été\n  suite");
    // Of several categories the first is kept; "Débat" is dropped.
    EXPECT_EQ(p->categorie, "Société");
    EXPECT_EQ(p->episode, "S3 E5");
    EXPECT_EQ(p->icone, "http://images.test/elysee.jpg");

    // -0500: 00:00 local is 05:00 UTC.
    const auto* cnn = trouver(lu, "CNN.us", MINUIT + 5 * 3600);
    ASSERT_TRUE(cnn);
    EXPECT_EQ(cnn->titre, "CNN 16-0");
    EXPECT_EQ(cnn->sous_titre, std::nullopt);

    // On-screen episode numbers win; no stop: until the next programme.
    const auto* arte = trouver(lu, "Arte.fr", MINUIT + 10 * 3600);
    ASSERT_TRUE(arte);
    EXPECT_EQ(arte->episode, "Épisode 3");
    const auto* suite = trouver(lu, "Arte.fr", MINUIT + 11 * 3600);
    ASSERT_TRUE(suite);
    // "Suite" starts at 11:00 with no stop; Arte's next programme starts at 12:30, which becomes
    // its end.
    EXPECT_EQ(suite->fin, MINUIT + 12 * 3600 + 1800);
}

TEST(LecteurXmltv, TextesCoupesSansDemiCaractere) {
    // Every way a 2-, 3- or 4-byte character can straddle the limits of a
    // title (1 Kio) and a description (16 Kio).
    for (const std::string c : {"é", "€", "😀"})
        for (std::size_t avant = 1024 - 4; avant <= 1024; ++avant) {
            SCOPED_TRACE(c + " après " + std::to_string(avant));
            const std::string titre = std::string(avant, 't') + c + c;
            // Shifted so that the description is as far from its 16 Kio limit as the title is from
            // its 1 Kio: with avant at 1020, both have four bytes of room left.
            const std::string desc = std::string(16 * 1024 - 1024 + avant, 'd') + c + c;
            const auto lu = lire(
                std::string_view("<tv><programme start=\"20261216200000\" stop=\"20261216210000\" "
                                 "channel=\"a\"><title>" +
                                 titre + "</title><desc>" + desc + "</desc></programme></tv>"));
            ASSERT_EQ(lu.programmes.size(), 1u);
            for (const auto& [texte, max] :
                 {std::pair{lu.programmes[0].titre, std::size_t(1024)},
                  std::pair{*lu.programmes[0].description, std::size_t(16 * 1024)}}) {
                EXPECT_LE(texte.size(), max);
                // At most three bytes may be given up, the most that a 4-byte character can have
                // before the limit without fitting. With avant at 1023, "é" would end at 1025, so
                // the title stops at 1023.
                EXPECT_GT(texte.size(), max - 4);
                // The repair leaves sound UTF-8 unchanged, so equality means that no character was
                // cut in two.
                EXPECT_EQ(utf8_repare(texte), texte);
            }
        }
}

TEST(LecteurXmltv, TitreFrancaisEtFinsManquantes) {
    const auto lu = lire(std::string_view(
        "<tv>"
        "<programme start=\"20261216200000\" channel=\"a\"><title lang=\"en\">News</title>"
        "<title lang=\"fr\">Journal</title><title lang=\"fr\">Autre</title>"
        "<desc lang=\"de\">Nachrichten</desc><desc lang=\"fr-CA\">Nouvelles</desc></programme>"
        // Out of order, with a stop: the one on air waits for a later start.
        "<programme start=\"20261216180000\" stop=\"20261216190000\" channel=\"a\">"
        "<title>Avant</title></programme>"
        "<programme start=\"20261216210000\" channel=\"a\"><title>Film</title></programme>"
        "<programme start=\"20261216230000\" channel=\"a\"><title>Nuit</title></programme>"
        "</tv>"));
    // Hours of 16 December in UTC: the times in this file carry no offset and are read as UTC.
    struct Attendu {
        const char* titre;
        int debut, fin;
    };
    // "Journal" comes first in the file without a stop. "Avant" follows it but starts earlier, at
    // 18:00, and must not end it; "Film" at 21:00 does. "Journal" is also the first of two French
    // titles, preferred to the English one placed before them.
    const Attendu attendus[] = {
        {"Avant", 18, 19}, {"Journal", 20, 21}, {"Film", 21, 23}, {"Nuit", 23, 24}};
    ASSERT_EQ(lu.programmes.size(), std::size(attendus));
    for (const auto& a : attendus) {
        SCOPED_TRACE(a.titre);
        const auto* p = trouver(lu, "a", MINUIT + a.debut * 3600);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->titre, a.titre);
        EXPECT_EQ(p->fin, MINUIT + a.fin * 3600);
    }
    // "fr-CA" counts as French, and wins over the German text that precedes it.
    EXPECT_EQ(trouver(lu, "a", MINUIT + 20 * 3600)->description, "Nouvelles");
}

TEST(LecteurXmltv, FichiersEnLatin1EtWindows1252) {
    for (const char* codage : {"ISO-8859-1", "windows-1252"}) {
        SCOPED_TRACE(codage);
        // The accented letters have the same bytes in both encodings; 0x80 and 0x9C do not mean
        // the same. In these literals a hex escape takes every hex digit that follows, so a letter
        // from a to f must not be put right after one.
        const auto lu = lire(std::string_view(
            std::string("<?xml version=\"1.0\" encoding=\"") + codage +
            "\"?><tv><programme start=\"20261216200000\" stop=\"20261216210000\" "
            "channel=\"a\"><title>\xC9t\xE9</title><desc>\x80 \x9C</desc></programme></tv>"));
        ASSERT_EQ(lu.programmes.size(), 1u);
        EXPECT_EQ(lu.programmes[0].titre, "Été");
        // Windows-1252 has the euro sign and œ at these bytes, ISO-8859-1 two control characters.
        // The declared encoding is followed to the letter, without treating one as the other.
        EXPECT_EQ(lu.programmes[0].description,
                  std::string(codage) == "windows-1252" ? "€ œ" : "\u0080 \u009C");
    }
}

TEST(LecteurXmltv, RefusDExpatEnFrancais) {
    // Each entity from b to k is ten times the one before it, and a is 16 characters: &k; would
    // come to 16 × 10^10 characters from a file of under a kilobyte. It has to be refused while
    // expanding, not afterwards.
    std::string rires = "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY a \"hahahahahahahaha\">";
    for (char c = 'b'; c <= 'k'; ++c) {
        rires += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) rires += std::string("&") + char(c - 1) + ";";
        rires += "\">";
    }
    rires +=
        "]><tv><programme start=\"20261216200000\" channel=\"a\"><title>&k;</title>"
        "</programme></tv>";
    // Left unclosed on purpose: the depth must be refused on the way down, past 64 levels, before
    // the missing end tags can be the error.
    std::string profond = "<tv>";
    for (int i = 0; i < 100; ++i) profond += "<x>";
    struct Cas {
        std::string octets;
        const char* message;
    };
    const Cas cas[] = {{rires, "entités qui se multiplient sans mesure"},
                       {profond, "éléments imbriqués trop profondément (plus de 64 niveaux)"}};
    for (const auto& c : cas) {
        try {
            lire(std::string_view(c.octets));
            ADD_FAILURE() << "accepté : " << c.message;
        } catch (const EchecXmltv& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(LecteurXmltv, HeureIllisibleSignaleeUneFois) {
    std::vector<std::string> signalees;
    std::size_t programmes = 0;
    // The third function receives times that cannot be read. The first is null because this file
    // declares no channel; a reader may be given only the functions a test needs.
    LecteurXmltv l({nullptr, [&](const Programme&) { ++programmes; },
                    [&](std::string_view h) { signalees.emplace_back(h); }});
    l.lire(
        "<tv><programme start=\"20261216200000 HNE\" stop=\"20261216210000 HNE\" "
        "channel=\"a\"><title>x</title></programme><programme start=\"20261216210000 HNE\" "
        "channel=\"a\"><title>y</title></programme><programme start=\"20261216220000 +01\" "
        "stop=\"20261216230000 BST\" channel=\"a\"><title>z</title></programme></tv>");
    l.finir();
    // Once per reader, not once per text: neither the second "HNE" nor the later "BST" is
    // reported.
    EXPECT_EQ(signalees, std::vector<std::string>{"20261216200000 HNE"});
    // Without a readable start a programme is dropped, which removes the first two. The third
    // starts at a valid "+01" and is kept although its stop is unreadable.
    EXPECT_EQ(programmes, 1u);
}

TEST(LecteurXmltv, MemeResultatQuelleQueSoitLaCoupure) {
    const auto xml = essai::exemple();
    const auto gz = essai::gzip(xml);
    const auto reference = lire(std::string_view(xml));
    // Compares position by position, so the order of delivery must not depend on the cuts either.
    // The ASSERT leaves this lambda only; it also keeps the loop from running past the shorter
    // list.
    auto pareil = [&](const Lu& lu) {
        ASSERT_EQ(lu.programmes.size(), reference.programmes.size());
        for (std::size_t i = 0; i < lu.programmes.size(); ++i) {
            EXPECT_EQ(lu.programmes[i].titre, reference.programmes[i].titre);
            EXPECT_EQ(lu.programmes[i].description, reference.programmes[i].description);
            EXPECT_EQ(lu.programmes[i].debut, reference.programmes[i].debut);
        }
    };
    essai::a_chaque_coupure(gz,
                            [&](std::string_view a, std::string_view b) { pareil(lire(a, b)); });
    // Starts with an empty first piece: for the reader, unlike for a source, an empty piece is not
    // the end of the file.
    for (std::size_t i = 0; i <= xml.size(); i += 97)
        pareil(lire(std::string_view(xml).substr(0, i), std::string_view(xml).substr(i)));
    // Two gzip members one after the other are one file.
    const auto moitie = xml.find("<programme", xml.size() / 2);
    pareil(lire(essai::gzip(xml.substr(0, moitie)) + essai::gzip(xml.substr(moitie))));
}

TEST(LecteurXmltv, FichiersCasses) {
    const auto xml = essai::exemple();
    const auto gz = essai::gzip(xml);
    struct Cas {
        const char* nom;
        std::string octets;
        const char* message;
    };
    std::string altere = gz;
    // Whether the flipped bits break the inflating, the checksum or the XML is not fixed, so the
    // table expects an empty message, which is found in any text: only the type of the failure
    // counts.
    altere[altere.size() / 2] = char(altere[altere.size() / 2] ^ 0x55);
    // A gzip ends with eight bytes, a checksum and a length. Without the last four, all the
    // content has come out and the file must still be refused. An empty file has a message of its
    // own, not that of invalid XML.
    const Cas cas[] = {
        {"gzip tronqué", gz.substr(0, gz.size() / 2), "gzip tronqué"},
        {"gzip sans sa fin", gz.substr(0, gz.size() - 4), "gzip tronqué"},
        {"gzip altéré", altere, ""},
        {"XML tronqué", xml.substr(0, xml.size() / 2), "XML invalide"},
        {"XML mal formé", "<tv><programme></tv>", "XML invalide (ligne 1)"},
        {"pas du XML", "<html>\n<body>oups", "XML invalide"},
        {"vide", "", "fichier vide"},
        {"entité inconnue sans DTD", "<tv>&inconnue;</tv>", "XML invalide"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        try {
            lire(std::string_view(c.octets));
            ADD_FAILURE() << "accepté";
        } catch (const EchecXmltv& e) {
            // Only EchecXmltv is caught: an exception of another type escapes and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Whatever the file, what is held is bounded: programmes without an end
// wait for at most PROGRAMMES_EN_ATTENTE_MAX channels, and an image address
// or an id out of all measure is dropped rather than kept.
TEST(LecteurXmltv, CeQuiEstGardeEstBorne) {
    // A hundred more channels than there are places to wait.
    const std::size_t n = PROGRAMMES_EN_ATTENTE_MAX + 100;
    std::string x =
        "<tv><channel id=\"a\"><icon src=\"http://i/" + std::string(100000, 'i') + "\"/></channel>";
    // An image address that is too long costs the channel its icon only; an id that is too long
    // costs the whole channel. One of the two is therefore left below.
    x += "<channel id=\"" + std::string(5000, 'c') + "\"/>";
    for (std::size_t i = 0; i < n; ++i)
        x += "<programme channel=\"c" + std::to_string(i) +
             "\" start=\"20261216000000 +0000\"><title>t</title></programme>";
    // A second programme on each channel, this one with its own end, also settles the one waiting
    // there. The hundred that found no room are lost, but their channels' ended programmes still
    // get through.
    for (std::size_t i = 0; i < n; ++i)
        x += "<programme channel=\"c" + std::to_string(i) +
             "\" start=\"20261216010000 +0000\" stop=\"20261216020000 +0000\"><title>t</title>"
             "</programme>";
    x += "</tv>";
    const auto lu = lire(std::string_view(x));
    ASSERT_EQ(lu.chaines.size(), 1u);
    EXPECT_EQ(lu.chaines[0].icone, std::nullopt);
    // n ended programmes, and the first ones of the channels that found room.
    EXPECT_EQ(lu.programmes.size(), n + PROGRAMMES_EN_ATTENTE_MAX);
}

TEST(LecteurXmltv, PlafondDecompresse) {
    // A small gzip that inflates far beyond the limit stops there.
    const std::string enorme = "<tv>" + std::string(8 << 20, ' ') + "</tv>";
    // The second argument bounds the inflated bytes: 1 MiB here, against 8 MiB of spaces that
    // compress to very little. The refusal comes from lire() itself, without waiting for finir().
    LecteurXmltv l({}, 1 << 20);
    EXPECT_THROW(l.lire(essai::gzip(enorme)), EchecXmltv);
}

}  // namespace
}  // namespace kova::guide
