// The route "/api/playlist": the channel list, its provenance in
// "X-Provenance" (percent-encoded UTF-8, since header values are Latin-1).
#include "channels/playlist.hpp"
#include "http/gestionnaire.hpp"
#include "http/hls/adresse.hpp"

namespace kova {

void Gestionnaire::route_playlist() {
    Playlist reponse;
    try {
        reponse = playlist();
    } catch (const PlaylistIndisponible& e) {
        // Said plainly, so that the player can tell the user.
        _envoyer(503, e.what(), "text/plain; charset=utf-8");
        return;
    }
    std::string provenance;
    encoder_pourcent(reponse.provenance, provenance);
    _envoyer(200, reponse.liste, "application/vnd.apple.mpegurl",
             {{"X-Provenance", std::move(provenance)}});
}

}  // namespace kova
