#include "guide/guide.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/journal.hpp"
#include "guide/horaire.hpp"
#include "guide/magasin.hpp"
#include "text/adresse.hpp"
#include "text/casse.hpp"
#include "upstream/echec_amont.hpp"

namespace kova::guide {

namespace {

using Sources = std::shared_ptr<const std::vector<std::string>>;

// Channels remembered as wanted, at most; the oldest go first.
constexpr std::size_t DEMANDES_MAX = 4096;

std::int64_t horloge_systeme() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string en_cours(std::size_t faits, std::size_t total) {
    return "en cours : " + std::to_string(faits) +
           (faits < 2 ? " fichier sur " : " fichiers sur ") + std::to_string(total);
}

// The files worth trying for a channel, those of its country first.
std::vector<std::string> candidats(const std::vector<std::string>& sources, std::string_view id) {
    std::vector<std::string> tries;
    tries.reserve(sources.size());
    for (const auto& s : sources)
        if (fichier_du_pays(s, id)) tries.push_back(s);
    for (const auto& s : sources)
        if (!fichier_du_pays(s, id)) tries.push_back(s);
    return tries;
}

// "scheme://authority" of an address: the server its files share.
std::string_view serveur_de(std::string_view adresse) {
    const auto debut = decouper_cible(adresse).debut;
    return debut.empty() ? adresse : debut;
}

}  // namespace

struct Guide::Etat {
    Reglages r;
    std::atomic<bool> arret{false};

    std::mutex m;
    // Set once by the worker (under m), then only read.
    std::unique_ptr<Magasin> magasin;  // null when no store could be opened
    bool magasin_pret = false;
    std::condition_variable pret_cv, reveil_cv, repos_cv;
    bool reveil = true;
    bool repos = false;
    struct Demande {
        std::string id;
        std::int64_t vu = 0;
        Sources sources;  // null: the public list's
    };
    std::unordered_map<std::string, Demande> demandes;  // by lower-case id
    Sources publiques;                                  // null until read
    std::int64_t publiques_lues = 0;
    std::unordered_map<std::string, EtatFichier> fichiers;
    // Servers that could not be reached, and when: their other files wait
    // for the same retry delay instead of failing one by one (a list names
    // a hundred files on one server, and an offline machine reaches none).
    std::unordered_map<std::string, std::int64_t> injoignables;

    std::int64_t maintenant() const { return r.horloge ? r.horloge() : horloge_systeme(); }

    bool essaye(const std::unordered_map<std::string, EtatFichier>& f,
                const std::unordered_map<std::string, std::int64_t>& hors_ligne,
                const std::string& adresse, std::int64_t t) const {
        if (const auto h = hors_ligne.find(std::string(serveur_de(adresse)));
            h != hors_ligne.end() && t - h->second < r.reessayer.count())
            return true;
        const auto e = f.find(adresse);
        if (e == f.end()) return false;
        const auto& x = e->second;
        return (x.importe > 0 && t - x.importe < r.rafraichir.count()) ||
               (x.erreur && t - x.essai < r.reessayer.count());
    }

    // The next file the wanted channels need, the most recently asked first.
    std::optional<std::string> choisir(std::int64_t t) {
        std::vector<Demande> vues;
        Sources pub;
        std::unordered_map<std::string, EtatFichier> f;
        std::unordered_map<std::string, std::int64_t> hors_ligne;
        {
            std::lock_guard v(m);
            for (const auto& [cle, d] : demandes)
                if (t - d.vu < r.attention.count()) vues.push_back(d);
            pub = publiques;
            f = fichiers;
            hors_ligne = injoignables;
        }
        std::sort(vues.begin(), vues.end(),
                  [](const auto& a, const auto& b) { return a.vu > b.vu; });
        for (const auto& d : vues) {
            const auto tenants = magasin->fichiers_de(d.id);
            if (!tenants.empty()) {
                for (const auto& h : tenants)
                    if (!essaye(f, hors_ligne, h, t)) return h;
                continue;
            }
            const auto& sources = d.sources ? d.sources : pub;
            if (!sources) continue;
            for (const auto& c : candidats(*sources, d.id))
                if (!essaye(f, hors_ligne, c, t)) return c;
        }
        return std::nullopt;
    }

