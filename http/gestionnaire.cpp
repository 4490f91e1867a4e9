#include "http/gestionnaire.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <fstream>
#include <system_error>

#include "base/erreurs.hpp"
#include "base/journal.hpp"
#include "base/systeme.hpp"
#include "http/attente.hpp"
#include "http/dates.hpp"
#include "http/echec_ecriture.hpp"
#include "http/garde.hpp"
#include "http/page_dossier.hpp"
#include "http/routes.hpp"
#include "text/adresse.hpp"
#include "upstream/echec_amont.hpp"
#include "wire/requete.hpp"

namespace kova {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view VALEUR_SERVER = "KOVA-IPTV";
constexpr std::size_t TAILLE_LECTURE = 16384;

std::string_view explication(int code) {
    switch (code) {
        case 400:
            return "La requête est mal formée ou n'est pas acceptée.";
        case 403:
            return "L'accès à cette adresse est refusé.";
        case 404:
            return "Rien ne correspond à l'adresse demandée.";
        case 414:
            return "La ligne de requête dépasse la longueur acceptée.";
        case 431:
            return "Les en-têtes de la requête dépassent la taille acceptée.";
        case 501:
            return "Le serveur ne sait pas traiter cette méthode.";
        case 505:
            return "Seules les versions 1.0 et 1.1 de HTTP sont acceptées.";
        default:
            return "La requête n'a pas pu aboutir.";
    }
}

// A peer that went away while we waited for its next request.
bool fin_de_connexion(const boost::system::error_code& ec) {
    return ec == boost::asio::error::eof || cause_de(ec) == CauseEchec::rupture;
}

}  // namespace

Gestionnaire::Gestionnaire(Socket socket, std::shared_ptr<const Services> services,
                           fs::path dossier_www)
    : socket_(std::move(socket)),
      services_(std::move(services)),
      dossier_www_(std::move(dossier_www)),
      delais_(services_->delais),
      ouverture_(std::chrono::steady_clock::now()) {
    boost::system::error_code ec;
    const auto pair = socket_.remote_endpoint(ec);
    client_ = ec ? "?" : pair.address().to_string() + ":" + std::to_string(pair.port());
}

void Gestionnaire::servir() noexcept {
    // A time-out ends a request quietly; any other failure goes to the log,
    // once the connection is closed.
    std::exception_ptr rapport;
    bool inconnu = false;
    auto echec = [&](CauseEchec cause) {
        bloc_.effacer();  // nothing more goes out
        if (cause != CauseEchec::delai) rapport = std::current_exception();
    };
    try {
        while (traiter_une_requete() == Suite::continuer) {
        }
    } catch (const EchecAmont& e) {
        echec(e.cause());
    } catch (const std::system_error& e) {
        echec(cause_de(e.code()));
    } catch (const std::exception&) {
        echec(CauseEchec::autre);
    } catch (...) {
        bloc_.effacer();
        inconnu = true;
    }
    if (place_) place_->liberer();  // nobody may cut the socket any more
    boost::system::error_code ec;
    socket_.shutdown(Socket::shutdown_send, ec);
    socket_.close(ec);
    if (inconnu)
        journal::error("Échec pendant le traitement d'une requête de %s : échec d'un type inconnu",
                       client_);
    if (rapport) {
        try {
            std::rethrow_exception(rapport);
        } catch (const std::exception& e) {
            journal::error_echec(e, "Échec pendant le traitement d'une requête de %s", client_);
        } catch (...) {
        }
    }
}

bool Gestionnaire::lire_plus() {
    char morceau[TAILLE_LECTURE];
    boost::system::error_code ec;
    const auto n = socket_.read_some(boost::asio::buffer(morceau), ec);
    if (fin_de_connexion(ec)) return false;
    if (ec) throw EchecSysteme(ec, "Échec de la lecture de la requête : " + texte_erreur(ec));
    tampon_.append(morceau, n);
    return true;
}

bool Gestionnaire::attendre(std::chrono::steady_clock::time_point echeance) {
    const auto reste = echeance - std::chrono::steady_clock::now();
    if (reste <= reste.zero()) return false;
    return plateforme::attendre_lecture(socket_.native_handle(),
                                        std::chrono::ceil<std::chrono::milliseconds>(reste));
}

