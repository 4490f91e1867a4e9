// Reading the head of an HTTP/1.x answer, and the framing of its body.
//
// Same contract as picohttpparser: bytes in, and the answer is complete (with
// the number of bytes the head took), incomplete (call again with more bytes,
// from the start), or malformed (with a French description). The reader is
// lenient where servers in the field are sloppy (HTTP/0.9 status lines, bare
// LF line endings, a missing reason phrase, an invalid Content-Length) and
// strict on sizes, so that a hostile server cannot make us buffer forever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/champs.hpp"

namespace kova::wire {

// Longest status or header line, its line ending included.
inline constexpr std::size_t LIGNE_MAX = 65536;
// Most header lines in one head (the empty line that ends it not counted).
inline constexpr std::size_t CHAMPS_MAX = 99;

struct TeteReponse {
    std::string version;  // "HTTP/1.1", "HTTP/1.0", "HTTP/0.9"…
    int statut = 0;       // 100 to 999
    std::string raison;   // may be empty
    Champs champs;        // in the order received, bytes as received
};

struct LectureReponse {
    enum class Etat { complet, incomplet, malforme };
    Etat etat = Etat::incomplet;
    std::size_t consommes = 0;  // bytes of the head (complet only)
    TeteReponse tete;           // complet only
    std::string erreur;         // malforme only
};

// Reads one answer head (status line, header lines, empty line) at the start
// of `octets`. An interim 100 answer is returned like any other: skipping it
// is the caller's business.
LectureReponse lire_tete_reponse(std::string_view octets);

// How the body that follows a head is delimited.
struct Cadrage {
    enum class Genre { vide, longueur, morceaux, jusqu_a_fermeture };
    Genre genre = Genre::vide;
    std::uint64_t longueur = 0;  // Genre::longueur only
};

// Chunked when Transfer-Encoding is "chunked" (any case); else a valid
// Content-Length (digits only, surrounding blanks allowed); else until the
// server closes. 204, 304 and every 1xx have no body.
Cadrage cadrage(const TeteReponse& tete);

}  // namespace kova::wire
