// The route "/api/guide": its parameters, its guard, and a real answer
// once the guide file named by the (cached) channel list is imported.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "guide/guide.hpp"
#include "guide/horaire.hpp"
#include "http/route_essai.hpp"
#include "http/route_guide.hpp"

namespace kova {
namespace {

using essai::envoyer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ParametresGuide, LusOuRefuses) {
    // An accepted query gives an empty text, which begins with none of the expected refusals, so a
    // row wrongly accepted fails too.
    auto refus = [](std::string_view q) {
        auto r = lire_parametres_guide(q);
        return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "";
    };
    // Counting from 0 to 300 inclusive makes 301 names, one more than allowed.
    std::string beaucoup = "ids=";
    for (int i = 0; i <= 300; ++i) beaucoup += "c" + std::to_string(i) + ".fr,";
    struct Cas {
        std::string requete, debut_refus;
    };
    // Commas and spaces alone, as in "%2C%20,", name no channel and count as a missing parameter.
    // The window needs both bounds, in plain digits, with the end after the start; 700000 seconds,
    // a little over eight days, is too wide. A guide address must be http or https and hold no
    // space, even an encoded one.
    const Cas cas[] = {
        {"", "paramètre ids manquant"},
        {"ids=", "paramètre ids manquant"},
        {"ids=%2C%20,", "paramètre ids manquant"},
        {beaucoup, "trop de chaînes demandées : au plus 300"},
        {"ids=a&ids=b", "paramètre répété : ids"},
        {"ids=a&de=10", "les paramètres de et a vont ensemble"},
        {"ids=a&de=10&a=10", "fenêtre invalide"},
        {"ids=a&de=0&a=700000", "fenêtre trop large"},
        {"ids=a&de=-5&a=10", "paramètre de invalide"},
        {"ids=a&de=1e3&a=10", "paramètre de invalide"},
        {"ids=a%01b", "identifiant de chaîne invalide"},
        {"ids=a&sources=file%3A%2F%2F%2Fetc%2Fpasswd", "adresse de guide refusée"},
        {"ids=a&sources=http%3A%2F%2Fg.test%2Fa%20b.xml", "adresse de guide refusée"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.requete.substr(0, 60));
        EXPECT_EQ(refus(c.requete).rfind(c.debut_refus, 0), 0u) << refus(c.requete);
    }
    // Both "%20" and "+" decode to spaces, which are trimmed from around the names. The second
    // France2.fr is dropped and the order of first appearance kept. The unknown parameter x is
    // ignored, and the sources may be encoded or not.
    const auto p = std::get<ParametresGuide>(lire_parametres_guide(
        "ids=France2.fr,%20TF1.fr+,France2.fr&de=100&a=200&x=1&sources=http%3A%2F%2Fg.test%2F1.xml,"
        "https://g.test/2.xml.gz"));
    EXPECT_EQ(p.ids, (std::vector<std::string>{"France2.fr", "TF1.fr"}));
    EXPECT_EQ(p.de, 100);
    EXPECT_EQ(p.a, 200);
    EXPECT_EQ(p.sources,
              (std::vector<std::string>{"http://g.test/1.xml", "https://g.test/2.xml.gz"}));
}

class RouteGuideTest : public essai::RouteTest {
  protected:
    // The guide reads the list of the sources last set.
    void completer(Services& services) override {
        guide::Reglages reglages;
        reglages.base = dossier_ / "guide.sqlite";
        // The function keeps its own copy of liste_, so a later change of the member does not
        // reach a guide already built; regler makes a new server, and with it a new guide. The
        // playlist itself is read at each call, and without a list there are no sources.
        reglages.sources_liste = [liste = liste_] {
            return liste ? guide::sources_guide(liste->playlist().liste)
                         : std::vector<std::string>();
        };
        services.guide = std::make_shared<guide::Guide>(std::move(reglages));
    }
    std::string get(const std::string& cible, const std::string& entete = "") {
        return curl(cible, entete.empty() ? "" : "-H '" + entete + "'");
    }
};

TEST_F(RouteGuideTest, RefusEnFrancaisEtGarde) {
    // This query has two faults, no ids and a "de" without its "a"; the missing ids are what gets
    // reported.
    const auto r = get("/api/guide?de=1");
    EXPECT_EQ(r.rfind("HTTP/1.1 400 ", 0), 0u) << r;
    EXPECT_NE(r.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    // The blank line inside the expected text ties the end of the headers to the start of the
    // body, so the message must open the body.
    EXPECT_NE(r.find("Cache-Control: no-store\r\n\r\nparamètre ids manquant"), std::string::npos)
        << r;
    // The query is valid in both requests, so the 403 can come only from the header. In the
    // second, curl replaces its Host line but still connects to 127.0.0.1.
    EXPECT_EQ(get("/api/guide?ids=a", "Sec-Fetch-Site: cross-site").rfind("HTTP/1.1 403 ", 0), 0u);
    EXPECT_EQ(get("/api/guide?ids=a", "Host: ailleurs.test").rfind("HTTP/1.1 403 ", 0), 0u);
}

TEST_F(RouteGuideTest, ProgrammesDUneChaineDeLaListe) {
    // Now and next, whatever today is.
    const auto maintenant = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    // Writes a time as XMLTV has it, in UTC with an explicit offset. The result takes 20
    // characters and a terminator, well within the buffer.
    auto xmltv = [](std::int64_t t) {
        const std::time_t s = t;
        std::tm tm{};
        gmtime_r(&s, &tm);
        char texte[32];
        std::strftime(texte, sizeof texte, "%Y%m%d%H%M%S +0000", &tm);
        return std::string(texte);
    };
    // The first programme spans the present and the second starts exactly where it ends. Quotes, a
    // line break and a backslash are there because JSON must escape them; the CDATA section lets
    // the bare ampersand stand in the XML.
    const std::string fichier =
        "<tv><channel id=\"France2.fr\"><display-name>France 2</display-name></channel>"
        "<programme start=\"" +
        xmltv(maintenant - 600) + "\" stop=\"" + xmltv(maintenant + 600) +
        "\" channel=\"France2.fr\"><title><![CDATA[Journal \"20 h\" & météo]]></title>"
        "<desc>Ligne 1\nLigne 2\\</desc></programme>"
        "<programme start=\"" +
        xmltv(maintenant + 600) + "\" stop=\"" + xmltv(maintenant + 3600) +
        "\" channel=\"France2.fr\"><title>Suite</title></programme></tv>";
    essai::Origine epg({{"/epg_FR1.xml",
                         {envoyer("HTTP/1.1 200 OK\r\nContent-Length: " +
                                  std::to_string(fichier.size()) + "\r\n\r\n" + fichier)}}});
    // The list comes from a fresh cache whose first line names the file.
    regler("http://127.0.0.1:" + std::to_string(essai::port_ferme()));
    // The server's source is a closed port, so the list can come only from this cache, whose age
    // of zero makes it fresh. Its tvg-id is the channel id used in the guide file, which is how
    // the two meet.
    poser_cache("#EXTM3U x-tvg-url=\"" + epg.base() +
                    "/epg_FR1.xml\"\n#EXTINF:-1 tvg-id=\"France2.fr\",F2\nhttp://a/f2.m3u8\n",
                std::chrono::seconds(0));

    std::string r;
    for (int essai = 0; essai < 200; ++essai) {
        // The second channel is in neither the list nor the guide. Its final state serves as the
        // sign that the import is over, for up to 200 tries, about twenty seconds; after that the
        // expectations judge the last answer.
        r = get("/api/guide?ids=France2.fr,Inconnue.zz");
        if (r.find("aucun guide pour cette chaîne") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);  // the import runs in the background
    }
    EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r;
    EXPECT_NE(r.find("Content-Type: application/json; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(r.find("Cache-Control: no-store\r\n"), std::string::npos);
    // The expected text stops after the file count, leaving the rest of the state free.
    EXPECT_NE(r.find("{\"id\":\"France2.fr\",\"etat\":\"à jour (1 fichier, "), std::string::npos)
        << r;
    // The line break must come out as \n, the backslash doubled and the quotes escaped, while "&"
    // and "é" stay as they are. The text ends at the opening of the next programme, which proves
    // that one follows without fixing its content.
    EXPECT_NE(
        r.find("\"programmes\":[{\"debut\":" + std::to_string(maintenant - 600) +
               ",\"fin\":" + std::to_string(maintenant + 600) +
               ",\"titre\":\"Journal \\\"20 h\\\" & météo\",\"description\":\"Ligne 1\\nLigne "
               "2\\\\\"},"
               "{\"debut\":"),
        std::string::npos)
        << r;
    // An unknown channel keeps its place in the answer, with its state and an empty list, and does
    // not turn the whole request into an error.
    EXPECT_NE(r.find("{\"id\":\"Inconnue.zz\",\"etat\":\"aucun guide pour cette "
                     "chaîne\",\"programmes\":[]}"),
              std::string::npos)
        << r;
}

}  // namespace
}  // namespace kova
