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
#include "upstream/echec_amont.hpp"
#include "http/attente.hpp"
#include "http/dates.hpp"
#include "http/echec_ecriture.hpp"
#include "http/garde.hpp"
#include "http/page_dossier.hpp"
#include "http/routes.hpp"
#include "text/adresse.hpp"
#include "wire/requete.hpp"

namespace kova {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view VALEUR_SERVER = "KOVA-IPTV";
constexpr std::size_t TAILLE_LECTURE = 16384;
// The largest POST body kept for a route (a list of channels to check).
constexpr std::uint64_t CORPS_MAX = std::uint64_t(16) << 20;

std::string_view explication(int code) {
    switch (code) {
        case 400:
            return "La requête est mal formée ou n'est pas acceptée.";
        case 403:
            return "L'accès à cette adresse est refusé.";
        case 404:
            return "Rien ne correspond à l'adresse demandée.";
        case 413:
            return "Le corps de la requête dépasse la taille acceptée.";
        case 414:
            return "La ligne de requête dépasse la longueur acceptée.";
        case 431:
            return "Les en-têtes de la requête dépassent la taille acceptée.";
        case 501:
            return "Le serveur ne sait pas traiter cette méthode.";
        case 503:
            return "Ce service n'est pas encore disponible.";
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

bool journal_http_actif() {
    return journal::SEUIL <= journal::Niveau::debug;
}

}  // namespace

std::string rapport_echec(std::string_view client, const std::exception* echec) {
    return journal::rapport_encadre(
        "Échec pendant le traitement d'une requête de " + std::string(client), echec);
}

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
    std::string rapport;
    // A time-out ends a request quietly; any other failure is reported.
    auto echec = [&](const std::exception& e, CauseEchec cause) {
        bloc_.effacer();  // nothing more goes out
        if (cause != CauseEchec::delai) {
            rapport = rapport_echec(client_, &e);
        } else if (journal_http_actif()) {
            journal::debug("http %s", "délai dépassé : \"" + depuis_latin1(ligne_requete_) +
                                          "\" (" + e.what() + ")");
        }
    };
    try {
        while (traiter_une_requete() == Suite::continuer) {
        }
    } catch (const EchecAmont& e) {
        echec(e, e.cause());
    } catch (const std::system_error& e) {
        echec(e, cause_de(e.code()));
    } catch (const std::exception& e) {
        echec(e, CauseEchec::autre);
    } catch (...) {
        bloc_.effacer();
        rapport = rapport_echec(client_, nullptr);
    }
    boost::system::error_code ec;
    socket_.shutdown(Socket::shutdown_send, ec);
    socket_.close(ec);
    if (!rapport.empty()) journal::vers_erreurs(rapport);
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
    ligne_requete_.clear();
    methode_.clear();
    cible_.clear();
    champs_.clear();
    corps_.clear();
    if (corps_.capacity() > 4 * TAILLE_LECTURE) corps_.shrink_to_fit();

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
        // Past the limit the connection ends quietly, like a browser's own
        // idle close: no answer, no report.
        if (!attendre(echeance)) {
            if (journal_http_actif()) journal::debug("http %s", "délai d'attente dépassé");
            return Suite::terminer;
        }
        if (!lire_plus()) return Suite::terminer;
        if (rien && !tampon_.empty())
            echeance = std::min(echeance, std::chrono::steady_clock::now() + delais_.entete);
    }
    if (lecture.etat == wire::Etat::vide) return Suite::terminer;
    if (lecture.etat == wire::Etat::malformee) {
        ligne_requete_ =
            tampon_.substr(0, std::min(tampon_.find_first_of("\r\n"), std::size_t(200)));
        page_erreur(lecture.code, lecture.message);
        return Suite::terminer;
    }

    auto& r = lecture.requete;
    tampon_.erase(0, lecture.consommes);
    // A large head leaves no large buffer behind for the connection's life.
    if (tampon_.capacity() > 4 * TAILLE_LECTURE) tampon_.shrink_to_fit();
    // The body is read before anything else, so that it can never be taken
    // for the next request; a POST's is kept, once its sender has passed the
    // guard below.
    const bool garder_corps = r.methode == "POST";
    if (!garder_corps && !jeter_corps(r.longueur_corps)) return Suite::terminer;

