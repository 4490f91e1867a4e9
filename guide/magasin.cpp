/*
 * Keeps the guide in SQLite and answers queries on it by merging what several files say of one
 * channel. An import holds the writer lock and one transaction from its creation: it queues rows,
 * replaces a channel's old ones when the first new one comes, then settles the counts and commits.
 * After a commit that changes programmes, the map from channel to files is rebuilt and published
 * as a new shared snapshot. Queries look the channel up in that map, borrow a pooled connection,
 * read the rows of each file listed and merge them by start time.
 */
#include "guide/magasin.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <unordered_set>

#include "base/journal.hpp"
#include "sqlite/sqlite.hpp"

namespace kova::guide {

namespace fs = std::filesystem;
using sqlite::Base;
using sqlite::EchecSqlite;
using sqlite::Requete;
using sqlite::Transaction;

namespace {

// Channel ids compare without case in both tables, which cle() mirrors in memory. The index on
// programmes matches the read queries: equality on channel and file, then a range and an order on
// the end time. The count in chaines ranks the files that share a channel.
constexpr const char* SCHEMA = R"(
CREATE TABLE fichiers(
    id INTEGER PRIMARY KEY,
    adresse TEXT NOT NULL UNIQUE,
    importe INTEGER NOT NULL DEFAULT 0,
    essai INTEGER NOT NULL DEFAULT 0,
    erreur TEXT);
CREATE TABLE chaines(
    id TEXT NOT NULL COLLATE NOCASE,
    fichier INTEGER NOT NULL,
    nom TEXT,
    icone TEXT,
    programmes INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY(id, fichier)) WITHOUT ROWID;
CREATE INDEX chaines_fichier ON chaines(fichier);
CREATE TABLE programmes(
    chaine TEXT NOT NULL COLLATE NOCASE,
    fichier INTEGER NOT NULL,
    debut INTEGER NOT NULL,
    fin INTEGER NOT NULL,
    titre TEXT NOT NULL,
    sous_titre TEXT,
    description TEXT,
    categorie TEXT,
    episode TEXT,
    icone TEXT);
CREATE INDEX programmes_chaine ON programmes(chaine, fichier, fin);
)";

// Rows per multi-row INSERT.
constexpr int LOT = 64;
// Must equal the columns and the question marks in insertion_programmes(): it is the step between
// rows when binding. The third row of a batch starts after 2 * 10 = 20, at parameter 21.
constexpr int COLONNES = 10;

std::string insertion_programmes(int lignes) {
    std::string sql =
        "INSERT INTO programmes(chaine, fichier, debut, fin, titre, sous_titre, description, "
        "categorie, episode, icone) VALUES ";
    for (int i = 0; i < lignes; ++i) sql += i ? ",(?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?)";
    return sql;
}

// The file number is ?5 in both forms, so callers bind it alike; ?3 and ?4 are used by the window
// form alone.
std::string requete_programmes(bool deux) {
    std::string sql =
        "SELECT debut, fin, titre, sous_titre, description, categorie, episode, icone, chaine "
        "FROM programmes WHERE chaine = ?1 AND fichier = ?5";
    // A few more than two: duplicates and overlaps are settled afterwards.
    sql += deux ? " AND fin > ?2 ORDER BY fin LIMIT 8"
                : " AND fin > ?2 AND debut < ?3 ORDER BY fin LIMIT ?4";
    return sql;
}

// Folds ASCII letters and no others, as SQLite's NOCASE does, so that map lookups and SQL agree on
// which ids are the same: "Abc.FR" becomes "abc.fr", while an accented capital stays as it is.
std::string cle(std::string_view id) {
    std::string c(id);
    for (auto& ch : c)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return c;
}

// "20261216-203000" (UTC), for the name of a database set aside.
std::string horodatage_fichier() {
    using namespace std::chrono;
    const auto maintenant = floor<seconds>(system_clock::now());
    const auto jour = floor<days>(maintenant);
    const year_month_day date{jour};
    const hh_mm_ss heure{maintenant - jour};
    char tampon[32];
    std::snprintf(tampon, sizeof tampon, "%04d%02d%02d-%02d%02d%02d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(heure.hours().count()),
                  int(heure.minutes().count()), int(heure.seconds().count()));
    return tampon;
}

}  // namespace

