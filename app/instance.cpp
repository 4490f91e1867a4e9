#include "app/instance.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "base/constantes.hpp"
#include "base/plateforme.hpp"
#include "upstream/amont.hpp"
#include "wire/reponse.hpp"

namespace kova {

bool deja_lance(int port, std::chrono::milliseconds delai) noexcept {
    try {
        auto reponse = ouvrir("http://127.0.0.1:" + std::to_string(port) + std::string(SIGNATURE),
                              false, delai);
        if (reponse.statut() < 200 || reponse.statut() > 299) return false;
        // An announced length other than NOM's is another body, or one cut
        // short, which lire() would not tell from a whole NOM.
        wire::TeteReponse tete;
        tete.statut = reponse.statut();
        for (const char* nom : {"Transfer-Encoding", "Content-Length"})
            if (auto valeur = reponse.entete(nom))
                tete.champs.push_back({nom, std::string(*valeur)});
        if (const auto cadrage = wire::cadrage(tete);
            cadrage.genre == wire::Cadrage::Genre::longueur && cadrage.longueur != NOM.size())
            return false;
        // Never more than one byte past NOM: a peer that sends without end
        // must not hold us nor fill our memory. NOM is plain ASCII: a body
        // with invalid UTF-8 could only decode to something holding U+FFFD,
        // so comparing the bytes is the same test.
        return reponse.lire(NOM.size() + 1) == NOM;
    } catch (...) {
        return false;
    }
}

bool port_libre(int port) noexcept {
    namespace ip = boost::asio::ip;
    try {
        boost::asio::io_context contexte;
        ip::tcp::acceptor essai(contexte);
        essai.open(ip::tcp::v4());
        plateforme::fermer_a_l_execution(essai.native_handle());
        if (plateforme::reutiliser_adresse())
            essai.set_option(ip::tcp::acceptor::reuse_address(true));
        boost::system::error_code erreur;
        essai.bind({ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)}, erreur);
        return !erreur;
    } catch (...) {
        return false;
    }
}

}  // namespace kova
