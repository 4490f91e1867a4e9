/*
 * Plans recordings, starts them on time and stops or deletes them on request. Requests only write
 * to the store and wake the scheduler thread, which rereads the store on each pass, compares
 * states and times with the clock, and starts, resumes or closes what is due. Each started capture
 * gets a thread and a signal, kept by id in `taches_`. `verrou_` guards that map and the two flags
 * `arret_` and `a_revoir_`; store calls are made without holding it.
 */
#include "enregistreur/enregistreur.hpp"

#include <algorithm>
#include <system_error>

#include "base/journal.hpp"
#include "text/adresse.hpp"
#include "text/casse.hpp"

namespace kova::enregistreur {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ADRESSE_MAX = 8192;
// Counted in bytes, so an accented letter in UTF-8 uses two of the 300.
constexpr std::size_t NOM_MAX = 300;

void verifier_texte(const std::string& s, std::string_view quoi) {
    if (s.size() > NOM_MAX)
        throw Refusee(std::string(quoi) + " trop long (au plus " + std::to_string(NOM_MAX) +
                      " octets)");
    // The cast matters where char is signed: the bytes of an accented letter would be negative,
    // hence below 0x20, and the name would be refused.
    if (std::any_of(s.begin(), s.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        throw Refusee(std::string(quoi) + " ne peut pas contenir de caractère de contrôle");
}

}  // namespace

Enregistreur::Enregistreur(Reglages reglages) : r_(std::move(reglages)) {
    if (!r_.horloge)
        r_.horloge = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    if (!r_.espace_libre)
        r_.espace_libre = [](const fs::path& p) -> std::uint64_t {
            std::error_code ec;
            const auto s = fs::space(p, ec);
            // Unknown: nothing is stopped on a guess.
            return ec ? UINT64_MAX : std::uint64_t(s.available);
        };
    std::error_code ec;
    // A failure here is only logged, so the recordings already in the store can still be listed.
    fs::create_directories(r_.dossier, ec);
    if (ec)
        journal::error("enregistrements : dossier %s impossible à créer : %s", r_.dossier,
                       ec.message());
    std::string ecarte;
    magasin_ = std::make_unique<Magasin>(r_.base, ecarte);
    if (!ecarte.empty()) journal::warning("enregistrements : base écartée : %s", ecarte);
    // Started last, because the thread uses the store and the settings at once.
    planificateur_ = std::thread([this] { planifier(); });
}

Enregistreur::~Enregistreur() {
    {
        // The lock is released before the joins, since a capture takes it on its way out.
        // `supprime` stays false, which tells a capture to leave its recording resumable.
        std::lock_guard g(verrou_);
        arret_ = true;
        for (auto& [id, t] : taches_) t.signal->arret = true;
    }
    reveil_.notify_all();
    // The scheduler goes first: once it has ended nothing adds to or erases from `taches_`, so the
    // loop below needs no lock.
    planificateur_.join();
    for (auto& [id, t] : taches_)
        if (t.fil.joinable()) t.fil.join();
}

void Enregistreur::planifier() {
    std::unique_lock g(verrou_);
    while (!arret_) {
        // `tour` takes `verrou_` itself, and the mutex is not recursive.
        g.unlock();
        // An exception leaving a thread's function would end the whole program; here it costs one
        // pass, and the next one tries again.
        try {
            tour();
        } catch (const std::exception& ex) {
            journal::error_echec(ex, "enregistrements : échec du planificateur");
        }
        g.lock();
        // A request made during the pass has already set `a_revoir_`, so the wait returns at once
        // instead of losing it.
        reveil_.wait_for(g, r_.pas, [this] { return arret_ || a_revoir_; });
        a_revoir_ = false;
    }
}

void Enregistreur::tour() {
    {
        // Threads of finished recordings are joined.
        std::lock_guard g(verrou_);
        for (auto i = taches_.begin(); i != taches_.end();) {
            if (i->second.finie->load()) {
                i->second.fil.join();
                i = taches_.erase(i);
            } else {
                ++i;
            }
        }
    }
    const auto maintenant = r_.horloge();
    for (const auto& e : magasin_->tous()) {
        {
            std::lock_guard g(verrou_);
            if (arret_) return;
            if (taches_.contains(e.id)) continue;
        }
        if (e.etat == PREVU && e.debut <= maintenant) {
            if (e.fin <= maintenant) {
                magasin_->etat(e.id, ECHEC, "heure de fin passée avant le début (programme arrêté)");
                journal::warning("enregistrement %d « %s » : fin passée avant le début", e.id,
                                 e.nom);
            } else {
                lancer(e, false);
            }
        } else if (e.etat == EN_COURS) {
            // It ran when the program stopped.
            if (e.fin > maintenant) {
                lancer(e, true);
            } else {
                // With a last write at 1000 and an end at 1600, the gap is 600 seconds from 1000.
                // A zero `maj` means nothing was written, so there is no point to measure from.
                if (e.maj > 0 && e.fin > e.maj) magasin_->lacune(e.id, {e.maj, e.fin - e.maj});
                magasin_->etat(e.id, e.octets > 0 ? TERMINE : ECHEC,
                               "interrompu : le programme était arrêté avant la fin");
            }
        }
    }
}

void Enregistreur::lancer(const Enregistrement& e, bool reprise) {
    std::lock_guard g(verrou_);
    // Checked again under the lock that also covers the insertion: the destructor signals only the
    // tasks it finds in the map, and one added later would never be told to stop.
    if (arret_) return;
    Tache t;
    t.signal = std::make_shared<Signal>();
    t.finie = std::make_shared<std::atomic<bool>>(false);
    // The recording is captured by copy, as `e` refers to an element of the list local to `tour`.
    t.fil = std::thread([e, reprise, this, signal = t.signal, finie = t.finie] {
        capturer(e, reprise, r_, *magasin_, *signal);
        finie->store(true);
        std::lock_guard g(verrou_);
        a_revoir_ = true;
        reveil_.notify_all();
    });
    taches_.emplace(e.id, std::move(t));
}

std::vector<Enregistrement> Enregistreur::lister() {
    return magasin_->tous();
}

std::optional<Enregistrement> Enregistreur::trouver(std::int64_t id) {
    return magasin_->un(id);
}

Enregistrement Enregistreur::programmer(const Demande& d) {
    if (d.adresse.empty() || d.adresse.size() > ADRESSE_MAX)
        throw Refusee("adresse absente ou trop longue");
    const auto schema = schema_de(d.adresse);
    if (schema != "http" && schema != "https")
        throw Refusee("adresse invalide : seules les adresses http et https s'enregistrent");
    if (finit_par_sans_casse(decouper_cible(d.adresse).chemin, ".mpd"))
        throw Refusee(std::string(REFUS_DASH));
    verifier_texte(d.nom, "nom");
    verifier_texte(d.titre, "titre");
    const auto maintenant = r_.horloge();
    // A start in the past becomes now: asked for 900 at 1000, it gives 1000, and the 24 hours are
    // counted from there.
    const auto debut = std::max(d.debut.value_or(maintenant), maintenant);
    if (d.fin <= debut) throw Refusee("la fin doit venir après le début et après maintenant");
    if (d.fin - debut > DUREE_MAX) throw Refusee("un enregistrement dure au plus 24 heures");
    Enregistrement e;
    e.nom = d.nom.empty() ? "Enregistrement" : d.nom;
    e.titre = d.titre;
    e.adresse = d.adresse;
    e.debut = debut;
    e.fin = d.fin;
    e.etat = std::string(PREVU);
    e.id = magasin_->ajouter(e);
    journal::info("enregistrement %d « %s » programmé", e.id, e.nom);
    {
        std::lock_guard g(verrou_);
        a_revoir_ = true;
    }
    reveil_.notify_all();
    return e;
}

bool Enregistreur::supprimer(std::int64_t id) {
    {
        std::lock_guard g(verrou_);
        if (auto i = taches_.find(id); i != taches_.end()) {
            // Set before `arret`, so that a capture which sees the stop and then reads `supprime`
            // knows it is a deletion.
            i->second.signal->supprime = true;
            i->second.signal->arret = true;
        }
    }
    // Read before the row goes, because the file's name is needed afterwards.
    const auto e = magasin_->un(id);
    if (!e) return false;
    magasin_->supprimer(id);
    if (!e->fichier.empty()) {
        std::error_code ec;
        fs::remove(chemin(*e), ec);
    }
    journal::info("enregistrement %d « %s » supprimé", id, e->nom);
    return true;
}

std::uint64_t Enregistreur::libre() const {
    return r_.espace_libre(r_.dossier);
}

fs::path Enregistreur::chemin(const Enregistrement& e) const {
    // Joining an empty name would give the folder itself, so a recording without a file gets an
    // empty path.
    return e.fichier.empty() ? fs::path() : r_.dossier / fs::u8path(e.fichier);
}

bool Enregistreur::attendre(
    const std::function<bool(const std::vector<Enregistrement>&)>& condition,
    std::chrono::milliseconds limite) {
    const auto echeance = std::chrono::steady_clock::now() + limite;
    while (true) {
        // Tested before the deadline, so even a zero `limite` checks the list once.
        if (condition(lister())) return true;
        if (std::chrono::steady_clock::now() >= echeance) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace kova::enregistreur
