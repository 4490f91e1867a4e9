/*
 * Stores recordings and their gaps in two SQLite tables and turns rows back into Enregistrement
 * values. Each operation holds verrou_ from start to end, so calls from several threads run one at
 * a time on the single connection. A recording is added with its plan alone; later calls update
 * its state, file, progress and number of parts by id. Gaps live in their own table and are joined
 * to their recording in memory when read.
 */
#include "enregistreur/magasin.hpp"

#include <map>

#include "sqlite/sqlite.hpp"

namespace kova::enregistreur {

using sqlite::Requete;

namespace {

constexpr int VERSION = 1;
constexpr const char* SCHEMA = R"(
CREATE TABLE enregistrements(
    -- Never reused: a deleted recording's capture may still be ending.
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nom TEXT NOT NULL,
    titre TEXT NOT NULL DEFAULT '',
    adresse TEXT NOT NULL,
    debut INTEGER NOT NULL,
    fin INTEGER NOT NULL,
    etat TEXT NOT NULL,
    fichier TEXT NOT NULL DEFAULT '',
    octets INTEGER NOT NULL DEFAULT 0,
    duree_ms INTEGER NOT NULL DEFAULT 0,
    manquants INTEGER NOT NULL DEFAULT 0,
    parties INTEGER NOT NULL DEFAULT 0,
    raison TEXT NOT NULL DEFAULT '',
    maj INTEGER NOT NULL DEFAULT 0);
CREATE TABLE lacunes(
    enregistrement INTEGER NOT NULL,
    debut INTEGER NOT NULL,
    duree INTEGER NOT NULL);
CREATE INDEX lacunes_enregistrement ON lacunes(enregistrement);
)";

// The order of these columns is a contract with lire(), which reads them by position: a column
// added or moved here must be changed there too. The text stops after the table name so that
// callers can append WHERE or ORDER BY.
constexpr const char* COLONNES =
    "SELECT id, nom, titre, adresse, debut, fin, etat, fichier, octets, duree_ms, manquants, "
    "parties, raison, maj FROM enregistrements";

// Leaves lacunes empty, since they come from another table; tous() and un() fill them afterwards.
// A NULL text reads as an empty string.
Enregistrement lire(const Requete& q) {
    Enregistrement e;
    e.id = q.entier(0);
    e.nom = q.texte(1).value_or("");
    e.titre = q.texte(2).value_or("");
    e.adresse = q.texte(3).value_or("");
    e.debut = q.entier(4);
    e.fin = q.entier(5);
    e.etat = q.texte(6).value_or("");
    e.fichier = q.texte(7).value_or("");
    e.octets = q.entier(8);
    e.duree_ms = q.entier(9);
    e.manquants = q.entier(10);
    e.parties = q.entier(11);
    e.raison = q.texte(12).value_or("");
    e.maj = q.entier(13);
    return e;
}

}  // namespace

Magasin::Magasin(const std::filesystem::path& fichier, std::string& ecarte)
    : base_(sqlite::ouvrir_magasin(fichier, SCHEMA, VERSION, ecarte)) {
    // A file's synced length must never be forgotten once written here.
    base_->executer("PRAGMA synchronous = FULL");
}

Magasin::~Magasin() = default;

