// Decoding of a chunked body ("Transfer-Encoding: chunked").
//
// Incremental and pure: hand it the bytes received so far; it takes what it
// can use, appends the payload to the output, and leaves an unfinished size
// or trailer line unconsumed, to be offered again with more bytes behind it.
// Chunk extensions are ignored and trailer lines dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace kova::wire {

class DecodeurMorceaux {
  public:
    enum class Etat { encore, fini, malforme };
    struct Pas {
        Etat etat;
        std::size_t consommes;  // bytes of the input used
    };

    // Decodes from the start of `entree`, appending at most `max` payload bytes
    // to `sortie`. `fini` once the empty line after the trailers is consumed.
    Pas decoder(std::string_view entree, std::string& sortie,
                std::size_t max = std::numeric_limits<std::size_t>::max());

    // Whether the stream may stop here: after the last (zero) chunk, the
    // trailer section may be cut off by the server closing.
    bool fin_acceptable() const noexcept {
        return phase_ == Phase::remorque || phase_ == Phase::fini;
    }
    bool fini() const noexcept { return phase_ == Phase::fini; }
    // French description of the fault, once `malforme`.
    const std::string& erreur() const noexcept { return erreur_; }

  private:
    enum class Phase { taille, donnees, fin_donnees, remorque, fini, malforme };
    Pas echec(std::string erreur, std::size_t consommes);

    Phase phase_ = Phase::taille;
    std::uint64_t reste_ = 0;
    std::string erreur_;
};

}  // namespace kova::wire