Gestionnaire::Suite Gestionnaire::traiter_une_requete() {
    fermer_ = true;
    methode_.clear();
    cible_.clear();
    champs_.clear();

    // Bytes already looked at are not parsed again after each read.
    wire::LecteurRequete lecteur;
    wire::LectureRequete lecture;
    // The first head has its limit from the connection's opening; a later one
    // from its first byte, after a longer wait between requests.
    const auto maintenant = std::chrono::steady_clock::now();
    auto echeance = premiere_requete_ ? ouverture_ + delais_.entete
                    : tampon_.empty() ? maintenant + delais_.entre_requetes
                                      : maintenant + delais_.entete;
    premiere_requete_ = false;
    while (true) {
        lecture = lecteur.lire(tampon_);
        if (lecture.etat != wire::Etat::incomplete) break;
        const bool rien = tampon_.empty();
        // Idle while nothing of a request came: at the limit of connections,
        // a new one may take this one's place.
        if (rien && place_) place_->oisive(true);
        // Past the limit the connection ends quietly, like a browser's own
        // idle close: no answer, no report.
        if (!attendre(echeance)) return Suite::terminer;
        if (!lire_plus()) return Suite::terminer;
        if (rien && place_) place_->oisive(false);
        if (rien && !tampon_.empty())
            echeance = std::min(echeance, std::chrono::steady_clock::now() + delais_.entete);
    }
    if (lecture.etat == wire::Etat::vide) return Suite::terminer;
    if (lecture.etat == wire::Etat::malformee) {
        page_erreur(lecture.code, lecture.message);
        return Suite::terminer;
    }

    auto& r = lecture.requete;
    tampon_.erase(0, lecture.consommes);
    // A large head leaves no large buffer behind for the connection's life.
    if (tampon_.capacity() > 4 * TAILLE_LECTURE) tampon_.shrink_to_fit();
    methode_ = std::move(r.methode);
    cible_ = std::move(r.cible);
    champs_ = std::move(r.champs);
    if (cible_.starts_with("//")) cible_.erase(0, cible_.find_first_not_of('/') - 1);
    if (cible_.find_first_not_of('/') == std::string::npos) cible_ = "/";

    fermer_ = r.majeure < 1 || (r.majeure == 1 && r.mineure < 1);
    if (auto refus = garder(r.majeure, r.mineure, champs_, decouper_cible(cible_).chemin, methode_,
                            port_local())) {
        page_erreur(refus->code, refus->message, refus->explication);
        return Suite::terminer;  // the body, if any, is never read
    }
    // The body is read before the route, so that it can never be taken for
    // the next request: kept up to what the route takes, else dropped.
    if (!lire_corps(r.longueur_corps, corps_max(methode_, decouper_cible(cible_).chemin)))
        return Suite::terminer;
    if (auto connexion = wire::chercher(champs_, "Connection")) {
        if (egal_sans_casse(*connexion, "close"))
            fermer_ = true;
        else if (egal_sans_casse(*connexion, "keep-alive"))
            fermer_ = false;
    }

    router(*services_,
           Demande{methode_, cible_, champs_, dossier_www_,
                   corps_trop_gros_ ? std::nullopt : std::optional<std::string_view>(corps_)},
           *this);
    return fermer_ ? Suite::terminer : Suite::continuer;
}

bool Gestionnaire::lire_corps(std::uint64_t longueur, std::size_t max) {
    corps_.clear();
    // A large body leaves no large buffer behind for the connection's life.
    if (corps_.capacity() > 4 * TAILLE_LECTURE) corps_.shrink_to_fit();
    const bool garder = longueur <= max;
    const auto deja = std::min<std::uint64_t>(longueur, tampon_.size());
    if (garder) corps_.assign(tampon_, 0, std::size_t(deja));
    tampon_.erase(0, std::size_t(deja));
    longueur -= deja;
    char morceau[TAILLE_LECTURE];
    // One limit for the whole body: one announced and never sent, or sent a
    // byte at a time, would otherwise hold the connection forever.
    const auto echeance = std::chrono::steady_clock::now() + delais_.entete;
    while (longueur > 0) {
        if (!attendre(echeance)) return false;
        boost::system::error_code ec;
        const auto n = socket_.read_some(
            boost::asio::buffer(morceau,
                                std::size_t(std::min<std::uint64_t>(longueur, sizeof morceau))),
            ec);
        if (fin_de_connexion(ec)) return false;
        if (ec)
            throw EchecSysteme(ec,
                               "Échec de la lecture du corps de la requête : " + texte_erreur(ec));
        if (garder) corps_.append(morceau, n);
        longueur -= n;
    }
    corps_trop_gros_ = !garder;
    return true;
}