// The statements are prepared on first use and kept with their connection. They are declared after
// the base, so they are destroyed before it closes.
struct Magasin::Connexion {
    Base base;
    std::unique_ptr<Requete> deux, fenetre, etat;
    explicit Connexion(const fs::path& f) : base(f) {
        // Now/next of a few hundred channels touches pages all over the
        // index: keep them at hand.
        base.executer("PRAGMA cache_size = -16384");
    }
};

// The order of the members matters: they are destroyed in reverse, so the statements go first,
// then the transaction, and the writer lock is released last, when the next import can start on a
// settled database.
struct Magasin::Import::Etat {
    std::unique_lock<std::mutex> verrou;
    Connexion* c;
    Transaction transaction;
    std::int64_t fichier = 0;
    std::int64_t limite = 0;  // programmes ended before this are skipped
    std::int64_t maintenant = 0;
    // Rows up to this one are the file's previous import: a channel's are
    // dropped when its first new programme comes, so that a channel the
    // new file gives nothing for keeps what it had.
    std::int64_t borne = 0;
    Requete lot, une, chaine, effacer;
    std::vector<Programme> en_attente;
    // Programmes received per channel key. A key's first entry also marks the moment to drop the
    // channel's old rows.
    std::unordered_map<std::string, std::int64_t> comptes;
    // The file's channels before this import (by key: id and count), and
    // those this import describes.
    std::unordered_map<std::string, std::pair<std::string, std::int64_t>> anciennes;
    std::unordered_set<std::string> decrites;

    Magasin* magasin = nullptr;

    // The transaction opens before the statements are prepared. In the channel upsert, coalesce
    // keeps the stored name or icon when the new file gives none.
    Etat(std::unique_lock<std::mutex> v, Connexion* c_, Magasin* m)
        : verrou(std::move(v)),
          c(c_),
          transaction(c_->base),
          lot(c_->base, insertion_programmes(LOT).c_str()),
          une(c_->base, insertion_programmes(1).c_str()),
          chaine(
              c_->base,
              "INSERT INTO chaines(id, fichier, nom, icone, programmes) VALUES(?1, ?2, ?3, ?4, 0) "
              "ON CONFLICT(id, fichier) DO UPDATE SET nom = coalesce(excluded.nom, nom), "
              "icone = coalesce(excluded.icone, icone)"),
          effacer(c_->base,
                  "DELETE FROM programmes WHERE chaine = ?1 AND fichier = ?2 AND rowid <= ?3") {
        magasin = m;
    }

    // `base` is the number of parameters that come before this row, as SQLite numbers them from 1.
    static void lier(Requete& r, int base, const Programme& p, std::int64_t fichier) {
        r.lier(base + 1, std::string_view(p.chaine))
            .lier(base + 2, fichier)
            .lier(base + 3, p.debut)
            .lier(base + 4, p.fin)
            .lier(base + 5, std::string_view(p.titre))
            .lier(base + 6, p.sous_titre)
            .lier(base + 7, p.description)
            .lier(base + 8, p.categorie)
            .lier(base + 9, p.episode)
            .lier(base + 10, p.icone);
    }

    // A full batch goes out in one statement; a remainder, left for valider(), goes row by row.
    // 150 programmes make two batches of 64 and 22 single inserts.
    void vider() {
        if (en_attente.size() == std::size_t(LOT)) {
            for (int i = 0; i < LOT; ++i) lier(lot, i * COLONNES, en_attente[i], fichier);
            lot.executer();
        } else {
            for (const auto& p : en_attente) {
                lier(une, 0, p, fichier);
                une.executer();
            }
        }
        en_attente.clear();
    }
};

