// The channel checks' benchmark helper (bench/verification.sh drives it):
//   banc_verification PORT HOTES FERME [CHAINES] [INTERVALLE_MS]
// checks CHAINES channels (2,000) spread over HOTES loopback hosts
// (127.0.1.1, 127.0.1.2…) of the origin tests/peers/chaines.py listening on
// PORT, FERME being a port where nothing listens: fast, dead, slow,
// geo-blocked and HTML-answering channels, with the program's own limits
// (4 at a time, one request a second per host unless INTERVALLE_MS says
// otherwise). Prints the time taken against the least the politeness rules
// allow, the verdicts against those expected, the threads, the resident
// memory and the processor time; JSON on the last line.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/journal.hpp"
#include "channels/verification.hpp"

using namespace kova::verification;
using Horloge = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

long valeur_status(const char* cle) {
    std::ifstream f("/proc/self/status");
    for (std::string ligne; std::getline(f, ligne);)
        if (ligne.rfind(cle, 0) == 0) return std::stol(ligne.substr(std::string(cle).size()));
    return 0;
}

std::size_t fils() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

double cpu_secondes() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Genre {
    const char* nom;
    const char* chemin;  // after the channel's own prefix; "" for the closed port
    const char* etat;
    int requetes;    // requests to its host
    double attente;  // seconds the server itself makes it wait
};

// One slice of 40 channels: 16 fast, 8 dead, 6 slow, 5 geo-blocked, 5 pages.
// clang-format off
const Genre GENRES[] = {
    {"HLS (liste maîtresse, liste, segment)", "/hls/maitre.m3u8", "en service", 3, 0},
    {"MPEG-TS brut", "/ts", "en service", 1, 0},
    {"HLS fMP4", "/fmp4/liste.m3u8", "en service", 2, 0},
    {"introuvable (404)", "/mort", "hors service", 1, 0},
    {"port fermé", "", "hors service", 1, 0},
    {"lent (1,5 s)", "/lent/maitre.m3u8", "en service", 3, 1.5},
    {"muet", "/muet", "hors service", 1, -1},  // waits for the step's limit
    {"géobloquée (403)", "/geo", "géobloquée", 1, 0},
    {"page HTML", "/page", "page web", 1, 0},
};
constexpr int TRANCHE[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                           3, 3, 3, 3, 4, 4, 4, 4,
                           5, 5, 5, 6, 6, 6,
                           7, 7, 7, 7, 7,
                           8, 8, 8, 8, 8};
