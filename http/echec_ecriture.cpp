/*
 * Builds the French message of a failed write from its code.
 */
#include "http/echec_ecriture.hpp"

namespace kova {

EchecEcriture::EchecEcriture(std::error_code code)
    : EchecSysteme(code, "Échec de l'écriture vers le navigateur : " + texte_erreur(code)) {}

}  // namespace kova
