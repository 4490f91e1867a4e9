#include "app/principal.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/instance.hpp"
#include "app/interruption.hpp"
#include "app/ligne_commande.hpp"
#include "base/constantes.hpp"
#include "base/dossiers.hpp"
#include "base/flux.hpp"
#include "base/journal.hpp"
#include "base/navigateur.hpp"
#include "base/version.hpp"
#include "channels/playlist.hpp"
#include "channels/verification.hpp"
#include "enregistreur/enregistreur.hpp"
#include "guide/guide.hpp"
#include "guide/horaire.hpp"
#include "http/serveur.hpp"
#include "upstream/amont.hpp"
#include "window/boite_erreur.hpp"
#include "window/fenetre.hpp"

namespace kova {

namespace {

// Opens the browser once, 0.6 s after it is started. Not cancellable: a run
// that ends sooner still opens the browser, then ends.
class MinuteurNavigateur {
  public:
    explicit MinuteurNavigateur(std::string adresse)
        : fil_([adresse = std::move(adresse)] {
              std::this_thread::sleep_for(std::chrono::milliseconds(600));
              ouvrir_navigateur(adresse);  // whether a browser came up is not our concern
          }) {}
    ~MinuteurNavigateur() { fil_.join(); }
    MinuteurNavigateur(const MinuteurNavigateur&) = delete;
    MinuteurNavigateur& operator=(const MinuteurNavigateur&) = delete;

