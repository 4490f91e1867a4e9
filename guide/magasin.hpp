// The guide's store: one SQLite database in the data folder holding, for
// each guide file imported, its channels and its programmes. One writer (the
// import under way) and any number of readers at once (WAL): a query always
// sees the last complete import of each file, never half of one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "guide/xmltv.hpp"

namespace kova::guide {

// Bumped whenever the tables change: a database of another version is set
// aside and a new one built.
inline constexpr int VERSION_SCHEMA = 1;

// Programmes that ended longer ago than this are dropped: a week back, so
// that the grid scrolls back and recordings can name what they hold.
inline constexpr std::int64_t CONSERVATION = 7 * 86400;

// The most programmes one query returns for one channel.
inline constexpr int PROGRAMMES_MAX = 1000;

struct EtatFichier {
    std::int64_t importe = 0;  // last complete import (0: never)
    std::int64_t essai = 0;    // last attempt, complete or not
    std::optional<std::string> erreur;
};

// One channel's programmes from several files (or one odd file) as a
// viewer sees them, ordered by start. `rang`: the file's, 0 for the one that
// has the most of the channel. Of programmes that start together, the
// better file's stays (exact duplicates go that way); one that starts
// during the last one kept cuts it short, unless it comes from a worse
// file, when it is dropped.
std::vector<Programme> fusionner(std::vector<std::pair<int, Programme>> candidats);

class Magasin {
  public:
    // Opens the database, creating it when absent. A file that is not a
    // database, a damaged one or one of another version is renamed beside
    // itself (logged) and a new one is built. Throws sqlite::EchecSqlite
    // only when not even a new database can be made.
    explicit Magasin(std::filesystem::path fichier);
    ~Magasin();
    Magasin(const Magasin&) = delete;
    Magasin& operator=(const Magasin&) = delete;

    const std::filesystem::path& fichier() const noexcept { return fichier_; }

    // One file's import, inside one transaction: the file's previous
    // programmes of each channel it gives programmes for are replaced when
    // valider() commits (a channel it gives none for keeps its own), and
    // everything stays whole when the import is dropped before (a failure
    // half-way). Imports run one at a time: a second waits for the first.
    class Import {
      public:
        ~Import();
        Import(const Import&) = delete;
        Import& operator=(const Import&) = delete;
        void chaine(const Chaine& c);
        void programme(const Programme& p);
        void valider();
        std::uint64_t programmes() const noexcept { return programmes_; }
        // Whether the file held programmes before this import.
        bool avait_des_programmes() const;

        struct Etat;

      private:
        friend class Magasin;
        explicit Import(std::unique_ptr<Etat> etat);
        std::unique_ptr<Etat> etat_;
        std::uint64_t programmes_ = 0;
    };
    // `maintenant`: programmes that ended before maintenant - CONSERVATION
    // are left out.
    Import importer(std::string_view adresse, std::int64_t maintenant);

    // Notes a failed attempt (the file's data is left as it was).
    void noter_echec(std::string_view adresse, std::int64_t maintenant, std::string_view erreur);
    std::optional<EtatFichier> etat_fichier(std::string_view adresse);
    // Every file the store knows of, with its state.
    std::unordered_map<std::string, EtatFichier> etats_fichiers();
    // The files that hold this channel (case does not count).
    std::vector<std::string> fichiers_de(std::string_view id_chaine);
    // Drops programmes ended before maintenant - CONSERVATION.
    void elaguer(std::int64_t maintenant);

    // The programme on at `maintenant` (when there is one) and the next,
    // from every file that holds the channel (see fusionner).
    std::vector<Programme> maintenant_et_apres(std::string_view id_chaine, std::int64_t maintenant);
    // The programmes that overlap [de, a), in order, at most PROGRAMMES_MAX.
    std::vector<Programme> fenetre(std::string_view id_chaine, std::int64_t de, std::int64_t a);

    struct Connexion;

    // A channel's files, most programmes first: (file number, address).
    using Tenants =
        std::unordered_map<std::string, std::vector<std::pair<std::int64_t, std::string>>>;

  private:
    void relire_tenants();
    std::shared_ptr<const Tenants> tenants() const;
    std::unique_ptr<Connexion> prendre_lecteur();
    void rendre_lecteur(std::unique_ptr<Connexion> c);
    std::vector<Programme> lire(std::string_view id, std::int64_t de, std::int64_t a,
                                bool deux_seulement);

    std::filesystem::path fichier_;
    std::mutex verrou_ecriture_;  // the one writer
    std::unique_ptr<Connexion> ecrivain_;
    std::mutex verrou_lecteurs_;
    std::vector<std::unique_ptr<Connexion>> lecteurs_;
    // Which files hold which channel, read again after each change: queries
    // then go straight to one file's programmes.
    mutable std::mutex verrou_tenants_;
    std::shared_ptr<const Tenants> tenants_;
};

}  // namespace kova::guide