    methode_ = std::move(r.methode);
    cible_ = std::move(r.cible);
    champs_ = std::move(r.champs);
    ligne_requete_ = methode_ + " " + cible_ + " HTTP/" + std::to_string(r.majeure) + "." +
                     std::to_string(r.mineure);
    if (cible_.starts_with("//")) cible_.erase(0, cible_.find_first_not_of('/') - 1);
    if (cible_.find_first_not_of('/') == std::string::npos) cible_ = "/";

    fermer_ = r.majeure < 1 || (r.majeure == 1 && r.mineure < 1);
    if (auto refus = garder(r.majeure, r.mineure, champs_, decouper_cible(cible_).chemin)) {
        page_erreur(refus->code, refus->message, refus->explication);
        return Suite::terminer;
    }
    if (garder_corps) {
        if (r.longueur_corps > CORPS_MAX) {
            page_erreur(413, "Corps de requête trop volumineux");
            return Suite::terminer;
        }
        if (!lire_corps(r.longueur_corps)) return Suite::terminer;
    }
    if (auto connexion = wire::chercher(champs_, "Connection")) {
        if (egal_sans_casse(*connexion, "close"))
            fermer_ = true;
        else if (egal_sans_casse(*connexion, "keep-alive"))
            fermer_ = false;
    }

    router(*services_, Demande{methode_, cible_, champs_, dossier_www_, corps_}, *this);
    return fermer_ ? Suite::terminer : Suite::continuer;
}

bool Gestionnaire::jeter_corps(std::uint64_t longueur) {
    const auto deja = std::min<std::uint64_t>(longueur, tampon_.size());
    tampon_.erase(0, std::size_t(deja));
    longueur -= deja;
    char morceau[TAILLE_LECTURE];
    while (longueur > 0) {
        // A body announced and never sent would hold the connection forever.
        if (!attendre(std::chrono::steady_clock::now() + delais_.entete)) return false;
        boost::system::error_code ec;
        const auto n = socket_.read_some(
            boost::asio::buffer(morceau,
                                std::size_t(std::min<std::uint64_t>(longueur, sizeof morceau))),
            ec);
        if (fin_de_connexion(ec)) return false;
        if (ec)
            throw EchecSysteme(ec,
                               "Échec de la lecture du corps de la requête : " + texte_erreur(ec));
        longueur -= n;
    }
    return true;
}

bool Gestionnaire::lire_corps(std::uint64_t longueur) {
    const auto n = std::size_t(longueur);
    const auto deja = std::min(n, tampon_.size());
    corps_.assign(tampon_, 0, deja);
    tampon_.erase(0, deja);
    // Memory follows the bytes that come, not the length announced.
    char morceau[TAILLE_LECTURE];
    while (corps_.size() < n) {
        if (!attendre(std::chrono::steady_clock::now() + delais_.entete)) return false;
        boost::system::error_code ec;
        const auto k = socket_.read_some(
            boost::asio::buffer(morceau, std::min(sizeof morceau, n - corps_.size())), ec);
        if (fin_de_connexion(ec)) return false;
        if (ec)
            throw EchecSysteme(ec,
                               "Échec de la lecture du corps de la requête : " + texte_erreur(ec));
        corps_.append(morceau, k);
    }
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
    journaliser_requete(code);
    bloc_.effacer();
    bloc_.statut(code);
    ajouter_entete("Server", VALEUR_SERVER);
    ajouter_entete("Date", date_http(std::chrono::system_clock::now()));
}

void Gestionnaire::commencer_reponse(int code, std::string_view phrase) {
    journaliser_requete(code);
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
    boost::system::error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(octets.data(), octets.size()), ec);
    if (ec) throw EchecEcriture(ec);
}

void Gestionnaire::journaliser_requete(int code) {
    if (!journal_http_actif()) return;  // spares building the line
    journal::debug("http %s",
                   "\"" + depuis_latin1(ligne_requete_) + "\" " + std::to_string(code) + " -");
}

void Gestionnaire::page_erreur(int code, std::string_view message, std::string_view detail) {
    if (journal_http_actif())
        journal::debug("http %s",
                       "code " + std::to_string(code) + ", message " + std::string(message));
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