    bool liste_utile(std::int64_t t) {
        std::lock_guard v(m);
        if (publiques && t - publiques_lues < r.relire_liste.count()) return false;
        return std::any_of(demandes.begin(), demandes.end(),
                           [](const auto& d) { return !d.second.sources; });
    }

    void lire_liste(std::int64_t t) {
        std::vector<std::string> sources;
        try {
            if (r.sources_liste) sources = r.sources_liste();
        } catch (const std::exception& e) {
            journal::warning("guide des programmes : liste des chaînes illisible : %s", e.what());
        }
        std::lock_guard v(m);
        publiques = std::make_shared<const std::vector<std::string>>(std::move(sources));
        publiques_lues = t;
    }

    void importer(const std::string& adresse, std::int64_t t) {
        auto options = r.import;
        options.arret = &arret;
        try {
            const auto bilan = importer_fichier(*magasin, adresse, t, options);
            journal::info("guide des programmes : %s importé (%d programmes)", adresse,
                          bilan.programmes);
            magasin->elaguer(t);
        } catch (const EchecImport& e) {
            if (arret) return;
            journal::warning("guide des programmes : %s ignoré : %s", adresse, e.what());
            noter_echec(adresse, t, e.what());
        } catch (const EchecAmont& e) {
            journal::warning("guide des programmes : %s illisible : %s", adresse, e.what());
            noter_echec(adresse, t, e.what());
            // Nothing answered (a cut-off transfer says nothing of the others).
            if (e.genre() == EchecAmont::Genre::connexion && e.cause() != CauseEchec::rupture) {
                std::lock_guard v(m);
                injoignables[std::string(serveur_de(adresse))] = t;
            }
        } catch (const std::exception& e) {
            journal::warning("guide des programmes : %s illisible : %s", adresse, e.what());
            noter_echec(adresse, t, e.what());
        }
        std::optional<EtatFichier> etat;
        try {
            etat = magasin->etat_fichier(adresse);
        } catch (const std::exception&) {
        }
        // Remembered as tried even when the store could not say so.
        if (!etat) etat = EtatFichier{0, t, std::string("échec")};
        std::lock_guard v(m);
        fichiers[adresse] = *etat;
    }

    void noter_echec(const std::string& adresse, std::int64_t t, const std::string& erreur) {
        try {
            magasin->noter_echec(adresse, t, erreur);
        } catch (const std::exception& e) {
            journal::warning("guide des programmes : %s", e.what());
        }
    }

    // Opens the store; false when there is none to work for.
    bool ouvrir() {
        std::unique_ptr<Magasin> ouvert;
        std::unordered_map<std::string, EtatFichier> connus;
        try {
            ouvert = std::make_unique<Magasin>(r.base);
            // Files imported in an earlier run are not fetched again before
            // their time.
            connus = ouvert->etats_fichiers();
        } catch (const std::exception& e) {
            // The player goes on without a guide.
            journal::error("guide des programmes indisponible : %s", e.what());
            ouvert.reset();
        }
        std::lock_guard v(m);
        magasin = std::move(ouvert);
        fichiers = std::move(connus);
        magasin_pret = true;
        pret_cv.notify_all();
        return magasin != nullptr;
    }