Magasin::Import::Import(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
Magasin::Import::~Import() = default;

// An empty name is bound as NULL, so that it does not wipe the one already stored. The key is
// noted for valider(), which removes old channels left without programmes or description.
void Magasin::Import::chaine(const Chaine& c) {
    auto& r = etat_->chaine;
    r.lier(1, std::string_view(c.id))
        .lier(2, etat_->fichier)
        .lier(3, c.nom.empty() ? std::optional<std::string>() : std::optional(c.nom))
        .lier(4, c.icone);
    r.executer();
    etat_->decrites.insert(cle(c.id));
}

void Magasin::Import::programme(const Programme& p) {
    if (p.fin < etat_->limite) return;
    // Channel ids meet without case, as the queries compare them.
    auto [compte, premier] = etat_->comptes.try_emplace(cle(p.chaine), 0);
    // Runs once per channel, before its first programme is queued, so none of the channel's new
    // rows can be in the table yet. A channel the file did not have before has nothing to delete.
    if (premier && etat_->anciennes.count(compte->first))
        etat_->effacer.lier(1, std::string_view(p.chaine))
            .lier(2, etat_->fichier)
            .lier(3, etat_->borne)
            .executer();
    ++compte->second;
    etat_->en_attente.push_back(p);
    ++programmes_;
    if (etat_->en_attente.size() == std::size_t(LOT)) etat_->vider();
}

// Reads the counts taken when the import began, so the answer does not change as new programmes
// come in.
bool Magasin::Import::avait_des_programmes() const {
    for (const auto& [k, ancienne] : etat_->anciennes)
        if (ancienne.second > 0) return true;
    return false;
}

// The queued rows go in first, then the counts and the file's state, so that a single commit
// publishes them together. The writer lock is still held afterwards, until the Import is
// destroyed.
void Magasin::Import::valider() {
    auto& e = *etat_;
    e.vider();
    {
        Requete compte(e.c->base,
                       "INSERT INTO chaines(id, fichier, programmes) VALUES(?1, ?2, ?3) "
                       "ON CONFLICT(id, fichier) DO UPDATE SET programmes = excluded.programmes");
        Requete oublier(e.c->base, "DELETE FROM chaines WHERE id = ?1 AND fichier = ?2");
        // Settles the old channels that got no new programme. Say the file had A with 120, B with
        // 40, C and D with 0, and now gives programmes for A and only describes C: B keeps its
        // rows and its 40, C stays at 0, D is deleted.
        for (const auto& [k, ancienne] : e.anciennes) {
            if (e.comptes.count(k)) continue;
            const auto& [id, n] = ancienne;
            if (n > 0) continue;  // kept, with its programmes and its count
            if (e.decrites.count(k)) {
                compte.lier(1, std::string_view(id)).lier(2, e.fichier).lier(3, std::int64_t(0));
                compte.executer();
            } else {
                oublier.lier(1, std::string_view(id)).lier(2, e.fichier);
                oublier.executer();
            }
        }
        // These ids are the lower-case keys. A row that exists is matched without case and keeps
        // its own spelling; a channel that was never described gets a row under the key.
        for (const auto& [id, n] : e.comptes) {
            compte.lier(1, std::string_view(id)).lier(2, e.fichier).lier(3, n);
            compte.executer();
        }
        Requete fin(e.c->base,
                    "UPDATE fichiers SET importe = ?2, essai = ?2, erreur = NULL WHERE id = ?1");
        fin.lier(1, e.fichier).lier(2, e.maintenant);
        fin.executer();
    }
    e.transaction.valider();
    // Must follow the commit: the map is read through another connection, which sees committed
    // data only.
    e.magasin->relire_tenants();
}

// Tries to open the file, and if it turns out unusable sets it aside and tries once more on a new
// one. A failed try destroys its connection on return, so the file is closed before it is renamed.
Magasin::Magasin(fs::path fichier) : fichier_(std::move(fichier)) {
    auto ouvrir = [&]() -> std::string {
        // Returns why the file must be set aside, or "" when it is usable.
        try {
            auto c = std::make_unique<Connexion>(fichier_);
            auto& b = c->base;
            const auto version = b.entier("PRAGMA user_version");
            const auto tables = b.entier("SELECT count(*) FROM sqlite_master");
            // Version 0 is accepted only with no tables, which is what a newly created file looks
            // like. Version 0 with tables, or another number, has the file set aside.
            if (version != VERSION_SCHEMA && (version != 0 || tables != 0))
                return "version " + std::to_string(version) + " au lieu de " +
                       std::to_string(VERSION_SCHEMA);
            if (b.texte("PRAGMA journal_mode = WAL") != "wal") return "journal WAL impossible";
            if (tables == 0) {
                Transaction t(b);
                b.executer(SCHEMA);
                // Set in the same transaction as the tables, so a crash cannot leave tables
                // without their version, which the next start would refuse.
                b.executer(("PRAGMA user_version = " + std::to_string(VERSION_SCHEMA)).c_str());
                t.valider();
            } else if (const auto verification = b.texte("PRAGMA quick_check(1)");
                       verification != "ok") {
                return "base endommagée (" + verification + ")";
            }
            b.executer("PRAGMA synchronous = NORMAL");
            // The WAL file is cut back after big imports.
            b.executer("PRAGMA journal_size_limit = 67108864");
            b.executer("PRAGMA cache_size = -16384");
            ecrivain_ = std::move(c);
            return "";
        } catch (const EchecSqlite& e) {
            // Only corruption has the file set aside. Other failures go up to the caller and leave
            // the database in place.
            if (!e.corruption()) throw;
            return e.what();
        }
    };
    auto raison = ouvrir();
    if (raison.empty()) {
        relire_tenants();
        return;
    }

    // Set aside, never deleted: the user may want it back.
    auto ecarte = fichier_;
    ecarte += "." + horodatage_fichier() + ".ecarte";
    std::error_code ec;
    fs::rename(fichier_, ecarte, ec);
    // SQLite finds these two by name beside the database; left there, they would be taken for the
    // new file's.
    for (const char* suffixe : {"-wal", "-shm"}) {
        auto annexe = fichier_;
        annexe += suffixe;
        fs::remove(annexe, ec);
    }
    journal::warning(
        "guide des programmes : base mise de côté (%s) sous %s, une base neuve la remplace", raison,
        ecarte.filename());
    raison = ouvrir();
    if (!raison.empty()) throw EchecSqlite(11, raison);
    relire_tenants();
}

// Builds a whole new map and then swaps the pointer, so queries holding the old one finish on it
// undisturbed. It must not take the writer lock, since valider() and elaguer() call it while
// holding that lock.
void Magasin::relire_tenants() {
    auto t = std::make_shared<Tenants>();
    {
        auto c = prendre_lecteur();
        Requete r(
            c->base,
            "SELECT c.id, c.fichier, f.adresse FROM chaines c JOIN fichiers f ON f.id = c.fichier "
            "WHERE c.programmes > 0 ORDER BY c.programmes DESC, c.fichier");
        // Rows arrive with the highest count first, and appending keeps that order: a file's place
        // in the list becomes its rank in lire().
        while (r.pas())
            (*t)[cle(r.texte(0).value_or(""))].emplace_back(r.entier(1), r.texte(2).value_or(""));
        rendre_lecteur(std::move(c));
    }
    std::lock_guard v(verrou_tenants_);
    tenants_ = std::move(t);
}

std::shared_ptr<const Magasin::Tenants> Magasin::tenants() const {
    std::lock_guard v(verrou_tenants_);
    return tenants_;
}

Magasin::~Magasin() = default;

// Blocks until the writer lock is free, then reads what the file held before. The file's row is
// added inside the transaction too, so a first import that fails leaves no trace of the address.
Magasin::Import Magasin::importer(std::string_view adresse, std::int64_t maintenant) {
    std::unique_lock verrou(verrou_ecriture_);
    auto* c = ecrivain_.get();
    auto etat = std::make_unique<Import::Etat>(std::move(verrou), c, this);
    etat->maintenant = maintenant;
    etat->limite = maintenant - CONSERVATION;
    {
        // The update changes nothing, but it makes RETURNING give the id for a known address as
        // well; DO NOTHING would return no row.
        Requete r(c->base,
                  "INSERT INTO fichiers(adresse) VALUES(?1) ON CONFLICT(adresse) DO UPDATE SET "
                  "adresse = excluded.adresse RETURNING id");
        r.lier(1, adresse);
        if (!r.pas()) throw EchecSqlite(1, "fichier introuvable");
        etat->fichier = r.entier(0);
    }
    etat->borne = c->base.entier("SELECT coalesce(max(rowid), 0) FROM programmes");
    {
        Requete r(c->base, "SELECT id, programmes FROM chaines WHERE fichier = ?1");
        r.lier(1, etat->fichier);
        while (r.pas()) {
            auto id = r.texte(0).value_or("");
            etat->anciennes[cle(id)] = {id, r.entier(1)};
        }
    }
    return Import(std::move(etat));
}

// Waits for an import under way, so a thread that still holds an Import must let go of it before
// calling this. The date of the last complete import is not touched.
void Magasin::noter_echec(std::string_view adresse, std::int64_t maintenant,
                          std::string_view erreur) {
    std::lock_guard verrou(verrou_ecriture_);
    Requete r(ecrivain_->base,
              "INSERT INTO fichiers(adresse, essai, erreur) VALUES(?1, ?2, ?3) "
              "ON CONFLICT(adresse) DO UPDATE SET essai = ?2, erreur = ?3");
    r.lier(1, adresse).lier(2, maintenant).lier(3, erreur);
    r.executer();
}

void Magasin::elaguer(std::int64_t maintenant) {
    std::lock_guard verrou(verrou_ecriture_);
    auto& b = ecrivain_->base;
    Transaction t(b);
    Requete(b, "DELETE FROM programmes WHERE fin < ?1")
        .lier(1, maintenant - CONSERVATION)
        .executer();
    // Recounts after the delete, in the same transaction. A channel that falls to 0 then drops out
    // of the map, and the ranks of the files follow the new counts.
    Requete(b,
            "UPDATE chaines SET programmes = (SELECT count(*) FROM programmes p "
            "WHERE p.chaine = chaines.id AND p.fichier = chaines.fichier)")
        .executer();
    t.valider();
    // Needs the transaction finished: a checkpoint cannot run inside one. TRUNCATE cuts the WAL
    // file to zero length.
    b.executer("PRAGMA wal_checkpoint(TRUNCATE)");
    relire_tenants();
}

// The connection belongs to the caller alone until it is given back. A new one is opened outside
// the lock, so other readers need not wait for it. If the caller throws, its connection is closed
// instead of returning to the pool.
std::unique_ptr<Magasin::Connexion> Magasin::prendre_lecteur() {
    {
        std::lock_guard v(verrou_lecteurs_);
        if (!lecteurs_.empty()) {
            auto c = std::move(lecteurs_.back());
            lecteurs_.pop_back();
            return c;
        }
    }
    return std::make_unique<Connexion>(fichier_);
}

void Magasin::rendre_lecteur(std::unique_ptr<Connexion> c) {
    std::lock_guard v(verrou_lecteurs_);
    // A few kept for the next queries; extra ones closed.
    if (lecteurs_.size() < 8) lecteurs_.push_back(std::move(c));
}

std::optional<EtatFichier> Magasin::etat_fichier(std::string_view adresse) {
    auto c = prendre_lecteur();
    if (!c->etat)
        c->etat = std::make_unique<Requete>(
            c->base, "SELECT importe, essai, erreur FROM fichiers WHERE adresse = ?1");
    auto& r = *c->etat;
    r.lier(1, adresse);
    std::optional<EtatFichier> etat;
    if (r.pas()) etat = EtatFichier{r.entier(0), r.entier(1), r.texte(2)};
    // A statement left part-way would keep its read snapshot open in the pool, showing old data
    // and holding back checkpoints.
    r.reinitialiser();
    rendre_lecteur(std::move(c));
    return etat;
}

std::unordered_map<std::string, EtatFichier> Magasin::etats_fichiers() {
    auto c = prendre_lecteur();
    std::unordered_map<std::string, EtatFichier> etats;
    {
        // The inner block ends the statement before its connection goes back to the pool.
        Requete r(c->base, "SELECT adresse, importe, essai, erreur FROM fichiers");
        while (r.pas())
            etats[r.texte(0).value_or("")] = EtatFichier{r.entier(1), r.entier(2), r.texte(3)};
    }
    rendre_lecteur(std::move(c));
    return etats;
}

std::vector<std::string> Magasin::fichiers_de(std::string_view id) {
    const auto t = tenants();
    std::vector<std::string> fichiers;
    if (const auto i = t->find(cle(id)); i != t->end())
        for (const auto& [numero, adresse] : i->second) fichiers.push_back(adresse);
    return fichiers;
}

// With (rank, start-end) as 0: 100-200, 1: 100-180, 1: 150-250 and 0: 180-300, the second is
// dropped for its equal start and the third for its worse rank; the fourth cuts the first, which
// leaves 100-180 and 180-300.
std::vector<Programme> fusionner(std::vector<std::pair<int, Programme>> candidats) {
    std::sort(candidats.begin(), candidats.end(), [](const auto& x, const auto& y) {
        if (x.second.debut != y.second.debut) return x.second.debut < y.second.debut;
        if (x.first != y.first) return x.first < y.first;
        // Same file and same start: the longer programme sorts first and is the one kept.
        return x.second.fin > y.second.fin;
    });
    std::vector<Programme> fusion;
    fusion.reserve(candidats.size());
    int rang_dernier = 0;
    for (auto& [rang, p] : candidats) {
        if (!fusion.empty()) {
            auto& dernier = fusion.back();
            // Same start: the better file's (exact duplicates go this way).
            if (p.debut == dernier.debut) continue;
            if (p.debut < dernier.fin) {
                // Starts during the last one: a worse file's is dropped;
                // otherwise the later start is what is on, the last one
                // ends there.
                if (rang > rang_dernier) continue;
                dernier.fin = p.debut;
            }
        }
        rang_dernier = rang;
        fusion.push_back(std::move(p));
    }
    return fusion;
}

std::vector<Programme> Magasin::lire(std::string_view id, std::int64_t de, std::int64_t a,
                                     bool deux) {
    // The snapshot is held for the whole call, so the list of files stays valid even if an import
    // publishes a new map meanwhile. An unknown channel returns without touching the database.
    const auto t = tenants();
    const auto tenant = t->find(cle(id));
    if (tenant == t->end()) return {};
    auto c = prendre_lecteur();
    auto& requete = deux ? c->deux : c->fenetre;
    if (!requete) requete = std::make_unique<Requete>(c->base, requete_programmes(deux).c_str());
    auto& r = *requete;
    // Every file that holds the channel, the one with the most of it first.
    std::vector<std::pair<int, Programme>> candidats;
    int rang = 0;
    for (const auto& [numero, adresse] : tenant->second) {
        r.lier(1, id).lier(2, de).lier(5, numero);
        if (!deux) r.lier(3, a).lier(4, std::int64_t(PROGRAMMES_MAX));
        try {
            while (r.pas()) {
                Programme p;
                p.debut = r.entier(0);
                p.fin = r.entier(1);
                p.titre = r.texte(2).value_or("");
                p.sous_titre = r.texte(3);
                p.description = r.texte(4);
                p.categorie = r.texte(5);
                p.episode = r.texte(6);
                p.icone = r.texte(7);
                p.chaine = r.texte(8).value_or("");
                candidats.emplace_back(rang, std::move(p));
            }
        } catch (...) {
            r.reinitialiser();
            throw;
        }
        r.reinitialiser();
        ++rang;
    }
    rendre_lecteur(std::move(c));
    auto programmes = fusionner(std::move(candidats));
    // Cut ends may now fall before the window.
    std::erase_if(programmes, [&](const Programme& p) { return p.fin <= de; });
    // Applied after the merge, since the SQL limit holds per file: two files may bring 2000 rows
    // between them.
    const std::size_t max = deux ? 2 : std::size_t(PROGRAMMES_MAX);
    if (programmes.size() > max) programmes.resize(max);
    return programmes;
}

// When nothing is on, both results lie ahead, so compare the first one's start with `maintenant`.
// The 0 is a filler: this form of the query has no upper bound.
std::vector<Programme> Magasin::maintenant_et_apres(std::string_view id, std::int64_t maintenant) {
    return lire(id, maintenant, 0, true);
}

std::vector<Programme> Magasin::fenetre(std::string_view id, std::int64_t de, std::int64_t a) {
    return lire(id, de, a, false);
}

}  // namespace kova::guide
