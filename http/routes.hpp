// The route table: method and path to the route that answers. Each route
// lives in a file of its own and answers through the reply interface
// (reponse.hpp).
#pragma once

#include "http/reponse.hpp"

namespace kova {

// Dispatches on the method and the path part of the target as sent (not
// decoded), compared exactly; a GET or HEAD that no path names is a static
// file, anything else is refused (501).
void router(const Services& services, const Demande& demande, Reponse& reponse);

// The longest request body the route of `methode` and `chemin` (as router
// reads them) takes: CORPS_REQUETE_MAX, or more for the few that need it.
std::size_t corps_max(std::string_view methode, std::string_view chemin) noexcept;

}  // namespace kova
