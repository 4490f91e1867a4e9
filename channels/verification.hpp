// Checking the channels of a list in the background: a few workers of their
// own probe each stream address (sonde.hpp), politely (at most one request a
// second to any host, one channel of a host at a time), and keep every
// verdict with its time (resultats.hpp). A verdict younger than a day is
// not probed again unless asked.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channels/resultats.hpp"

namespace kova::verification {

// States of a check as a whole.
inline constexpr std::string_view AUCUNE = "aucune";
inline constexpr std::string_view EN_COURS = "en cours";
inline constexpr std::string_view TERMINEE = "terminée";
inline constexpr std::string_view ARRETEE = "arrêtée";

struct Reglages {
    std::filesystem::path base;   // the database file
    std::size_t simultanees = 4;  // channels probed at once
    // Between two requests to one host.
    std::chrono::milliseconds intervalle_hote{1000};
    // Limit of each blocking step of a request, and of a channel's whole probe.
    std::chrono::milliseconds delai{8000};
    std::chrono::milliseconds budget{40000};
    std::chrono::seconds validite{24 * 3600};       // a verdict younger than this stands
    std::chrono::seconds conservation{30 * 86400};  // older verdicts are dropped
    // The program's own port: an address leading back to it is refused.
    std::uint16_t port_propre = 0;
    // Whether a stream whose certificate is refused is still probed without
    // the check, as the relay would play it.
    bool tolerance = true;
    // The clock, in seconds since 1970 (tests move it).
    std::function<std::int64_t()> horloge;
    // The program leaves its workers to end with the process, so that
    // quitting never waits on a probe; tests wait for them.
    bool detacher = false;
};

// What the player asks to check.
struct Lot {
    std::string source;             // the list, as the player names it to itself
    std::string nom;                // the list's name, as the player shows it
    std::vector<std::string> urls;  // one per channel, in the list's order
    bool forcer = false;            // probe even what was checked within a day
};

struct Progression {
    std::string etat{AUCUNE};
    std::string source, nom;
    std::size_t total = 0;                      // channels of the check
    std::size_t verifiees = 0;                  // those with a verdict, old ones kept included
    std::map<std::string, std::size_t> resume;  // channels per state
    std::int64_t debut = 0, fin = 0;            // seconds since 1970; fin 0 while running
    std::int64_t revision = 0;                  // of the results store
};

class Verificateur {
  public:
    // Opens the store (see Resultats); throws sqlite::EchecSqlite when none
    // can be had. The workers start with the first check.
    explicit Verificateur(Reglages reglages);
    // Stops the check under way; see Reglages::detacher.
    ~Verificateur();
    Verificateur(const Verificateur&) = delete;
    Verificateur& operator=(const Verificateur&) = delete;

    // Starts checking `lot`; false, with nothing changed, while another check
    // runs.
    bool demarrer(Lot lot);
    // Stops the check under way: nothing further is probed, and the probes
    // in flight are dropped. Harmless when none runs.
    void arreter();
    Progression progression() const;
    // What changed after `revision`, oldest first, at most `limite` rows.
    std::vector<Resultat> resultats(std::int64_t revision, std::size_t limite) const;
    // A channel the player played, or failed to play for good: its verdict
    // now, whatever a check said before.
    void noter_lecture(const std::string& url, const Verdict& verdict);

    // Tests: waits until no check runs and every worker is idle; false
    // after `limite`.
    bool attendre_repos(std::chrono::milliseconds limite) const;

    struct Etat;

  private:
    std::shared_ptr<Etat> etat_;
    std::vector<std::thread> travailleurs_;
};

}  // namespace kova::verification
