// Where channel checks are kept: one SQLite database in the data folder, one
// row per stream address with its last verdict and when it was reached. Each
// write takes the next revision number, so that a reader asks for what
// changed since the last revision it saw.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "channels/sonde.hpp"

namespace kova::sqlite {
class Base;
}

namespace kova::verification {

inline constexpr int VERSION_RESULTATS = 1;

struct Resultat {
    std::string url;
    Verdict verdict;
    std::int64_t quand = 0;  // seconds since 1970
    std::int64_t revision = 0;
};

class Resultats {
  public:
    // Opens the database, making it when absent; a damaged one or one of
    // another version is set aside (logged) and a new one made. Throws
    // sqlite::EchecSqlite when none can be had.
    explicit Resultats(const std::filesystem::path& fichier);
    ~Resultats();
    Resultats(const Resultats&) = delete;
    Resultats& operator=(const Resultats&) = delete;

    // Replaces the verdict of `url`; returns the revision it took.
    std::int64_t ecrire(const std::string& url, const Verdict& verdict, std::int64_t quand);
    // The stored verdicts of these addresses, for those that have one.
    std::unordered_map<std::string, Resultat> chercher(const std::vector<std::string>& urls);
    // What changed after `revision`, oldest first, at most `limite` rows.
    std::vector<Resultat> depuis(std::int64_t revision, std::size_t limite);
    // Drops the verdicts reached before `avant`.
    void elaguer(std::int64_t avant);
    // The last revision written.
    std::int64_t revision();

  private:
    std::mutex m_;
    std::unique_ptr<sqlite::Base> base_;
    std::int64_t revision_ = 0;
};

}  // namespace kova::verification