void Gestionnaire::_envoyer(int code, std::string_view corps, std::string_view type_contenu,
                            const wire::Champs& extra) {
    commencer_reponse(code);
    ajouter_entete("Content-Type", type_contenu);
    ajouter_entete("Content-Length", std::to_string(corps.size()));
    for (const auto& champ : extra) ajouter_entete(champ.nom, champ.valeur);
    terminer_entetes();
    if (methode_ != "HEAD") ecrire_corps(corps);
}

void Gestionnaire::commencer_reponse(int code) {
    bloc_.effacer();
    bloc_.statut(code);
    ajouter_entete("Server", VALEUR_SERVER);
    ajouter_entete("Date", date_http(std::chrono::system_clock::now()));
}

void Gestionnaire::commencer_reponse(int code, std::string_view phrase) {
    bloc_.effacer();
    bloc_.statut(code, phrase);
    ajouter_entete("Server", VALEUR_SERVER);
    ajouter_entete("Date", date_http(std::chrono::system_clock::now()));
}

void Gestionnaire::ajouter_entete(std::string_view nom, std::string_view valeur) {
    bloc_.champ(nom, valeur);
    if (egal_sans_casse(nom, "Connection")) {
        if (egal_sans_casse(valeur, "close"))
            fermer_ = true;
        else if (egal_sans_casse(valeur, "keep-alive"))
            fermer_ = false;
    }
}

void Gestionnaire::terminer_entetes() {
    bloc_.champ("Cache-Control", "no-store");
    bloc_.terminer();
    // Taken out of the handler first: if the write fails, nothing of this
    // block is left pending.
    const std::string bloc = bloc_.octets();
    bloc_.effacer();
    ecrire(bloc);
}

void Gestionnaire::ecrire_corps(std::string_view octets) {
    if (!octets.empty()) ecrire(octets);
}

std::uintptr_t Gestionnaire::flux() noexcept {
    return std::uintptr_t(socket_.native_handle());
}

std::uint16_t Gestionnaire::port_local() noexcept {
    boost::system::error_code ec;
    const auto ici = socket_.local_endpoint(ec);
    return ec ? 0 : ici.port();
}

bool Gestionnaire::navigateur_parti() noexcept {
    if (!plateforme::attendre_lecture(socket_.native_handle(), std::chrono::milliseconds(0)))
        return false;
    boost::system::error_code ec;
    const auto en_attente = socket_.available(ec);
    return ec || en_attente == 0;  // readable with nothing to read: closed
}

void Gestionnaire::ecrire(std::string_view octets) {
    if (const auto ec = plateforme::envoyer_tout(flux(), octets, delais_.ecriture))
        throw EchecEcriture(ec);
}

void Gestionnaire::page_erreur(int code, std::string_view message, std::string_view detail) {
    if (detail.empty()) detail = explication(code);
    const auto m = echapper_html(message);
    const auto d = echapper_html(detail);
    const std::string c = std::to_string(code);
    const std::string corps =
        "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n<title>Erreur " +
        c + "</title>\n</head>\n<body>\n<h1>Erreur " + c + "</h1>\n<p>" + m + "</p>\n<p>" + d +
        "</p>\n</body>\n</html>\n";
    commencer_reponse(code, message);
    ajouter_entete("Connection", "close");
    ajouter_entete("Content-Type", "text/html; charset=utf-8");
    ajouter_entete("Content-Length", std::to_string(corps.size()));
    terminer_entetes();
    if (methode_ != "HEAD") ecrire_corps(corps);
}

}  // namespace kova