// clang-format on
constexpr std::size_t N_TRANCHE = sizeof TRANCHE / sizeof TRANCHE[0];

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage : banc_verification PORT HOTES FERME [CHAINES] [INTERVALLE_MS]\n";
        return 2;
    }
    const int port = std::stoi(argv[1]);
    const std::size_t hotes = std::stoul(argv[2]);
    const int ferme = std::stoi(argv[3]);
    const std::size_t chaines = argc > 4 ? std::stoul(argv[4]) : 2000;
    const auto intervalle = std::chrono::milliseconds(argc > 5 ? std::stol(argv[5]) : 1000);

    const auto dossier =
        fs::temp_directory_path() / ("banc_verification_" + std::to_string(::getpid()));
    fs::create_directories(dossier);
    kova::journal::configurer(dossier / "kova_iptv.log");

    Reglages r;  // the program's own limits, but the interval when asked
    r.base = dossier / "verifications.sqlite";
    r.intervalle_hote = intervalle;
    const double delai = std::chrono::duration<double>(r.delai).count();
    const double pas = std::chrono::duration<double>(intervalle).count();

    std::vector<std::string> urls;
    std::vector<const Genre*> genres;
    // Ten neighbouring channels per host, as lists group a broadcaster's.
    std::map<std::size_t, double> serie_par_hote;
    double somme = 0;
    for (std::size_t i = 0; i < chaines; ++i) {
        const auto& g = GENRES[TRANCHE[i % N_TRANCHE]];
        const std::size_t h = (i / 10) % hotes;
        const std::string hote = "127.0.1." + std::to_string(h + 1);
        urls.push_back(*g.chemin ? "http://" + hote + ":" + std::to_string(port) + "/c" +
                                       std::to_string(i) + g.chemin
                                 : "http://" + hote + ":" + std::to_string(ferme) + "/c" +
                                       std::to_string(i));
        genres.push_back(&g);
        // The least this channel can take: its server's own wait, then the
        // interval before each further request to its host (the first
        // interval runs during that wait).
        const double attente = g.attente < 0 ? delai : g.attente;
        const double d = g.requetes > 1 ? std::max(attente, pas) + (g.requetes - 2) * pas : attente;
        somme += d;
        serie_par_hote[h] += d + pas;
    }
    double plus_longue_serie = 0;
    for (const auto& [h, s] : serie_par_hote)
        plus_longue_serie = std::max(plus_longue_serie, s - pas);
    const double minimum = std::max(somme / double(r.simultanees), plus_longue_serie);

    const long rss_avant = valeur_status("VmRSS:");
    const auto fils_avant = fils();
    Verificateur v(r);
    std::atomic<bool> fin{false};
    std::atomic<std::size_t> fils_max{0};
    std::atomic<long> rss_max{0};
    std::thread releve([&] {
        while (!fin) {
            fils_max = std::max(fils_max.load(), fils() - 1);  // this one aside
            rss_max = std::max(rss_max.load(), valeur_status("VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const double cpu_avant = cpu_secondes();
    const auto debut = Horloge::now();
    if (!v.demarrer({"banc", "banc", urls, false})) return 1;
    for (std::size_t n = 0; !v.attendre_repos(std::chrono::seconds(30));) {
        const auto p = v.progression();
        if (p.verifiees != n)
            std::cerr << "  " << p.verifiees << " chaînes sur " << p.total << " vérifiées\n";
        n = p.verifiees;
    }
    const double duree = std::chrono::duration<double>(Horloge::now() - debut).count();
    const double cpu = cpu_secondes() - cpu_avant;
    fin = true;
    releve.join();

    std::map<std::string, std::pair<int, int>> par_genre;  // good, all
    std::map<std::string, Verdict> verdicts;
    for (const auto& x : v.resultats(0, chaines + 10)) verdicts[x.url] = x.verdict;
    int justes = 0;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const bool juste = verdicts.count(urls[i]) && verdicts[urls[i]].etat == genres[i]->etat;
        justes += juste;
        auto& c = par_genre[genres[i]->nom];
        c.first += juste;
        ++c.second;
    }
    const auto p = v.progression();
    std::printf(
        "%zu chaînes sur %zu hôtes, intervalle par hôte %.2f s, limite d'une étape %.0f s\n",
        chaines, std::min(hotes, (chaines + 9) / 10), pas, delai);
    for (const auto& [nom, c] : par_genre) {
        // Padded by characters, not bytes: the names are French.
        std::size_t largeur = 0;
        for (unsigned char o : nom) largeur += (o & 0xC0) != 0x80;
        std::printf("  %s%*s %4d / %4d au verdict attendu\n", nom.c_str(),
                    int(40 - std::min<std::size_t>(largeur, 40)), "", c.first, c.second);
    }
    std::printf("durée : %.1f s ; le moins que permettent les règles : %.1f s (rapport %.2f)\n",
                duree, minimum, duree / minimum);
    std::printf("fils : %zu avant, %zu au plus pendant (vérification : %zu)\n", fils_avant,
                fils_max.load(), fils_max.load() - fils_avant);
    std::printf("mémoire résidente : %.1f Mio avant, %.1f Mio au plus (+%.1f Mio)\n",
                double(rss_avant) / 1024, double(rss_max.load()) / 1024,
                double(rss_max.load() - rss_avant) / 1024);
    std::printf("temps processeur : %.2f s (%.2f ms par chaîne)\n", cpu,
                cpu * 1000 / double(chaines));
    std::printf(
        "{\"chaines\":%zu,\"justes\":%d,\"verifiees\":%zu,\"secondes\":%.2f,\"minimum\":%.2f,"
        "\"fils\":%zu,\"rss_kio\":%ld,\"rss_avant_kio\":%ld,\"cpu\":%.3f}\n",
        chaines, justes, p.verifiees, duree, minimum, fils_max.load() - fils_avant, rss_max.load(),
        rss_avant, cpu);
    std::error_code ec;
    fs::remove_all(dossier, ec);
    return justes == int(chaines) ? 0 : 1;
}