    void travailler() {
        try {
            magasin->elaguer(maintenant());
        } catch (const std::exception& e) {
            journal::warning("guide des programmes : %s", e.what());
        }
        while (!arret) {
            const auto t = maintenant();
            if (liste_utile(t)) lire_liste(t);
            std::optional<std::string> fichier;
            try {
                fichier = choisir(t);
            } catch (const std::exception& e) {
                journal::warning("guide des programmes : %s", e.what());
            }
            if (fichier) {
                importer(*fichier, t);
                continue;
            }
            std::unique_lock v(m);
            if (reveil) {
                // Something was asked meanwhile: look again first.
                reveil = false;
                continue;
            }
            repos = true;
            repos_cv.notify_all();
            // Files age: look again now and then even if nothing is asked.
            reveil_cv.wait_for(v, std::chrono::minutes(10), [&] { return arret || reveil; });
            reveil = false;
            repos = false;
        }
    }
};

Guide::Guide(Reglages reglages) : etat_(std::make_shared<Etat>()) {
    etat_->r = std::move(reglages);
    // The store is opened (checked, rebuilt if need be) by the worker,
    // beside the program's start rather than in its way.
    travailleur_ = std::thread([etat = etat_] {
        if (etat->ouvrir()) etat->travailler();
    });
}

Guide::~Guide() {
    {
        std::lock_guard v(etat_->m);
        etat_->arret = true;
        etat_->reveil_cv.notify_all();
    }
    if (!travailleur_.joinable()) return;
    if (etat_->r.detacher)
        travailleur_.detach();
    else
        travailleur_.join();
}

Consultation Guide::consulter(const std::vector<std::string>& ids, std::optional<Fenetre> fenetre,
                              const std::vector<std::string>& sources) {
    auto& e = *etat_;
    {
        std::unique_lock v(e.m);
        e.pret_cv.wait(v, [&] { return e.magasin_pret; });
    }
    Consultation c;
    c.maintenant = e.maintenant();
    if (!e.magasin) {
        c.etat = "guide indisponible";
        for (const auto& id : ids) c.chaines.push_back({id, std::string(AUCUN_GUIDE), {}});
        return c;
    }
    Sources propres;
    if (!sources.empty()) propres = std::make_shared<const std::vector<std::string>>(sources);
    Sources pub;
    std::unordered_map<std::string, EtatFichier> f;
    std::unordered_map<std::string, std::int64_t> hors_ligne;
    {
        std::lock_guard v(e.m);
        // The worker looks again only for what it has not seen lately: the
        // player asks for the same rows over and over.
        bool nouveau = false;
        for (const auto& id : ids) {
            auto& d = e.demandes[minuscules_ascii(id)];
            const bool memes_sources =
                d.sources == propres || (d.sources && propres && *d.sources == *propres);
            nouveau = nouveau || d.vu == 0 || !memes_sources || c.maintenant - d.vu > 60;
            d.id = id;
            d.vu = c.maintenant;
            d.sources = propres;
        }
        if (e.demandes.size() > DEMANDES_MAX) {
            std::vector<std::pair<std::int64_t, std::string>> ages;
            for (const auto& [cle, d] : e.demandes) ages.emplace_back(d.vu, cle);
            std::sort(ages.begin(), ages.end());
            for (std::size_t i = 0; i + DEMANDES_MAX < ages.size(); ++i)
                e.demandes.erase(ages[i].second);
        }
        if (nouveau) {
            e.reveil = true;
            e.repos = false;
            e.reveil_cv.notify_all();
        }
        pub = e.publiques;
        f = e.fichiers;
        hors_ligne = e.injoignables;
    }

    std::unordered_set<std::string> attendus, faits;
    bool liste_attendue = false;
    for (const auto& id : ids) {
        EtatChaine ec{id, {}, {}};
        ec.programmes = fenetre ? e.magasin->fenetre(id, fenetre->de, fenetre->a)
                                : e.magasin->maintenant_et_apres(id, c.maintenant);
        if (!e.magasin->fichiers_de(id).empty()) {
            ec.etat = A_JOUR;
        } else if (const auto& s = propres ? propres : pub; !s) {
            ec.etat = "en cours : recherche des guides de la liste";
            liste_attendue = true;
        } else {
            std::size_t k = 0;
            for (const auto& a : *s) {
                const bool essaye = e.essaye(f, hors_ligne, a, c.maintenant);
                k += essaye;
                attendus.insert(a);
                if (essaye) faits.insert(a);
            }
            ec.etat =
                s->empty() || k == s->size() ? std::string(AUCUN_GUIDE) : en_cours(k, s->size());
        }
        c.chaines.push_back(std::move(ec));
    }
    if (faits.size() < attendus.size())
        c.etat = en_cours(faits.size(), attendus.size());
    else if (liste_attendue)
        c.etat = "en cours : recherche des guides de la liste";
    else
        c.etat = A_JOUR;
    return c;
}

bool Guide::attendre_repos(std::chrono::milliseconds limite) {
    std::unique_lock v(etat_->m);
    return etat_->repos_cv.wait_for(v, limite, [&] { return etat_->repos && !etat_->reveil; });
}

}  // namespace kova::guide
