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

}  // namespace kova
