// The recorder's settings: where it keeps its store and its files, its
// clock and its limits. The program takes the defaults; tests move them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace kova::enregistreur {

struct Reglages {
    std::filesystem::path base;     // the store's file
    std::filesystem::path dossier;  // where recordings are written (created when missing)
    // Seconds since 1970 (tests move it).
    std::function<std::int64_t()> horloge;
    // Bytes free for the recordings' folder (tests set the figure).
    std::function<std::uint64_t(const std::filesystem::path&)> espace_libre;
    // A recording stops, keeping what it has, when less than this is free.
    std::uint64_t marge = std::uint64_t(1) << 30;
    // The highest variant bandwidth recorded from a multivariant list (bits
    // per second); 0: the highest there is.
    std::uint64_t debit_max = 0;
    // Limit of each blocking step of a fetch.
    std::chrono::milliseconds delai{10000};
    // How often the schedule is looked at.
    std::chrono::milliseconds pas{1000};
    // Waits after an origin stopped answering, before trying again.
    std::chrono::milliseconds reprise{1000};
    // Lists and segments of a server whose certificate is refused are read
    // again without checking it, as the relay does for what is watched; a
    // key never is.
    bool tolerance = true;
    // The program's own port, which no recorded address may lead back to.
    std::uint16_t port_propre = 0;
};

}  // namespace kova::enregistreur
