#include "http/route_playlist.hpp"

#include "channels/playlist.hpp"
#include "http/services.hpp"
#include "text/pourcent.hpp"

namespace kova {

void route_playlist(const Services& services, const Demande&, Reponse& r) {
    Playlist reponse;
    try {
        if (!services.chaines) throw PlaylistIndisponible();
        reponse = services.chaines->playlist();
    } catch (const PlaylistIndisponible& e) {
        // Said plainly, so that the player can tell the user.
        r._envoyer(503, e.what(), "text/plain; charset=utf-8");
        return;
    }
    // Header values are Latin-1: the provenance goes as percent-encoded UTF-8.
    r._envoyer(200, reponse.liste, "application/vnd.apple.mpegurl",
               {{"X-Provenance", encoder_pourcent_chemin(reponse.provenance)}});
}

}  // namespace kova
