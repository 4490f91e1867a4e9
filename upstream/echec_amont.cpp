/*
 * Fills in a fetch failure, from a described cause or from an error status.
 */
#include "upstream/echec_amont.hpp"

#include <utility>

namespace kova {

EchecAmont::EchecAmont(Genre genre, const std::string& description, CauseEchec cause)
    : std::runtime_error(description), genre_(genre), cause_(cause) {}

// The base is built first, so the message reads raison before it is moved away.
EchecAmont::EchecAmont(int code, std::string raison, wire::Champs entetes)
    : std::runtime_error("Le serveur a répondu " + std::to_string(code) +
                         (raison.empty() ? std::string() : " " + raison)),
      genre_(Genre::statut_erreur),
      code_(code),
      raison_(std::move(raison)),
      entetes_(std::move(entetes)) {}

}  // namespace kova
