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

namespace fs = std::filesystem;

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

std::string il_y_a(std::int64_t secondes) {
    if (secondes < 60) return "à l'instant";
    if (secondes < 3600) return "il y a " + std::to_string(secondes / 60) + " min";
    return "il y a " + std::to_string(secondes / 3600) + " h";
}

// A channel some files hold: how many, and how fresh; « fichier vide »
// when one of them came back empty (its programmes are the previous ones).
std::string etat_a_jour(const std::vector<std::string>& tenants,
                        const std::unordered_map<std::string, EtatFichier>& f, std::int64_t t) {
    std::int64_t recent = 0;
    for (const auto& h : tenants) {
        const auto e = f.find(h);
        if (e == f.end()) continue;
        if (e->second.erreur && *e->second.erreur == FICHIER_VIDE) return std::string(FICHIER_VIDE);
        recent = std::max(recent, e->second.importe);
    }
    auto etat = std::string(A_JOUR) + " (" + std::to_string(tenants.size()) +
                (tenants.size() > 1 ? " fichiers" : " fichier");
    if (recent > 0) etat += ", " + il_y_a(std::max<std::int64_t>(0, t - recent));
    return etat + ")";
}

// A channel no file holds once every one has been tried: why.
std::string etat_sans_programme(const std::vector<std::string>& siens,
                                const std::unordered_map<std::string, EtatFichier>& f,
                                const std::unordered_map<std::string, std::int64_t>& hors_ligne,
                                std::int64_t reessayer, std::int64_t t) {
    if (siens.empty()) return std::string(AUCUN_GUIDE);
    std::size_t injoignables = 0;
    std::optional<std::string> raison;
    for (const auto& a : siens) {
        const auto h = hors_ligne.find(std::string(serveur_de(a)));
        if (h != hors_ligne.end() && t - h->second < reessayer) {
            ++injoignables;
            continue;
        }
        const auto e = f.find(a);
        // A file read well: the channel is simply not in it.
        if (e == f.end() || !e->second.erreur) return std::string(AUCUN_GUIDE);
        if (!raison) raison = *e->second.erreur;
    }
    if (!raison) return "serveur injoignable";
    if (*raison == FICHIER_VIDE) return std::string(FICHIER_VIDE);
    return "échec : " + *raison;
}

}  // namespace

struct Guide::Etat {
    Reglages r;
    std::atomic<bool> arret{false};

    std::mutex m;
    // Set once by the first worker (under m), then only read.
    std::unique_ptr<Magasin> magasin;  // null when no store could be opened
    bool magasin_pret = false;
    std::condition_variable pret_cv, reveil_cv, repos_cv;
    // Bumped whenever there may be new work (a channel asked, a download
    // ended): every sleeping worker looks again.
    std::uint64_t generation = 1;
    // Per worker: asleep, and the generation it had looked at.
    std::vector<std::pair<bool, std::uint64_t>> dormeurs;
    bool liste_en_lecture = false;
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
    // Downloads under way, and their servers (one at a time from each).
    std::unordered_set<std::string> en_vol, serveurs_en_vol;

    std::int64_t maintenant() const { return r.horloge ? r.horloge() : horloge_systeme(); }

    void relancer() {
        ++generation;
        reveil_cv.notify_all();
    }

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

    // The next file the wanted channels need, the most recently asked first,
    // taken (marked as under way) before it is returned.
    std::optional<std::string> choisir(std::int64_t t) {
        std::vector<Demande> vues;
        Sources pub;
        std::unordered_map<std::string, EtatFichier> f;
        std::unordered_map<std::string, std::int64_t> hors_ligne;
        std::unordered_set<std::string> pris, serveurs_pris;
        {
            std::lock_guard v(m);
            for (const auto& [cle, d] : demandes)
                if (t - d.vu < r.attention.count()) vues.push_back(d);
            pub = publiques;
            f = fichiers;
            hors_ligne = injoignables;
            pris = en_vol;
            serveurs_pris = serveurs_en_vol;
        }
        std::sort(vues.begin(), vues.end(),
                  [](const auto& a, const auto& b) { return a.vu > b.vu; });
        const auto libre = [&](const std::string& a) {
            return !pris.count(a) && !serveurs_pris.count(std::string(serveur_de(a))) &&
                   !essaye(f, hors_ligne, a, t);
        };
        std::optional<std::string> choix;
        // Every file that may describe the channel is used: those known to
        // hold it, then its list's, those of its country first.
        for (const auto& d : vues) {
            for (const auto& h : magasin->fichiers_de(d.id))
                if (libre(h)) {
                    choix = h;
                    break;
                }
            if (choix) break;
            const auto& sources = d.sources ? d.sources : pub;
            if (!sources) continue;
            for (const auto& c : candidats(*sources, d.id))
                if (libre(c)) {
                    choix = c;
                    break;
                }
            if (choix) break;
        }
        if (!choix) return std::nullopt;
        std::lock_guard v(m);
        const auto serveur = std::string(serveur_de(*choix));
        // Another worker may have taken it meanwhile: the caller looks again.
        if (en_vol.count(*choix) || serveurs_en_vol.count(serveur)) return std::string();
        en_vol.insert(*choix);
        serveurs_en_vol.insert(serveur);
        return choix;
    }

    bool liste_utile(std::int64_t t) {
        std::lock_guard v(m);
        if (liste_en_lecture) return false;
        if (publiques && t - publiques_lues < r.relire_liste.count()) return false;
        const bool utile = std::any_of(demandes.begin(), demandes.end(),
                                       [](const auto& d) { return !d.second.sources; });
        liste_en_lecture = utile;
        return utile;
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
        liste_en_lecture = false;
        relancer();
    }

