#include "http/route_playlist.hpp"

#include "channels/playlist.hpp"
#include "http/gestionnaire.hpp"
#include "text/pourcent.hpp"

namespace kova {

void route_playlist(Gestionnaire& g) {
    Playlist reponse;
    try {
        reponse = playlist();
    } catch (const PlaylistIndisponible& e) {
        // Said plainly, so that the player can tell the user.
        g._envoyer(503, e.what(), "text/plain; charset=utf-8");
        return;
    }
    // Header values are Latin-1: the provenance goes as percent-encoded UTF-8.
    g._envoyer(200, reponse.liste, "application/vnd.apple.mpegurl",
               {{"X-Provenance", encoder_pourcent_chemin(reponse.provenance)}});
}

}  // namespace kova
