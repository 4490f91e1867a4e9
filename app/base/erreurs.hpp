// French wording of the system errors that users actually meet.
#pragma once

#include <string>
#include <system_error>

namespace kova {

// "connexion refusée", "délai dépassé", … ; the system's own message for the
// rare codes that have no wording here.
std::string texte_erreur(const std::error_code& code);

}  // namespace kova
