// XMLTV files made at test time, for the guide's tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kova::essai {

// 2026-12-16 00:00:00 UTC.
inline constexpr std::int64_t MINUIT = 1797379200;
// 16 December, 20:45 UTC.
inline constexpr std::int64_t SOIREE = MINUIT + 20 * 3600 + 45 * 60;

// A whole answer of an origin, with its length.
inline std::string ok(const std::string& corps, const std::string& type = "application/gzip") {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(corps.size()) + "\r\n\r\n" + corps;
}

inline std::string gzip(std::string_view octets) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string sortie(deflateBound(&z, uLong(octets.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data()));
    z.avail_in = uInt(octets.size());
    z.next_out = reinterpret_cast<Bytef*>(sortie.data());
    z.avail_out = uInt(sortie.size());
    deflate(&z, Z_FINISH);
    sortie.resize(z.total_out);
    deflateEnd(&z);
    return sortie;
}

// "YYYYMMDDhhmmss" of December 2026, hour 24 being the next day's 0.
inline std::string horaire(int jour, int heure, int minute = 0) {
    jour += heure / 24;
    heure %= 24;
    char t[32];
    std::snprintf(t, sizeof t, "202612%02d%02d%02d00", jour, heure, minute);
    return t;
}

// Two-hour programmes over two days (16 and 17 December, local time) for
// one channel, titled "<titre> <jour>-<heure>".
inline std::string grille(const std::string& chaine, const std::string& decalage,
                          const std::string& titre) {
    std::string s;
    for (int jour = 16; jour <= 17; ++jour)
        for (int h = 0; h < 24; h += 2)
            s += "<programme start=\"" + horaire(jour, h) + " " + decalage + "\" stop=\"" +
                 horaire(jour, h + 2) + " " + decalage + "\" channel=\"" + chaine + "\"><title>" +
                 titre + " " + std::to_string(jour) + "-" + std::to_string(h) +
                 "</title></programme>\n";
    return s;
}

// A few channels over two days, offsets +0100 and -0500, with accents,
// CDATA, entities and the episode forms. On France2.fr, 16 December 20:00
// to 22:00 (+0100, so 19:00 to 21:00 UTC) is "Élysée & « Co » <direct>".
inline std::string exemple(const std::string& suffixe_titres = "") {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
        "<tv generator-info-name=\"essai\">\n"
        "<channel id=\"France2.fr\"><display-name>France 2</display-name>"
        "<icon src=\"http://logos.test/f2.png\"/></channel>\n"
        "<channel id=\"CNN.us\"><display-name>CNN</display-name></channel>\n";
    std::string f2 = grille("France2.fr", "+0100", "France" + suffixe_titres);
    // The 20:00 slot of the first day replaced by the programme with everything.
    const std::string creneau = "<programme start=\"" + horaire(16, 20) + " +0100\"";
    const auto debut = f2.find(creneau);
    const auto fin = f2.find('\n', debut);
    f2.replace(debut, fin - debut,
               creneau + " stop=\"" + horaire(16, 22) +
                   " +0100\" channel=\"France2.fr\">"
                   "<title lang=\"fr\"><![CDATA[Élysée & « Co » <direct>]]></title>"
                   "<title lang=\"en\">Elysee</title>"
                   "<sub-title>L&apos;été &amp; l&#8217;hiver</sub-title>"
                   "<desc>Météo &lt;nationale&gt; &#233;t&#xE9;\n  suite</desc>"
                   "<category>Société</category><category>Débat</category>"
                   "<episode-num system=\"xmltv_ns\">2.4.0/1</episode-num>"
                   "<icon src=\"http://images.test/elysee.jpg\"/></programme>");
    s += f2;
    s += grille("CNN.us", "-0500", "CNN" + suffixe_titres);
    // A programme of a channel the file does not declare, with an
    // on-screen episode number, and one without a stop.
    s += "<programme start=\"" + horaire(16, 10) + " +0000\" stop=\"" + horaire(16, 11) +
         " +0000\" channel=\"Arte.fr\"><title>Arte" + suffixe_titres +
         "</title><episode-num system=\"onscreen\">Épisode 3</episode-num>"
         "<episode-num system=\"xmltv_ns\">0.1.</episode-num></programme>\n";
    s += "<programme start=\"" + horaire(16, 11) + " +0000\" channel=\"Arte.fr\"><title>Suite" +
         suffixe_titres + "</title></programme>\n";
    s += "<programme start=\"" + horaire(16, 12, 30) + " +0000\" stop=\"" + horaire(16, 13) +
         " +0000\" channel=\"Arte.fr\"><title>Fin" + suffixe_titres + "</title></programme>\n";
    s += "</tv>\n";
    return s;
}

}  // namespace kova::essai