    void importer(const std::string& adresse, std::int64_t t) {
        auto options = r.import;
        options.arret = &arret;
        try {
            const auto bilan = importer_fichier(*magasin, adresse, t, options);
            journal::info("guide des programmes : %s importé (%d programmes)", adresse,
                          bilan.programmes);
            magasin->elaguer(t);
        } catch (const FichierVide& e) {
            if (arret) return;
            journal::warning(
                "guide des programmes : %s : fichier vide, programmes précédents gardés, nouvel "
                "essai dans %d min",
                adresse, r.reessayer.count() / 60);
            noter_echec(adresse, t, e.what());
        } catch (const EchecImport& e) {
            if (arret) return;
            journal::warning("guide des programmes : %s ignoré : %s", adresse, e.what());
            noter_echec(adresse, t, e.what());
        } catch (const EchecAmont& e) {
            journal::warning("guide des programmes : %s illisible : %s", adresse, e.what());
            noter_echec(adresse, t, e.what());
            // Only a server that cannot be reached at all holds its other
            // files; a slow or failing file says nothing of its neighbours.
            if (serveur_injoignable(e)) {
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
        // Downloads left by a run that ended half-way.
        std::error_code ec;
        const auto prefixe = r.base.filename().string() + ".recu-";
        for (fs::directory_iterator i(r.base.parent_path(), ec), fin; !ec && i != fin;
             i.increment(ec))
            if (i->path().filename().string().rfind(prefixe, 0) == 0) fs::remove(i->path(), ec);
        std::lock_guard v(m);
        magasin = std::move(ouvert);
        fichiers = std::move(connus);
        magasin_pret = true;
        pret_cv.notify_all();
        return magasin != nullptr;
    }

    void travailler(std::size_t numero) {
        while (!arret) {
            std::uint64_t vue;
            {
                std::lock_guard v(m);
                vue = generation;
            }
            const auto t = maintenant();
            if (liste_utile(t)) lire_liste(t);
            std::optional<std::string> fichier;
            try {
                fichier = choisir(t);
            } catch (const std::exception& e) {
                journal::warning("guide des programmes : %s", e.what());
            }
            if (fichier && fichier->empty()) continue;
            if (fichier) {
                importer(*fichier, t);
                std::lock_guard v(m);
                en_vol.erase(*fichier);
                serveurs_en_vol.erase(std::string(serveur_de(*fichier)));
                relancer();
                continue;
            }
            std::unique_lock v(m);
            // Something was asked meanwhile: look again first.
            if (generation != vue) continue;
            dormeurs[numero] = {true, vue};
            repos_cv.notify_all();
            // Files age: look again now and then even if nothing is asked.
            reveil_cv.wait_for(v, std::chrono::minutes(10),
                               [&] { return arret || generation != vue; });
            dormeurs[numero].first = false;
        }
    }

    bool au_repos() const {
        return std::all_of(dormeurs.begin(), dormeurs.end(),
                           [&](const auto& d) { return d.first && d.second == generation; });
    }
};

Guide::Guide(Reglages reglages) : etat_(std::make_shared<Etat>()) {
    etat_->r = std::move(reglages);
    const auto n = std::size_t(std::max(1, etat_->r.travailleurs));
    etat_->dormeurs.assign(n, {false, 0});
    // The store is opened (checked, rebuilt if need be) by the first worker,
    // beside the program's start rather than in its way.
    for (std::size_t i = 0; i < n; ++i)
        travailleurs_.emplace_back([etat = etat_, i] {
            if (i == 0) {
                if (!etat->ouvrir()) return;
                try {
                    etat->magasin->elaguer(etat->maintenant());
                } catch (const std::exception& e) {
                    journal::warning("guide des programmes : %s", e.what());
                }
            } else {
                std::unique_lock v(etat->m);
                etat->pret_cv.wait(v, [&] { return etat->magasin_pret; });
                if (!etat->magasin) return;
            }
            etat->travailler(i);
        });
}

Guide::~Guide() {
    {
        std::lock_guard v(etat_->m);
        etat_->arret = true;
        etat_->reveil_cv.notify_all();
    }
    for (auto& t : travailleurs_) {
        if (!t.joinable()) continue;
        if (etat_->r.detacher)
            t.detach();
        else
            t.join();
    }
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
        if (nouveau) e.relancer();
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
        const auto tenants = e.magasin->fichiers_de(id);
        const auto& s = propres ? propres : pub;
        if (!s && tenants.empty()) {
            ec.etat = "en cours : recherche des guides de la liste";
            liste_attendue = true;
            c.chaines.push_back(std::move(ec));
            continue;
        }
        auto siens = tenants;
        if (s)
            for (const auto& a : *s)
                if (std::find(siens.begin(), siens.end(), a) == siens.end()) siens.push_back(a);
        std::size_t k = 0;
        for (const auto& a : siens) {
            const bool essaye = e.essaye(f, hors_ligne, a, c.maintenant);
            k += essaye;
            attendus.insert(a);
            if (essaye) faits.insert(a);
        }
        if (k < siens.size())
            ec.etat = en_cours(k, siens.size());
        else if (!tenants.empty())
            ec.etat = etat_a_jour(tenants, f, c.maintenant);
        else
            ec.etat =
                etat_sans_programme(siens, f, hors_ligne, e.r.reessayer.count(), c.maintenant);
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
    return etat_->repos_cv.wait_for(v, limite, [&] { return etat_->au_repos(); });
}

}  // namespace kova::guide
