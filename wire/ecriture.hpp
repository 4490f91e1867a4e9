// Writing a response's header block: the status line and header lines, each
// ended by CR LF, encoded as Latin-1.
//
// Text in the program is UTF-8; only the wire is Latin-1. A name or value that
// holds a character above U+00FF, invalid UTF-8, a line break or a NUL cannot
// be written faithfully and raises `EntetesInvalides` instead.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "wire/champs.hpp"

namespace kova::wire {

class EntetesInvalides : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The standard reason phrase of `code`; empty for a code that has none.
std::string_view raison(int code) noexcept;

// UTF-8 → Latin-1; throws EntetesInvalides when a character does not fit.
std::string en_latin1(std::string_view utf8);

// A header block being built, not yet written.
class BlocEntetes {
  public:
    // "HTTP/1.1 <code> <reason>" (reason possibly empty, the space kept).
    void statut(int code);
    // "HTTP/1.1 <code> <phrase>", with a phrase of our own (UTF-8 text that
    // must fit Latin-1), as error pages use.
    void statut(int code, std::string_view phrase);
    // "name: value"; throws EntetesInvalides (and adds nothing) when either
    // cannot be sent as Latin-1 on one line.
    void champ(std::string_view nom, std::string_view valeur);
    // Appends the empty line that ends the block.
    void terminer();

    const std::string& octets() const noexcept { return octets_; }
    bool vide() const noexcept { return octets_.empty(); }
    void effacer() noexcept { octets_.clear(); }

  private:
    std::string octets_;
};

}  // namespace kova::wire
