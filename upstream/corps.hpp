// Reading an upstream body up to a limit, against the length its framing
// gives: the one rule of the relay, the channel list and the guide, each of
// which words the failures in its own terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "upstream/amont.hpp"

namespace kova {

// The body passes the reader's limit, by its framed length or by the bytes
// that came; the rest is left unread.
class CorpsTropVolumineux : public std::runtime_error {
  public:
    explicit CorpsTropVolumineux(std::uint64_t plafond);
    std::uint64_t plafond() const noexcept { return plafond_; }

  private:
    std::uint64_t plafond_;
};

// The body ended before its framed length: never take half a file.
class CorpsInterrompu : public std::runtime_error {
  public:
    CorpsInterrompu(std::uint64_t recus, std::uint64_t annoncee);
    std::uint64_t recus() const noexcept { return recus_; }
    std::uint64_t annoncee() const noexcept { return annoncee_; }

  private:
    std::uint64_t recus_, annoncee_;
};

class LecteurCorps {
  public:
    // Throws CorpsTropVolumineux at once when the framed length passes
    // `plafond`. `deja_lus`: bytes of the body the caller read before.
    LecteurCorps(ReponseAmont& reponse, std::uint64_t plafond, std::uint64_t deja_lus = 0);

    // The next bytes of the body into `dest` (room for n): as many as came,
    // up to n; 0 at its end. Throws CorpsTropVolumineux once more than
    // `plafond` bytes came, CorpsInterrompu when it ends short, and the
    // upstream client's own failures.
    std::size_t lire(char* dest, std::size_t n);
    // Every byte still to come, under the same rules.
    std::string lire_tout();

    std::uint64_t recus() const noexcept { return recus_; }
    std::optional<std::uint64_t> annoncee() const noexcept { return annoncee_; }

  private:
    ReponseAmont& reponse_;
    std::uint64_t plafond_;
    std::optional<std::uint64_t> annoncee_;
    std::uint64_t recus_ = 0;
};

}  // namespace kova
