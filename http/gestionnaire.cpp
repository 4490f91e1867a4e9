#include "http/gestionnaire.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <fstream>
#include <system_error>

#include "app/base/constantes.hpp"
#include "app/base/journal.hpp"
#include "app/base/systeme.hpp"
#include "channels/amont.hpp"
#include "http/attente.hpp"
#include "http/dates.hpp"
#include "http/fichiers.hpp"
#include "http/garde.hpp"
#include "http/redirection.hpp"
#include "http/wire/requete.hpp"

namespace kova {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view VALEUR_SERVER = "KOVA-IPTV";
constexpr std::size_t TAILLE_LECTURE = 16384;
constexpr std::size_t TAILLE_MORCEAU = 65536;  // pieces of a static file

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
    namespace e = boost::asio::error;
    return ec == e::eof || ec == e::connection_reset || ec == e::connection_aborted ||
           ec == e::broken_pipe;
}

bool journal_http_actif() {
    return journal::SEUIL <= journal::Niveau::debug;
}

}  // namespace

bool est_delai_depasse(const std::exception& echec) noexcept {
    if (auto amont = dynamic_cast<const EchecAmont*>(&echec)) return amont->est_delai();
    if (auto s = dynamic_cast<const std::system_error*>(&echec))
        return s->code() == std::errc::timed_out;
    if (auto b = dynamic_cast<const boost::system::system_error*>(&echec))
        return b->code() == boost::system::errc::timed_out;
    return false;
}

std::string rapport_echec(std::string_view client, const std::exception* echec) {
    return journal::rapport_encadre(
        "Échec pendant le traitement d'une requête de " + std::string(client), echec);
}

Gestionnaire::Gestionnaire(Socket socket, fs::path dossier_www, Delais delais)
    : socket_(std::move(socket)),
      dossier_www_(std::move(dossier_www)),
      delais_(delais),
      ouverture_(std::chrono::steady_clock::now()) {
    boost::system::error_code ec;
    const auto pair = socket_.remote_endpoint(ec);
    client_ = ec ? "?" : pair.address().to_string() + ":" + std::to_string(pair.port());
}

void Gestionnaire::servir() noexcept {
    std::string rapport;
    try {
        while (traiter_une_requete() == Suite::continuer) {
        }
    } catch (const std::exception& e) {
        bloc_.effacer();  // nothing more goes out
        if (est_delai_depasse(e)) {
            if (journal_http_actif())
                journal::debug("http %s", "délai dépassé : \"" +
                                              wire::depuis_latin1(ligne_requete_) + "\" (" +
                                              e.what() + ")");
        } else {
            rapport = rapport_echec(client_, &e);
        }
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
    if (ec) throw boost::system::system_error(ec, "lecture de la requête");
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
    // The body is read and dropped before anything else, so that it can
    // never be taken for the next request.
    if (!jeter_corps(r.longueur_corps)) return Suite::terminer;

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
    if (auto connexion = wire::chercher(champs_, "Connection")) {
        if (wire::egal_sans_casse(*connexion, "close"))
            fermer_ = true;
        else if (wire::egal_sans_casse(*connexion, "keep-alive"))
            fermer_ = false;
    }

    if (methode_ == "GET")
        get();
    else if (methode_ == "HEAD")
        service_statique();
    else
        page_erreur(501, "Méthode non prise en charge (" + wire::depuis_latin1(methode_) + ")");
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
        if (ec) throw boost::system::system_error(ec, "lecture du corps de la requête");
        longueur -= n;
    }
    return true;
}

// Route table: the path part as sent (not decoded), compared exactly.
void Gestionnaire::get() {
    const auto parties = decouper_cible(cible_);
    if (parties.chemin == SIGNATURE)
        route_signature();
    else if (parties.chemin == "/api/playlist")
        route_playlist();
    else if (parties.chemin == "/p")
        route_relais(parties.requete);
    else
        service_statique();
}

void Gestionnaire::route_signature() {
    _envoyer(200, NOM, "text/plain");
}

void Gestionnaire::route_playlist() {
    page_erreur(503, "Service indisponible", "La liste des chaînes n'est pas encore disponible.");
}

