// The route "/api/playlist": the channel list and its provenance.
#pragma once

#include "http/reponse.hpp"

namespace kova {

void route_playlist(const Services& services, const Demande& demande, Reponse& reponse);

}  // namespace kova
