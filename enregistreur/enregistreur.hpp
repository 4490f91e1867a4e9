// The recorder: recordings planned, running and done, kept in the data
// folder, with one scheduler thread that starts each at its time (with the
// browser closed) and one thread per running recording. A recording that
// ran when the program stopped resumes, as a second part, at the next start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "enregistreur/capture.hpp"
#include "enregistreur/magasin.hpp"
#include "enregistreur/reglages.hpp"

namespace kova::enregistreur {

// A recording asked for; `debut` absent: now.
struct Demande {
    std::string nom, titre, adresse;
    std::optional<std::int64_t> debut;
    std::int64_t fin = 0;
};

// A request refused; what() says why, in French.
class Refusee : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// The longest recording one request may ask for.
inline constexpr std::int64_t DUREE_MAX = 24 * 3600;

class Enregistreur {
  public:
    // Opens the store and the folder, then starts the scheduler. Throws
    // sqlite::EchecSqlite when no store can be made.
    explicit Enregistreur(Reglages reglages);
    // Stops every recording, leaving the running ones to resume next time.
    ~Enregistreur();
    Enregistreur(const Enregistreur&) = delete;
    Enregistreur& operator=(const Enregistreur&) = delete;

    std::vector<Enregistrement> lister();
    std::optional<Enregistrement> trouver(std::int64_t id);
    // Plans a recording (starting at once when its start has come). Throws
    // Refusee.
    Enregistrement programmer(const Demande& demande);
    // Stops it if it runs and removes it with its file; false when unknown.
    bool supprimer(std::int64_t id);
    // Bytes free where recordings go.
    std::uint64_t libre() const;
    // Where a recording's file is (empty before its first byte).
    std::filesystem::path chemin(const Enregistrement& e) const;
    std::int64_t maintenant() const { return r_.horloge(); }

    // Tests: waits until `condition` holds for the list; false after `limite`.
    bool attendre(const std::function<bool(const std::vector<Enregistrement>&)>& condition,
                  std::chrono::milliseconds limite);

  private:
    struct Tache {
        std::thread fil;
        std::shared_ptr<Signal> signal;
        std::shared_ptr<std::atomic<bool>> finie;
    };

    void planifier();
    void tour();
    void lancer(const Enregistrement& e, bool reprise);

    Reglages r_;
    std::unique_ptr<Magasin> magasin_;
    std::mutex verrou_;
    std::condition_variable reveil_;
    bool arret_ = false;
    bool a_revoir_ = false;
    std::map<std::int64_t, Tache> taches_;
    std::thread planificateur_;
};

}  // namespace kova::enregistreur
