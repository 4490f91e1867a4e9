// Rewriting HLS lists: a 5,000-segment live media list and a large master
// list, in lines and megabytes per second.
//
//   bench_m3u8                   runs the benchmarks (Google Benchmark flags apply)
//   bench_m3u8 --ecrire=DOSSIER  writes the two lists, their base and their
//                                rewritten form, for the Python reference to
//                                time and check (see m3u8.sh)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "hls/m3u8.hpp"

namespace {

// Resolving address for both lists; --ecrire also saves it as base.txt, so the Python reference
// can resolve against the very same one.
constexpr std::string_view BASE =
    "https://origine.example.com/direct/chaine-1/index.m3u8?jeton=a1b2c3";

// A live media list as CDNs serve them: a key and an init section, segments
// mostly relative (some with a query, some under "../"), a few absolute ones
// on another host, a key rotation and a date now and then.
std::string liste_media(int segments) {
    std::string s =
        "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:184200\n"
        "#EXT-X-MAP:URI=\"init_1080p.mp4\"\n";
    // The longest line, the key's, takes about 116 characters. snprintf would cut a longer one
    // short and drop its line end, gluing it to the next line, so widen this buffer when
    // lengthening a format.
    char ligne[256];
    for (int i = 0; i < segments; ++i) {
        // Numbering starts at the header's EXT-X-MEDIA-SEQUENCE; change the two together.
        int n = 184200 + i;
        // A new key every 500 segments, ten for 5,000 segments. The key number comes from the
        // sequence number: 184200 / 500 gives k/368 for i = 0, then k/369 for i = 500.
        if (i % 500 == 0) {
            std::snprintf(
                ligne, sizeof ligne,
                "#EXT-X-KEY:METHOD=AES-128,URI=\"https://cles.example.net/k/%d?exp=1700000000\","
                "IV=0x%032x\n",
                n / 500, n);
            s += ligne;
        }
        // One date for ten segments: i = 70 gives 12:07:10.
        if (i % 10 == 0) {
            std::snprintf(ligne, sizeof ligne,
                          "#EXT-X-PROGRAM-DATE-TIME:2024-05-01T12:%02d:%02d.000Z\n", (i / 10) % 60,
                          i % 60);
            s += ligne;
        }
        s += "#EXTINF:6.006,\n";
        // Of eight segments, one is absolute, one climbs with "../", two carry a query and four
        // are plain: 625, 625, 1,250 and 2,500 lines for 5,000 segments.
        switch (i % 8) {
            case 0:
                std::snprintf(ligne, sizeof ligne,
                              "https://cdn2.example.net/direct/chaine-1/1080p/segment_%08d.ts\n",
                              n);
                break;
            case 1:
                std::snprintf(ligne, sizeof ligne, "../chaine-1-secours/1080p/segment_%08d.ts\n",
                              n);
                break;
            case 2:
            case 3:
                std::snprintf(ligne, sizeof ligne,
                              "1080p/segment_%08d.ts?jeton=a1b2c3d4e5f6&exp=1700000000\n", n);
                break;
            default:
                std::snprintf(ligne, sizeof ligne, "1080p/segment_%08d.ts\n", n);
        }
        s += ligne;
    }
    return s;
}

// A large master list: audio and subtitle renditions, then many variants,
// each with its I-frame list.
std::string liste_maitre(int variantes) {
    std::string s = "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-INDEPENDENT-SEGMENTS\n";
    char ligne[512];
    // The forty audio renditions fall into four groups, aud0 to aud3, ten in each, which the
    // variants below name again through the same i % 4. The first one alone is the default.
    for (int i = 0; i < 40; ++i) {
        std::snprintf(
            ligne, sizeof ligne,
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud%d\",LANGUAGE=\"fr\",NAME=\"Français "
            "%d\",AUTOSELECT=YES,DEFAULT=%s,CHANNELS=\"2\",URI=\"audio/fr_%d/index.m3u8\"\n",
            i % 4, i, i == 0 ? "YES" : "NO", i);
        s += ligne;
        std::snprintf(
            ligne, sizeof ligne,
            "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"st\",LANGUAGE=\"fr\",NAME=\"Sous-titres "
            "%d\",URI=\"https://st.example.net/vtt/%d/index.m3u8\"\n",
            i, i);
        s += ligne;
    }
    // A blank line, so the rewriting meets one too.
    s += "\n";
    for (int i = 0; i < variantes; ++i) {
        // Gives each variant its own bandwidth; the 2,000th reaches 16,030,081, well within an
        // int.
        int debit = 200000 + 7919 * i;
        // One call writes two lines, the tag and the address it describes, which must stay next to
        // each other.
        std::snprintf(
            ligne, sizeof ligne,
            "#EXT-X-STREAM-INF:BANDWIDTH=%d,AVERAGE-BANDWIDTH=%d,CODECS=\"avc1.640028,mp4a.40."
            "2\",RESOLUTION=1920x1080,FRAME-RATE=25.000,AUDIO=\"aud%d\",SUBTITLES=\"st\"\n"
            "v%d/1080p/index.m3u8\n",
            debit, debit - 10000, i % 4, i);
        s += ligne;
        std::snprintf(ligne, sizeof ligne,
                      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=%d,CODECS=\"avc1.640028\",RESOLUTION="
                      "1920x1080,URI=\"v%d/1080p/iframes.m3u8\"\n",
                      debit / 10, i);
        s += ligne;
    }
    return s;
}

// Built at the first call and kept until the program ends. The benchmark calls it before entering
// its timed loop, so the building is not measured. The list has 10,515 lines: 5 of header, 10
// keys, 500 dates and two per segment.
const std::string& media() {
    static const std::string s = liste_media(5000);
    return s;
}

// Kept like media(): 3 header lines, 80 renditions, a blank line and three lines per variant,
// 6,084 in all.
const std::string& maitre() {
    static const std::string s = liste_maitre(2000);
    return s;
}

// Counts line ends, so a last line without one would not count; both generated lists end with one.
int64_t lignes(const std::string& s) {
    int64_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// DoNotOptimize keeps the compiler from dropping a rewrite whose result nobody reads. The counters
// are set after the loop, outside the measured time.
void reecriture(benchmark::State& etat, const std::string& liste) {
    for (auto _ : etat) benchmark::DoNotOptimize(kova::reecrire_m3u8(liste, BASE));
    using benchmark::Counter;
    // The figure is for one pass; the flag makes the library multiply it by the iterations and
    // divide by the time. It measures the list read, not the rewritten one.
    etat.counters["lignes/s"] = Counter(double(lignes(liste)), Counter::kIsIterationInvariantRate);
    etat.counters["Mo/s"] = Counter(double(liste.size()) / 1e6, Counter::kIsIterationInvariantRate);
    etat.counters["lignes"] = double(lignes(liste));
}

void BM_media_5000_segments(benchmark::State& etat) {
    reecriture(etat, media());
}
void BM_maitre_2000_variantes(benchmark::State& etat) {
    reecriture(etat, maitre());
}
BENCHMARK(BM_media_5000_segments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_maitre_2000_variantes)->Unit(benchmark::kMicrosecond);

// Binary mode keeps the line ends as they are, so the written lists match byte for byte those held
// in memory. A file that cannot be opened gives false.
bool ecrire(const std::string& chemin, std::string_view contenu) {
    std::ofstream f(chemin, std::ios::binary);
    f.write(contenu.data(), std::streamsize(contenu.size()));
    return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before the library sees the arguments, as it would report this option as unknown. The
    // 9 below is the length of "--ecrire=".
    if (argc == 2 && std::string_view(argv[1]).starts_with("--ecrire=")) {
        std::string dossier(std::string_view(argv[1]).substr(9));
        bool ok = ecrire(dossier + "/base.txt", BASE);
        // The pairs hold pointers, so the lists are not copied. After a first failure the && chain
        // skips the remaining files.
        for (auto [nom, liste] : {std::pair{"media", &media()}, std::pair{"maitre", &maitre()}}) {
            ok = ok && ecrire(dossier + "/" + nom + ".m3u8", *liste) &&
                 ecrire(dossier + "/" + nom + ".sortie", kova::reecrire_m3u8(*liste, BASE));
        }
        if (!ok) std::cerr << "écriture impossible dans " << dossier << "\n";
        return ok ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
