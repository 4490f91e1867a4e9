// The programme guide as the player sees it: what is on for the channels it
// asks about, and, behind, a few workers that fetch the guide files those
// channels need in the background: one file at a time from each server, a
// few servers at once, so that a slow server holds nobody else.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "guide/import.hpp"
#include "guide/xmltv.hpp"

namespace kova::guide {

inline constexpr std::string_view A_JOUR = "à jour";
inline constexpr std::string_view AUCUN_GUIDE = "aucun guide pour cette chaîne";

struct Reglages {
    std::filesystem::path base;  // the database file
    // The guide files the public channel list names (read when needed, on
    // the worker's thread).
    std::function<std::vector<std::string>()> sources_liste;
    OptionsImport import;
    std::chrono::seconds rafraichir{12 * 3600};  // a file older than this is fetched again
    std::chrono::seconds reessayer{3600};        // after a failed attempt
    std::chrono::seconds relire_liste{30 * 60};  // the list's guide addresses
    std::chrono::seconds attention{15 * 60};     // how long an asked channel stays wanted
    int travailleurs = 3;                        // servers fetched from at once
    // The clock, in seconds since 1970 (tests move it).
    std::function<std::int64_t()> horloge;
    // The program's guide leaves its worker to end with the process, so
    // that quitting never waits on a download; tests wait for it.
    bool detacher = false;
};

struct EtatChaine {
    std::string id;
    // "à jour (2 fichiers, il y a 3 h)", "en cours : 3 fichiers sur 12", "fichier vide",
    // "serveur injoignable", "échec : <raison>", AUCUN_GUIDE
    std::string etat;
    std::vector<Programme> programmes;
};

struct Consultation {
    std::string etat;  // the request's as a whole
    std::int64_t maintenant = 0;
    std::vector<EtatChaine> chaines;
};

struct Fenetre {
    std::int64_t de, a;
};

class Guide {
  public:
    // Starts the worker, which opens the store (see Magasin) first; the
    // first consultation waits for that.
    explicit Guide(Reglages reglages);
    // Stops the worker; an import under way is dropped when its thread
    // sees the stop (tests) or left to end with the process (the program's).
    ~Guide();
    Guide(const Guide&) = delete;
    Guide& operator=(const Guide&) = delete;

    // The programmes of `ids` in `fenetre` (by default the one on now and
    // the next), with each id's state; the ids become wanted, which may
    // wake the worker. `sources`: the guide addresses of the list the ids
    // come from, when it is not the public list.
    Consultation consulter(const std::vector<std::string>& ids, std::optional<Fenetre> fenetre,
                           const std::vector<std::string>& sources = {});

    // Tests: waits until the worker has nothing left to do for the wanted
    // channels; false after `limite`.
    bool attendre_repos(std::chrono::milliseconds limite);

    struct Etat;

  private:
    std::shared_ptr<Etat> etat_;
    std::vector<std::thread> travailleurs_;
};

}  // namespace kova::guide
