/*
 * Stores the last verdict of each stream address in SQLite and reads it back by address or by
 * revision. The counter in memory starts from the table's highest revision; ecrire stamps its row
 * with the next number, and depuis returns the rows above a given one. One mutex covers both the
 * connection and the counter, so numbering and writing a row happen as a single step.
 */
#include "channels/resultats.hpp"

#include "base/journal.hpp"
#include "sqlite/sqlite.hpp"

namespace kova::verification {

using sqlite::Requete;

namespace {

constexpr const char* SCHEMA = R"(
CREATE TABLE resultats(
    id INTEGER PRIMARY KEY,
    url TEXT NOT NULL UNIQUE,
    etat TEXT NOT NULL,
    raison TEXT,
    detail TEXT,
    resolution TEXT,
    quand INTEGER NOT NULL,
    revision INTEGER NOT NULL);
CREATE INDEX resultats_revision ON resultats(revision);
CREATE INDEX resultats_quand ON resultats(quand);
)";

// lire reads these by position (url is 0, revision is 6), so a change of order here must be made
// there too.
constexpr const char* COLONNES = "url, etat, raison, detail, resolution, quand, revision";

// Empty texts are stored as NULL; lire turns NULL back into "", so a verdict comes back as it was
// given.
std::optional<std::string> sauf_vide(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional(s);
}

Resultat lire(const Requete& r) {
    return {r.texte(0).value_or(""),
            {r.texte(1).value_or(""), r.texte(2).value_or(""), r.texte(3).value_or(""),
             r.texte(4).value_or("")},
            r.entier(5),
            r.entier(6)};
}

}  // namespace

Resultats::Resultats(const std::filesystem::path& fichier) {
    std::string ecarte;
    base_ = sqlite::ouvrir_magasin(fichier, SCHEMA, VERSION_RESULTATS, ecarte);
    if (!ecarte.empty())
        journal::warning("vérification des chaînes : base %s remplacée par une neuve (%s)",
                         fichier.filename(), ecarte);
    // An empty table gives 0, and the first write then takes revision 1.
    revision_ = base_->entier("SELECT coalesce(max(revision), 0) FROM resultats");
}

// Defined here because the header only declares sqlite::Base, and unique_ptr needs the complete
// type to destroy it.
Resultats::~Resultats() = default;

std::int64_t Resultats::ecrire(const std::string& url, const Verdict& v, std::int64_t quand) {
    std::lock_guard g(m_);
    // A known address keeps its row but moves to the new revision: written at 3 and again at 8,
    // depuis shows it once, at 8.
    Requete r(*base_,
              "INSERT INTO resultats(url, etat, raison, detail, resolution, quand, revision) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(url) DO UPDATE SET "
              "etat = excluded.etat, raison = excluded.raison, detail = excluded.detail, "
              "resolution = excluded.resolution, quand = excluded.quand, "
              "revision = excluded.revision");
    r.lier(1, std::string_view(url))
        .lier(2, std::string_view(v.etat))
        .lier(3, sauf_vide(v.raison))
        .lier(4, sauf_vide(v.detail))
        .lier(5, sauf_vide(v.resolution))
        .lier(6, quand)
        .lier(7, revision_ + 1);
    r.executer();
    // Advanced only once the row is written: if executer throws, the number remains for the next
    // write.
    return ++revision_;
}

std::unordered_map<std::string, Resultat> Resultats::chercher(
    const std::vector<std::string>& urls) {
    std::lock_guard g(m_);
    std::unordered_map<std::string, Resultat> trouves;
    // One prepared statement serves all the addresses, reset after each before the next is bound.
    // An address given twice yields one entry.
    Requete r(*base_,
              (std::string("SELECT ") + COLONNES + " FROM resultats WHERE url = ?1").c_str());
    for (const auto& url : urls) {
        r.lier(1, std::string_view(url));
        if (r.pas()) trouves.emplace(url, lire(r));
        r.reinitialiser();
    }
    return trouves;
}

std::vector<Resultat> Resultats::depuis(std::int64_t revision, std::size_t limite) {
    std::lock_guard g(m_);
    std::vector<Resultat> lignes;
    Requete r(*base_, (std::string("SELECT ") + COLONNES +
                       " FROM resultats WHERE revision > ?1 ORDER BY revision LIMIT ?2")
                          .c_str());
    // A reader pages on by passing the revision of the last row it received.
    r.lier(1, revision).lier(2, std::int64_t(limite));
    while (r.pas()) lignes.push_back(lire(r));
    return lignes;
}

void Resultats::elaguer(std::int64_t avant) {
    std::lock_guard g(m_);
    // Strict: a row dated exactly `avant` stays. The counter is not lowered.
    Requete r(*base_, "DELETE FROM resultats WHERE quand < ?1");
    r.lier(1, avant);
    r.executer();
}

std::int64_t Resultats::revision() {
    std::lock_guard g(m_);
    return revision_;
}

}  // namespace kova::verification
