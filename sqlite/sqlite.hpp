// A thin RAII layer over SQLite: a connection, prepared statements whose
// values are always bound (never spliced into the SQL text), and a
// transaction that rolls back unless committed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kova::sqlite {

// A failed SQLite call; code() is SQLite's primary result code.
class EchecSqlite : public std::runtime_error {
  public:
    EchecSqlite(int code, const std::string& message);
    int code() const noexcept { return code_; }
    // The file is not a database, or a damaged one.
    bool corruption() const noexcept;

  private:
    int code_;
};

class Base {
  public:
    // Opens (creating when absent) the database file. Throws EchecSqlite.
    explicit Base(const std::filesystem::path& fichier);
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    ~Base();

    // Runs statements that take no values and return nothing of interest.
    void executer(const char* sql);
    // The first column of the first row of a statement without values.
    std::int64_t entier(const char* sql);
    std::string texte(const char* sql);

    sqlite3* brut() const noexcept { return base_; }

  private:
    sqlite3* base_ = nullptr;
};

class Requete {
  public:
    Requete(Base& base, const char* sql);
    Requete(const Requete&) = delete;
    Requete& operator=(const Requete&) = delete;
    ~Requete();

    // Values, numbered from 1. A nullopt text binds NULL.
    Requete& lier(int n, std::int64_t valeur);
    Requete& lier(int n, std::string_view valeur);
    Requete& lier(int n, const std::optional<std::string>& valeur);
    // The next row: true when there is one, false when done.
    bool pas();
    // Runs to the end, then makes the statement ready for new values.
    void executer();
    void reinitialiser();

    std::int64_t entier(int colonne) const;
    // NULL gives nullopt.
    std::optional<std::string> texte(int colonne) const;

  private:
    Base& base_;
    sqlite3_stmt* requete_ = nullptr;
};

// BEGIN IMMEDIATE at construction; ROLLBACK at destruction unless valider()
// was called.
class Transaction {
  public:
    explicit Transaction(Base& base);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void valider();

  private:
    Base& base_;
    bool finie_ = false;
};

// Opens one of the program's stores in WAL mode, making its tables from
// `schema` (stamped `version`) when the file is new. A file that is not a
// database, a damaged one or one of another version is renamed beside itself
// ("<name>.<date>.ecarte": set aside, never deleted) and a new one is made;
// `ecarte` then receives why, for the caller's log. Throws EchecSqlite only
// when not even a new database can be made.
std::unique_ptr<Base> ouvrir_magasin(const std::filesystem::path& fichier, const char* schema,
                                     int version, std::string& ecarte);

}  // namespace kova::sqlite
