// One recording while it runs, on a thread of its own: it follows the
// address at its own pace (an HLS list reloaded about once per target
// duration, each new segment fetched once and in order; any other stream
// written as its bytes arrive) until its end, its stop or its failure, and
// keeps the store up to date at every segment.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "enregistreur/magasin.hpp"
#include "enregistreur/reglages.hpp"

namespace kova::enregistreur {

// Set by the service for a capture to stop: `arret` alone when the program
// stops (the recording stays running, to resume at the next start), with
// `supprime` when the recording is deleted (its file goes).
struct Signal {
    std::atomic<bool> arret{false};
    std::atomic<bool> supprime{false};
};

inline constexpr std::string_view REFUS_DASH = "Enregistrement impossible pour cette chaîne (DASH)";

// Records `e` (a second part when `reprise`: the program stopped while it
// ran). Never throws: every failure ends in the store, in French.
void capturer(const Enregistrement& e, bool reprise, const Reglages& reglages, Magasin& magasin,
              const Signal& signal) noexcept;

// "12-France-2-Le-journal.ts": the id, then the names in letters, digits
// and dashes only, so that no name can lead out of the folder.
std::string nom_fichier(std::int64_t id, std::string_view nom, std::string_view titre,
                        std::string_view extension);

// "1 Gio", "500 Mio", "12 Kio", "3 octets".
std::string taille_lisible(std::uint64_t octets);

}  // namespace kova::enregistreur
