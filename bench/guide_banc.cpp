// The guide's benchmark helper (bench/guide.sh drives it):
//   banc_guide importer FICHIER BASE   imports a local XMLTV file (gzip or
//                                      not) as the program does, prints JSON
//   banc_guide requetes BASE           fills BASE with 500,000 programmes of
//                                      200 channels, then times now/next
//                                      requests for all 200, prints JSON
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "guide/guide.hpp"
#include "guide/import.hpp"
#include "guide/magasin.hpp"

using namespace kova::guide;
using Horloge = std::chrono::steady_clock;

namespace {

// The highest resident memory since the process started, in KiB on Linux; it never goes down, so
// it also covers what ran before the call.
long pic_kio() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

// Feeds the importer with a file in blocks of 64 KiB. The view returned points into tampon_, so it
// holds until the next lire().
class SourceFichier : public Source {
  public:
    explicit SourceFichier(const std::string& chemin)
        : f_(chemin, std::ios::binary), tampon_(64 * 1024, '\0') {}
    std::string_view lire() override {
        // A short last read puts the stream in a failed state, yet gcount still tells what came.
        // The next call then reads nothing and returns an empty view, which marks the end. A file
        // that cannot be opened looks empty in the same way.
        f_.read(tampon_.data(), std::streamsize(tampon_.size()));
        return {tampon_.data(), std::size_t(f_.gcount())};
    }

  private:
    std::ifstream f_;
    std::string tampon_;
};

// 2026-12-16 00:00 UTC: the generated files' first day.
constexpr std::int64_t MINUIT = 1797379200;

int importer(const std::string& fichier, const std::string& base) {
    Magasin m(base);
    SourceFichier source(fichier);
    // The store and the file are opened before the clock starts, so the time covers the import
    // alone. The import gets MINUIT instead of the real time, so that the day of the run does not
    // matter.
    const auto debut = Horloge::now();
    const auto bilan = importer_source(m, "file:banc", source, MINUIT, std::uint64_t(1) << 40);
    const std::chrono::duration<double> duree = Horloge::now() - debut;
    std::printf(
        "{\"secondes\": %.3f, \"programmes\": %llu, \"octets_xml\": %llu, \"pic_kio\": %ld}\n",
        duree.count(), static_cast<unsigned long long>(bilan.programmes),
        static_cast<unsigned long long>(bilan.octets_xml), pic_kio());
    return 0;
}

// 200 channels × 2,500 programmes of 30 minutes (52 days), written the
// way an import writes them.
class SourceGeneree : public Source {
  public:
    // Returns blocks of whole programmes of about 60,000 bytes, then an empty view once "</tv>"
    // has gone out. A block may pass 60,000 by one programme, since the size is tested before each
    // is added.
    std::string_view lire() override {
        if (fini_) return {};
        texte_.clear();
        if (chaine_ == 0 && n_ == 0) texte_ = "<tv>";
        while (texte_.size() < 60000 && chaine_ < 200) {
            // The first programme starts a day before MINUIT: n_ = 48 starts at MINUIT, and n_ =
            // 50 at the time requetes() sets its clock to, MINUIT + 3600.
            const std::int64_t debut = MINUIT - 86400 + std::int64_t(n_) * 1800;
            texte_ += "<programme start=\"" + horaire(debut) + " +0000\" stop=\"" +
                      horaire(debut + 1800) + " +0000\" channel=\"Chaine" +
                      std::to_string(chaine_) + ".fr\"><title>Programme " + std::to_string(n_) +
                      "</title><desc>Une description de taille ordinaire pour ce "
                      "programme.</desc></programme>";
            // Channel after channel, never interleaved: n_ starts again at 0 when chaine_ moves
            // on.
            if (++n_ == 2500) {
                n_ = 0;
                ++chaine_;
            }
        }
        if (chaine_ == 200) {
            texte_ += "</tv>";
            fini_ = true;
        }
        // A view of texte_, which the next call clears.
        return texte_;
    }

  private:
    // Formats in UTC, to agree with the "+0000" written after it: MINUIT gives 20261216000000.
    static std::string horaire(std::int64_t t) {
        const std::time_t s = t;
        std::tm tm{};
        gmtime_r(&s, &tm);
        char texte[32];
        std::strftime(texte, sizeof texte, "%Y%m%d%H%M%S", &tm);
        return texte;
    }
    std::string texte_;
    int chaine_ = 0, n_ = 0;
    bool fini_ = false;
};

int requetes(const std::string& base) {
    {
        // The inner block closes this store before Guide opens the same file.
        Magasin m(base);
        SourceGeneree source;
        importer_source(m, "http://banc.test/epg_FR1.xml", source, MINUIT);
    }
    Reglages r;
    r.base = base;
    // The same address as in the import above, so that the guide finds its one source already
    // filled.
    r.sources_liste = [] { return std::vector<std::string>{"http://banc.test/epg_FR1.xml"}; };
    // The file fresh: the worker has nothing to fetch.
    r.horloge = [] { return MINUIT + 3600; };
    Guide guide(std::move(r));
    std::vector<std::string> ids;
    for (int c = 0; c < 200; ++c) ids.push_back("Chaine" + std::to_string(c) + ".fr");

    // Wall time, and this thread's CPU time: on a crowded machine the
    // first also counts the time spent waiting for a core.
    auto cpu_ms = [] {
        // CPU time of the calling thread alone, so work done by the guide's own threads is left
        // out.
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    std::vector<double> durees, cpu;
    std::size_t programmes = 0;
    // 1,200 rounds, of which the first 200 are not recorded: the percentiles rest on 1,000
    // measures.
    for (int i = 0; i < 1200; ++i) {
        const auto debut = Horloge::now();
        const auto debut_cpu = cpu_ms();
        const auto c = guide.consulter(ids, std::nullopt);
        const std::chrono::duration<double, std::milli> d = Horloge::now() - debut;
        if (i >= 200) {  // the first ones warm the caches
            durees.push_back(d.count());
            cpu.push_back(cpu_ms() - debut_cpu);
        }
        // Reset at each round, so the figure printed is that of the last answer, not a sum.
        programmes = 0;
        for (const auto& ch : c.chaines) programmes += ch.programmes.size();
    }
    // centile() and durees.back(), the maximum, both need the values in order.
    std::sort(durees.begin(), durees.end());
    std::sort(cpu.begin(), cpu.end());
    // Takes the value at the rank rounded down, without interpolation: of 1,000 values, 0.5 picks
    // index 499 and 0.99 index 989. `v` must be sorted and not empty.
    auto centile = [](const std::vector<double>& v, double q) {
        return v[std::size_t(q * double(v.size() - 1))];
    };
    std::printf(
        "{\"requetes\": %zu, \"programmes_par_reponse\": %zu, \"p50_ms\": %.3f, \"p99_ms\": %.3f, "
        "\"max_ms\": %.3f, \"cpu_p50_ms\": %.3f, \"cpu_p99_ms\": %.3f}\n",
        durees.size(), programmes, centile(durees, 0.5), centile(durees, 0.99), durees.back(),
        centile(cpu, 0.5), centile(cpu, 0.99));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    try {
        // Exit codes: 0 when the command ran, 1 when it threw, 2 when the arguments match neither
        // form.
        if (a.size() == 3 && a[0] == "importer") return importer(a[1], a[2]);
        if (a.size() == 2 && a[0] == "requetes") return requetes(a[1]);
    } catch (const std::exception& e) {
        std::cerr << "échec : " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage : banc_guide importer FICHIER BASE | banc_guide requetes BASE\n";
    return 2;
}
