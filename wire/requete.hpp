// Reading the head of an HTTP/1.x request: the request line and the header
// fields, up to and including the empty line that ends them.
//
// Pure and incremental, with picohttpparser's contract: the answer is
// "complete" (with the number of bytes the head took), "incomplete" (read
// more and ask again), "blank" (the request line is empty or only blanks: the
// peer has nothing to ask) or "malformed" (with the status code and French
// message of the refusal). Each line is judged as soon as it has arrived, and
// a line that grows past the limit is refused before its end. Bytes are kept
// as they came (Latin-1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/champs.hpp"

namespace kova::wire {

struct Requete {
    std::string methode;
    std::string cible;  // raw bytes of the request target
    int majeure = 1;    // HTTP version
    int mineure = 1;
    Champs champs;
    // Body length announced by Content-Length (0 without one). A request
    // carrying Transfer-Encoding is refused, so this is the whole body.
    std::uint64_t longueur_corps = 0;
};

struct LimitesRequete {
    std::size_t ligne = 65536;  // bytes of any one line, line ending excluded
    std::size_t champs = 100;   // header fields
    // Bytes of the whole head, line endings included; the request line alone
    // is bounded by `ligne` (414), whatever follows by this too (431).
    std::size_t entete = 65536;
};

enum class Etat { complete, incomplete, vide, malformee };

struct LectureRequete {
    Etat etat = Etat::incomplete;
    std::size_t consommes = 0;  // complete: bytes of the head, blank line included
    int code = 0;               // malformed: 400, 414, 431 or 505
    std::string message;        // malformed: French, for the error page
    Requete requete;            // complete only
};

// Reads one head as it arrives, looking at each byte once: a head sent in
// small pieces costs no more than one sent whole.
class LecteurRequete {
  public:
    explicit LecteurRequete(const LimitesRequete& limites = {}) : limites_(limites) {}

    // `octets`: the bytes given last time, unchanged, followed by those
    // received since. Once the answer is anything but "incomplete" the reader
    // is spent; the next head takes a new one.
    LectureRequete lire(std::string_view octets);

  private:
    LimitesRequete limites_;
    std::size_t debut_ligne_ = 0;  // the line not yet ended starts here
    std::size_t cherche_ = 0;      // no line end before this
    bool premiere_ = true;
    std::optional<std::uint64_t> longueur_annoncee_;
    Requete requete_;
};

// One head from the bytes at hand: what a new LecteurRequete answers.
LectureRequete lire_requete(std::string_view octets, const LimitesRequete& limites = {});

}  // namespace kova::wire
