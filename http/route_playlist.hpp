// The route "/api/playlist": the channel list and its provenance.
#pragma once

namespace kova {

class Gestionnaire;

void route_playlist(Gestionnaire& g);

}  // namespace kova