// Takes only the six planned fields from e. Its id is ignored, its gaps are not stored, and the
// file, counters and reason start from the defaults in SCHEMA.
std::int64_t Magasin::ajouter(const Enregistrement& e) {
    std::lock_guard g(verrou_);
    Requete q(*base_,
              "INSERT INTO enregistrements(nom, titre, adresse, debut, fin, etat) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    q.lier(1, std::string_view(e.nom))
        .lier(2, std::string_view(e.titre))
        .lier(3, std::string_view(e.adresse))
        .lier(4, e.debut)
        .lier(5, e.fin)
        .lier(6, std::string_view(e.etat));
    q.executer();
    // last_insert_rowid() belongs to the connection, so it must be read before the lock is
    // released: another thread's insert would change the answer.
    return base_->entier("SELECT last_insert_rowid()");
}

std::vector<Enregistrement> Magasin::tous() {
    std::lock_guard g(verrou_);
    std::vector<Enregistrement> liste;
    // Maps each id to its index in liste, so one pass over the gaps is enough instead of one query
    // per recording. Indexes stay valid while liste grows.
    std::map<std::int64_t, std::size_t> rang;
    {
        Requete q(*base_, (std::string(COLONNES) + " ORDER BY debut, id").c_str());
        while (q.pas()) {
            rang[q.entier(0)] = liste.size();
            liste.push_back(lire(q));
        }
    }
    Requete l(*base_, "SELECT enregistrement, debut, duree FROM lacunes ORDER BY debut");
    while (l.pas()) {
        const auto i = rang.find(l.entier(0));
        // A gap whose recording is not in the list is passed over. As the rows come sorted by
        // start, each recording receives its gaps in time order.
        if (i != rang.end()) liste[i->second].lacunes.push_back({l.entier(1), l.entier(2)});
    }
    return liste;
}

std::optional<Enregistrement> Magasin::un(std::int64_t id) {
    std::lock_guard g(verrou_);
    Requete q(*base_, (std::string(COLONNES) + " WHERE id = ?1").c_str());
    q.lier(1, id);
    if (!q.pas()) return std::nullopt;
    auto e = lire(q);
    Requete l(*base_,
              "SELECT debut, duree FROM lacunes WHERE enregistrement = ?1 ORDER BY debut");
    l.lier(1, id);
    while (l.pas()) e.lacunes.push_back({l.entier(0), l.entier(1)});
    return e;
}

// Replaces the reason along with the state, so an empty raison erases the previous one. Use
// raison() to change the text and leave the state alone.
void Magasin::etat(std::int64_t id, std::string_view etat, std::string_view raison) {
    std::lock_guard g(verrou_);
    Requete q(*base_, "UPDATE enregistrements SET etat = ?2, raison = ?3 WHERE id = ?1");
    q.lier(1, id).lier(2, etat).lier(3, raison);
    q.executer();
}

void Magasin::raison(std::int64_t id, std::string_view raison) {
    std::lock_guard g(verrou_);
    Requete q(*base_, "UPDATE enregistrements SET raison = ?2 WHERE id = ?1");
    q.lier(1, id).lier(2, raison);
    q.executer();
}

void Magasin::fichier(std::int64_t id, std::string_view nom) {
    std::lock_guard g(verrou_);
    Requete q(*base_, "UPDATE enregistrements SET fichier = ?2 WHERE id = ?1");
    q.lier(1, id).lier(2, nom);
    q.executer();
}

// Takes totals, not increments: each call overwrites the previous figures. octets is meant to be a
// length already synced, so the file's synchroniser() has to come before this call.
void Magasin::progression(std::int64_t id, std::int64_t octets, std::int64_t duree_ms,
                          std::int64_t manquants, std::int64_t maj) {
    std::lock_guard g(verrou_);
    Requete q(*base_,
              "UPDATE enregistrements SET octets = ?2, duree_ms = ?3, manquants = ?4, maj = ?5 "
              "WHERE id = ?1");
    q.lier(1, id).lier(2, octets).lier(3, duree_ms).lier(4, manquants).lier(5, maj);
    q.executer();
}

void Magasin::nouvelle_partie(std::int64_t id) {
    std::lock_guard g(verrou_);
    // The addition is done in SQL, so the caller needs no earlier read of the counter.
    Requete q(*base_, "UPDATE enregistrements SET parties = parties + 1 WHERE id = ?1");
    q.lier(1, id);
    q.executer();
}

void Magasin::lacune(std::int64_t id, Lacune l) {
    std::lock_guard g(verrou_);
    Requete q(*base_, "INSERT INTO lacunes(enregistrement, debut, duree) VALUES(?1, ?2, ?3)");
    q.lier(1, id).lier(2, l.debut).lier(3, l.duree);
    q.executer();
}

bool Magasin::supprimer(std::int64_t id) {
    std::lock_guard g(verrou_);
    // The schema has no cascade, so the gaps are deleted by hand, in the same transaction as their
    // recording, so that both go together.
    sqlite::Transaction t(*base_);
    Requete l(*base_, "DELETE FROM lacunes WHERE enregistrement = ?1");
    l.lier(1, id);
    l.executer();
    Requete q(*base_, "DELETE FROM enregistrements WHERE id = ?1");
    q.lier(1, id);
    q.executer();
    // changes() counts the rows of the latest DELETE only, so it must be read right after the one
    // on enregistrements. It gives 0 for an unknown id, whatever the gaps' deletion did.
    const bool fait = base_->entier("SELECT changes()") > 0;
    t.valider();
    return fait;
}

}  // namespace kova::enregistreur
