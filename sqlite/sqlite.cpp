/*
 * Opens SQLite databases, runs statements on them and turns failed calls into EchecSqlite with the
 * primary result code and a French message. A Requete is prepared, bound, stepped, then reset for
 * new values; a Transaction frames writes on the same connection, so both must end before the Base
 * they refer to. ouvrir_magasin builds on these to check a file's version and condition, and
 * starts over with a new file when the check rejects the old one.
 */
#include "sqlite/sqlite.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>

#include "base/systeme.hpp"

namespace kova::sqlite {

namespace {

// SQLite's own messages are English: the cases users meet, in French.
std::string texte_code(sqlite3* base, int code) {
    // The low byte is the primary code: 266, a failed read, gives 266 & 0xff = 10, SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_NOTADB:
            return "le fichier n'est pas une base SQLite";
        case SQLITE_CORRUPT:
            return "base endommagée";
        case SQLITE_FULL:
            return "disque plein";
        case SQLITE_IOERR:
            return "erreur d'entrée-sortie";
        case SQLITE_CANTOPEN:
            return "fichier impossible à ouvrir";
        case SQLITE_READONLY:
            return "base en lecture seule";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "base occupée";
        case SQLITE_NOMEM:
            return "mémoire insuffisante";
        case SQLITE_PERM:
            return "accès refusé";
        default:
            return "erreur SQLite " + std::to_string(code & 0xff) + " (" +
                   (base ? sqlite3_errmsg(base) : sqlite3_errstr(code)) + ")";
    }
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

[[noreturn]] void echouer(sqlite3* base, int code, std::string_view contexte) {
    throw EchecSqlite(code & 0xff, std::string(contexte) + " : " + texte_code(base, code));
}

}  // namespace

EchecSqlite::EchecSqlite(int code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

bool EchecSqlite::corruption() const noexcept {
    return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB;
}

Base::Base(const std::filesystem::path& fichier) {
    const auto chemin = texte_utf8(fichier);
    // NOMUTEX leaves out SQLite's lock on the connection: two threads must not use one Base at the
    // same time.
    const int code =
        sqlite3_open_v2(chemin.c_str(), &base_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it must be closed
        // here because the destructor does not run after a throwing constructor. The message is
        // read first, since it belongs to that connection.
        const std::string message = texte_code(base_, code);
        sqlite3_close(base_);
        base_ = nullptr;
        throw EchecSqlite(code & 0xff, "ouverture : " + message);
    }
    sqlite3_extended_result_codes(base_, 0);
    // Readers and the one writer meet in WAL mode; a writer's commit may
    // still need a moment.
    sqlite3_busy_timeout(base_, 5000);
}

Base::~Base() {
    sqlite3_close_v2(base_);
}

void Base::executer(const char* sql) {
    char* erreur = nullptr;
    // sqlite3_exec accepts several statements in one text, which lets a whole schema go through a
    // single call.
    const int code = sqlite3_exec(base_, sql, nullptr, nullptr, &erreur);
    if (code != SQLITE_OK) {
        sqlite3_free(erreur);
        throw EchecSqlite(code & 0xff, texte_code(base_, code));
    }
}

std::int64_t Base::entier(const char* sql) {
    Requete r(*this, sql);
    // No row and a NULL both read as 0.
    return r.pas() ? r.entier(0) : 0;
}

std::string Base::texte(const char* sql) {
    Requete r(*this, sql);
    return r.pas() ? r.texte(0).value_or("") : "";
}

Requete::Requete(Base& base, const char* sql) : base_(base) {
    const int code =
        sqlite3_prepare_v3(base.brut(), sql, -1, SQLITE_PREPARE_PERSISTENT, &requete_, nullptr);
    if (code != SQLITE_OK) echouer(base.brut(), code, "préparation");
}

Requete::~Requete() {
    sqlite3_finalize(requete_);
}

Requete& Requete::lier(int n, std::int64_t valeur) {
    const int code = sqlite3_bind_int64(requete_, n, valeur);
    if (code != SQLITE_OK) echouer(base_.brut(), code, "valeur");
    return *this;
}

Requete& Requete::lier(int n, std::string_view valeur) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before the
    // statement runs.
    const int code = sqlite3_bind_text64(requete_, n, valeur.data(), valeur.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK) echouer(base_.brut(), code, "valeur");
    return *this;
}

Requete& Requete::lier(int n, const std::optional<std::string>& valeur) {
    if (valeur) return lier(n, std::string_view(*valeur));
    const int code = sqlite3_bind_null(requete_, n);
    if (code != SQLITE_OK) echouer(base_.brut(), code, "valeur");
    return *this;
}

bool Requete::pas() {
    const int code = sqlite3_step(requete_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // Ends the failed run so that the statement can be stepped afresh; its values stay bound.
    sqlite3_reset(requete_);
    echouer(base_.brut(), code, "exécution");
}

void Requete::executer() {
    while (pas()) {
    }
    reinitialiser();
}

void Requete::reinitialiser() {
    // sqlite3_reset keeps the bound values, hence the second call: a parameter not bound again is
    // NULL, not the last run's value.
    sqlite3_reset(requete_);
    sqlite3_clear_bindings(requete_);
}

std::int64_t Requete::entier(int colonne) const {
    return sqlite3_column_int64(requete_, colonne);
}

std::optional<std::string> Requete::texte(int colonne) const {
    // Text first, length second: the first call may convert the value to UTF-8, and the length
    // must be that of the result. Zero bytes inside the text are kept.
    const auto* t = sqlite3_column_text(requete_, colonne);
    if (!t) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(t),
                       std::size_t(sqlite3_column_bytes(requete_, colonne)));
}

Transaction::Transaction(Base& base) : base_(base) {
    // Takes the write lock now, waiting for up to the 5 s busy timeout, so that contention shows
    // here and not at a write in the middle.
    base_.executer("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (finie_) return;
    // A failed statement may have rolled back already; nothing to report.
    sqlite3_exec(base_.brut(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::valider() {
    base_.executer("COMMIT");
    // Set once COMMIT has succeeded: if it throws, the destructor still rolls back.
    finie_ = true;
}

std::unique_ptr<Base> ouvrir_magasin(const std::filesystem::path& fichier, const char* schema,
                                     int version, std::string& ecarte) {
    std::unique_ptr<Base> ouverte;
    // Why the file must be set aside, or "" when it is usable.
    auto ouvrir = [&]() -> std::string {
        try {
            auto b = std::make_unique<Base>(fichier);
            // The first read of the file: opening alone does not look at its contents, so a file
            // that is not a database is found out here.
            const auto v = b->entier("PRAGMA user_version");
            const auto tables = b->entier("SELECT count(*) FROM sqlite_master");
            // Usable means the right stamp, or no stamp and no tables. With `version` 3, a new
            // file (stamp 0, no tables) passes, one stamped 2 is refused, and so is one with
            // tables but stamp 0.
            if (v != version && (v != 0 || tables != 0))
                return "version " + std::to_string(v) + " au lieu de " + std::to_string(version);
            if (b->texte("PRAGMA journal_mode = WAL") != "wal") return "journal WAL impossible";
            if (tables == 0) {
                // Tables and stamp are committed together, so an interrupted creation leaves a
                // file without tables, which the next opening fills.
                Transaction t(*b);
                b->executer(schema);
                b->executer(("PRAGMA user_version = " + std::to_string(version)).c_str());
                t.valider();
            } else if (const auto verification = b->texte("PRAGMA quick_check(1)");
                       verification != "ok") {
                return "base endommagée (" + verification + ")";
            }
            b->executer("PRAGMA synchronous = NORMAL");
            ouverte = std::move(b);
            return "";
        } catch (const EchecSqlite& e) {
            // A full disk or a busy base says nothing against the file: the error goes to the
            // caller and the file stays in place.
            if (!e.corruption()) throw;
            return e.what();
        }
    };
    ecarte = ouvrir();
    if (ecarte.empty()) return ouverte;
    auto a_cote = fichier;
    a_cote += "." + horodatage_fichier() + ".ecarte";
    std::error_code ec;
    std::filesystem::rename(fichier, a_cote, ec);
    // SQLite finds these two by the database's name; left there, they would be taken for the new
    // file's own.
    for (const char* suffixe : {"-wal", "-shm"}) {
        auto annexe = fichier;
        annexe += suffixe;
        std::filesystem::remove(annexe, ec);
    }
    ecarte += " ; mise de côté sous " + texte_utf8(a_cote.filename());
    if (const auto encore = ouvrir(); !encore.empty()) throw EchecSqlite(SQLITE_CORRUPT, encore);
    return ouverte;
}

}  // namespace kova::sqlite
