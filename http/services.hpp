// What the routes share: built once at start-up (app/), handed by the server
// to each connection and by the connection to each route. Tests build their
// own. Every member is either fixed from then on or safe to use from every
// connection's thread at once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "http/delais.hpp"
#include "http/places.hpp"
#include "http/relais.hpp"

namespace kova {

class ListeChaines;
namespace guide {
class Guide;
}
namespace verification {
class Verificateur;
}
namespace enregistreur {
class Enregistreur;
}

struct Services {
    // The folder static files come from, asked once per connection (when
    // its thread starts), so that a folder moved meanwhile is found again.
    std::function<std::filesystem::path()> dossier_www{};
    // The channel list; without it "/api/playlist" answers 503.
    std::shared_ptr<ListeChaines> chaines{};
    // The programme guide; without it "/api/guide" answers 503.
    std::shared_ptr<guide::Guide> guide{};
    // The channel checks; without them "/api/verification/…" answer 503.
    std::shared_ptr<verification::Verificateur> verification{};
    // The recorder; without it the recordings' routes answer 503.
    std::shared_ptr<enregistreur::Enregistreur> enregistreur{};
    ReglagesRelais relais{};
    Delais delais{};  // of every browser connection
    // Connections served at once (see places.hpp).
    std::size_t connexions_max = CONNEXIONS_MAX;
};

}  // namespace kova