void Gestionnaire::route_relais(std::string_view) {
    page_erreur(503, "Service indisponible", "Le relais des flux n'est pas encore disponible.");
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
    if (wire::egal_sans_casse(nom, "Connection")) {
        if (wire::egal_sans_casse(valeur, "close"))
            fermer_ = true;
        else if (wire::egal_sans_casse(valeur, "keep-alive"))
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
    boost::asio::write(socket_, boost::asio::buffer(bloc));
}

void Gestionnaire::ecrire_corps(std::string_view octets) {
    if (octets.empty()) return;
    boost::asio::write(socket_, boost::asio::buffer(octets.data(), octets.size()));
}

void Gestionnaire::journaliser_requete(int code) {
    if (!journal_http_actif()) return;  // spares building the line
    journal::debug("http %s", "\"" + wire::depuis_latin1(ligne_requete_) + "\" " +
                                  std::to_string(code) + " -");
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

void Gestionnaire::service_statique() {
    const auto chemin = chemin_local(cible_, dossier_www_);
    if (!chemin) return page_erreur(404, "Fichier introuvable");
    std::error_code ec;
    if (!fs::is_directory(*chemin, ec)) return servir_fichier(*chemin);

    const auto parties = decouper_cible(cible_);
    if (!parties.chemin.ends_with('/')) {
        commencer_reponse(301);
        ajouter_entete("Location", location_dossier(cible_));
        ajouter_entete("Content-Length", "0");
        terminer_entetes();
        return;
    }
    for (const char* index : {"index.html", "index.htm"}) {
        const auto page = *chemin / index;
        if (fs::is_regular_file(page, ec)) return servir_fichier(page);
    }
    servir_dossier(*chemin);
}

void Gestionnaire::servir_fichier(const fs::path& chemin) {
    // A trailing slash after a file's name, or anything but a plain file (a
    // pipe would hold the connection forever).
    std::error_code ec;
    if (!chemin.has_filename() || !fs::is_regular_file(chemin, ec))
        return page_erreur(404, "Fichier introuvable");
    std::ifstream fichier(chemin, std::ios::binary);
    if (!fichier) return page_erreur(404, "Fichier introuvable");
    const auto modifie = fs::last_write_time(chemin, ec);
    if (ec) return page_erreur(404, "Fichier introuvable");
    const auto modification =
        std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(modifie));

    const auto depuis = wire::chercher(champs_, "If-Modified-Since");
    if (depuis && !wire::chercher(champs_, "If-None-Match")) {
        if (const auto date = lire_date_http(*depuis); date && modification <= *date) {
            commencer_reponse(304);
            terminer_entetes();
            return;
        }
    }

    fichier.seekg(0, std::ios::end);
    const auto fin = fichier.tellg();
    fichier.seekg(0, std::ios::beg);
    if (fin < 0 || !fichier) return page_erreur(404, "Fichier introuvable");
    const auto taille = static_cast<std::uint64_t>(fin);

    commencer_reponse(200);
    ajouter_entete("Content-type", type_contenu(chemin));
    ajouter_entete("Content-Length", std::to_string(taille));
    ajouter_entete("Last-Modified", date_http(modification));
    terminer_entetes();
    if (methode_ == "HEAD") return;

    // Never more than announced; a file cut short while we send it leaves the
    // browser waiting, so the connection ends after it instead.
    std::string morceau(TAILLE_MORCEAU, '\0');
    std::uint64_t reste = taille;
    while (reste > 0) {
        fichier.read(morceau.data(),
                     std::streamsize(std::min<std::uint64_t>(reste, morceau.size())));
        const auto lus = static_cast<std::size_t>(fichier.gcount());
        if (lus == 0) {
            fermer_apres_reponse();
            break;
        }
        ecrire_corps(std::string_view(morceau.data(), lus));
        reste -= lus;
    }
}

void Gestionnaire::servir_dossier(const fs::path& dossier) {
    std::vector<std::string> noms;
    std::error_code ec;
    fs::directory_iterator it(dossier, ec);
    if (ec) return page_erreur(404, "Dossier illisible");
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return page_erreur(404, "Dossier illisible");
        auto nom = texte_utf8(it->path().filename());
        std::error_code ec_type;
        if (fs::is_directory(it->path(), ec_type)) nom += '/';
        noms.push_back(std::move(nom));
    }
    if (ec) return page_erreur(404, "Dossier illisible");
    const auto corps = page_dossier(decoder_cible(decouper_cible(cible_).chemin), std::move(noms));
    commencer_reponse(200);
    ajouter_entete("Content-type", "text/html; charset=utf-8");
    ajouter_entete("Content-Length", std::to_string(corps.size()));
    terminer_entetes();
    if (methode_ != "HEAD") ecrire_corps(corps);
}

}  // namespace kova