  private:
    std::thread fil_;
};

// The server a Ctrl+C stops; set only while the headless serve loop runs.
std::atomic<Serveur*> serveur_interrompu{nullptr};

void interrompre() noexcept {
    if (auto serveur = serveur_interrompu.load()) serveur->signaler_arret();
}

// A failure of a background thread goes to the error stream, never further.
void rapporter(const std::exception& echec) {
    journal::vers_erreurs(journal::rapport_encadre("Échec dans un fil d'arrière-plan :", &echec));
}

[[noreturn]] void attendre_sans_fin() {
    std::mutex verrou;
    std::condition_variable jamais;
    std::unique_lock garde(verrou);
    while (true) jamais.wait(garde);
}

int refuser_chargement(const std::exception& echec) {
    std::cerr << NOM << " ne peut pas démarrer : " << echec.what() << '\n' << std::flush;
    return STATUT_CHARGEMENT;
}

int port_occupe(int port) {
    journal::error("Le port %d est occupé par un autre logiciel.\nFermez-le, puis relancez %s.",
                   port, NOM);
    // The toolkit's error box, or the error stream when there is no display.
    if (!boite_erreur(message_port_occupe(port)))
        std::cerr << message_port_occupe(port) << '\n' << std::flush;
    return STATUT_PORT_OCCUPE;
}

// The services of the run, shared by every connection. The guide opens its
// store beside the start and downloads nothing until a channel is shown; the
// channel checks start their workers with the first check. `port`: the
// program's own, which no checked address may lead back to.
std::shared_ptr<const Services> construire_services(std::uint16_t port, const Options& options) {
    auto services = std::make_shared<Services>();
    services->relais.tolerance = !options.certificats_stricts;
    services->dossier_www = [] { return dossier_www(); };
    services->chaines = std::make_shared<ListeChaines>(sources_programme());
    guide::Reglages guide;
    guide.base = dossier_donnees() / "guide.sqlite";
    // The public list's guide files, read through the same provider.
    guide.sources_liste = [chaines = std::weak_ptr(services->chaines)] {
        const auto liste = chaines.lock();
        return liste ? guide::sources_guide(liste->playlist().liste) : std::vector<std::string>();
    };
    // A guide address that leads back to the program is never fetched.
    guide.import.port_propre = port;
    // Quitting never waits on a download.
    guide.detacher = true;
    services->guide = std::make_shared<guide::Guide>(std::move(guide));
    verification::Reglages verification;
    verification.base = dossier_donnees() / "verifications.sqlite";
    verification.port_propre = port;
    verification.tolerance = !options.certificats_stricts;
    verification.detacher = true;
    try {
        services->verification =
            std::make_shared<verification::Verificateur>(std::move(verification));
    } catch (const std::exception& echec) {
        // The player goes on without badges.
        journal::error_echec(echec, "vérification des chaînes indisponible");
    }
    // Planned recordings start from here, browser or not.
    enregistreur::Reglages enregistreur;
    enregistreur.base = dossier_donnees() / "enregistrements.sqlite";
    enregistreur.dossier = options.dossier_enregistrements.empty()
                               ? dossier_donnees() / "Enregistrements"
                               : std::filesystem::absolute(
                                     std::filesystem::u8path(options.dossier_enregistrements));
    enregistreur.tolerance = !options.certificats_stricts;
    enregistreur.port_propre = port;
    try {
        services->enregistreur =
            std::make_shared<enregistreur::Enregistreur>(std::move(enregistreur));
    } catch (const std::exception& echec) {
        journal::error_echec(echec, "enregistrements indisponibles");
    }
    return services;
}

int lancer(const Options& options) {
    const std::string adresse = adresse_locale(options.port);

    if (deja_lance(options.port)) {
        if (!options.sans_navigateur) ouvrir_navigateur(adresse);
        return 0;
    }
    if (!port_libre(options.port)) return port_occupe(options.port);

    std::shared_ptr<Serveur> serveur;
    try {
        serveur = std::make_shared<Serveur>("127.0.0.1", options.port,
                                            construire_services(std::uint16_t(options.port), options));
    } catch (const std::exception&) {
        // Taken between the check and the bind, or any other bind failure:
        // to the user it is the same story.
        return port_occupe(options.port);
    }

    journal::info("%s %s sur %s (www : %s)", NOM, version(), adresse, dossier_www());

    std::unique_ptr<MinuteurNavigateur> minuteur;
    if (!options.sans_navigateur) minuteur = std::make_unique<MinuteurNavigateur>(adresse);

    if (options.sans_fenetre) {
        // Ready for Ctrl+C before saying so: one pressed as soon as the line
        // shows must stop the loop, not kill us before the browser opens.
        serveur_interrompu.store(serveur.get());
        sur_interruption(interrompre);
        std::cout << NOM << " : " << adresse << "  (Ctrl+C pour arrêter)" << std::endl;
        serveur->servir();
        serveur_interrompu.store(nullptr);
        return 0;
    }

    // The serve loop thread shares the server, so that it outlives main.
    std::thread([serveur] {
        try {
            serveur->servir();
        } catch (const std::exception& echec) {
            rapporter(echec);
        }
    }).detach();
    try {
        fenetre(adresse, [serveur] { serveur->arreter(); });
    } catch (const std::exception& echec) {
        journal::error_echec(echec, "fenêtre indisponible, service sans fenêtre");
        attendre_sans_fin();
    }
    return 0;
}

}  // namespace

std::string adresse_locale(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

std::string message_port_occupe(int port) {
    return "Le port " + std::to_string(port) +
           " est occupé par un autre logiciel.\nFermez-le, puis relancez " + std::string(NOM) + ".";
}

int principal(int argc, char** argv) {
    // Loading, in this order, before the command line is read: even "--help"
    // leaves the data folder and the log file in place.
    console_utf8();
    std::filesystem::path fichier_journal;
    try {
        fichier_journal = JOURNAL();
    } catch (const std::exception& echec) {
        return refuser_chargement(echec);
    }
    rediriger_flux_manquants(fichier_journal);
    try {
        journal::configurer(fichier_journal);
        charger_tls();
        CACHE_PLAYLIST();
    } catch (const std::exception& echec) {
        return refuser_chargement(echec);
    }
    ignorer_tubes_rompus();

    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string programme = "kova-iptv";
    if (argc > 0 && argv[0] && *argv[0])
        programme = std::filesystem::path(argv[0]).filename().string();
    const auto ligne = lire_ligne_commande(arguments, programme);
    switch (ligne.issue) {
        case LigneCommande::Issue::aide:
            std::cout << ligne.texte << std::flush;
            return STATUT_AIDE;
        case LigneCommande::Issue::refus:
            std::cerr << ligne.texte << std::flush;
            return STATUT_REFUS;
        case LigneCommande::Issue::lancer:
            break;
    }
    return lancer(ligne.options);
}

}  // namespace kova
