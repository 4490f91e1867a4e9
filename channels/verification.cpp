/*
 * Runs one check of a channel list at a time on a small pool of threads. demarrer() folds repeated
 * addresses, counts the verdicts still fresh and queues the rest by host. A worker takes a host,
 * probes one of its channels with no lock held, stores the verdict, then puts the host back in
 * line if channels are left. The worker that finds nothing queued or in flight closes the check,
 * unless a stop closed it before. The mutex of Etat guards the queues, the progress and the hosts'
 * turns, while the stop flags are atomic so that probes can read them without it.
 */
#include "channels/verification.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/journal.hpp"

namespace kova::verification {

namespace {

using Horloge = std::chrono::steady_clock;

std::int64_t horloge_systeme() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One check: its channels (addresses without repeats, each with how many
// channels of the list share it), queued by host.
struct Travail {
    Lot lot;
    std::vector<std::string> urls;                                   // without repeats
    std::vector<std::size_t> poids;                                  // channels per address
    // Indexes into urls and poids, which do not change once the check is published, so a worker
    // may read them unlocked.
    std::unordered_map<std::string, std::deque<std::size_t>> files;  // by host
    // A host leaves this line while one of its channels is probed, which keeps two workers of a
    // check off the same host.
    std::deque<std::string> prets;  // hosts with channels waiting and none in flight
    std::size_t en_vol = 0;
    std::atomic<bool> arrete{false};  // read by the probes without the lock
    Progression progression;
    Horloge::time_point depart;
    MemoireServeurs memoire;
};

// Walks ETATS rather than the map, so the order is fixed and a state no channel got still shows,
// as in "3 en service, 0 hors service".
std::string resume_journal(const Progression& p) {
    std::string texte;
    for (const auto etat : ETATS) {
        const auto n = p.resume.count(std::string(etat)) ? p.resume.at(std::string(etat)) : 0;
        if (!texte.empty()) texte += ", ";
        texte += std::to_string(n) + " " + std::string(etat);
    }
    return texte;
}

}  // namespace

struct Verificateur::Etat {
    // Declared before resultats, which is built from r.base: members are initialised in this
    // order, and the constructor's argument has been moved from by then.
    Reglages r;
    Resultats resultats;

    mutable std::mutex m;
    mutable std::condition_variable travail_cv, repos_cv, tour_cv;
    std::atomic<bool> fin_service{false};
    std::shared_ptr<Travail> travail;  // the current or last check
    std::size_t actifs = 0;            // workers busy with a channel
    // When each host may next be asked.
    std::unordered_map<std::string, Horloge::time_point> prochains;

    explicit Etat(Reglages reglages) : r(std::move(reglages)), resultats(r.base) {}

    std::int64_t maintenant() const { return r.horloge ? r.horloge() : horloge_systeme(); }

    // Waits for `hote`'s turn; throws Abandon when the check stops meanwhile.
    void attendre_tour(const std::string& hote, const Travail& t) {
        std::unique_lock v(m);
        const auto ici = Horloge::now();
        auto& prochain = prochains[hote];
        // The turn is booked before waiting, because the wait releases m: with 1000 ms between
        // requests, three probes arriving together get 0, 1000 and 2000 ms. A host not seen yet
        // starts from the clock's zero, so it goes at once.
        const auto tour = std::max(ici, prochain);
        prochain = tour + r.intervalle_hote;
        // The reference prochain must not be used past this wait: while m is released, conclure()
        // may erase the entry.
        tour_cv.wait_until(v, tour, [&] { return t.arrete || fin_service; });
        if (t.arrete || fin_service) throw Abandon();
    }

    void ajouter(Progression& p, std::size_t poids, const std::string& etat) {
        p.verifiees += poids;
        p.resume[etat] += poids;
    }

    // Under m: the check has nothing queued nor in flight.
    void conclure(Travail& t, std::string_view etat) {
        t.progression.etat = etat;
        t.progression.fin = maintenant();
        char duree[32];
        std::snprintf(duree, sizeof duree, "%.1f",
                      std::chrono::duration<double>(Horloge::now() - t.depart).count());
        if (auto* point = std::strchr(duree, '.')) *point = ',';
        // One line for the whole check, never one per channel.
        journal::info("vérification des chaînes de « %s » %s : %d chaînes sur %d en %s s (%s)",
                      t.lot.nom.empty() ? t.lot.source : t.lot.nom, etat, t.progression.verifiees,
                      t.progression.total, duree, resume_journal(t.progression));
        // Turns already past are forgotten; those to come still hold, for
        // the probes a stop leaves in flight and the next check.
        std::erase_if(prochains, [ici = Horloge::now()](const auto& p) { return p.second <= ici; });
        t.memoire.vider();
        repos_cv.notify_all();
    }

    void travailler() {
        std::unique_lock v(m);
        for (;;) {
            travail_cv.wait(v, [&] {
                return fin_service || (travail && !travail->prets.empty() && !travail->arrete);
            });
            if (fin_service) return;
            // The copy keeps this check alive while unlocked, even if demarrer() puts another in
            // its place.
            auto t = travail;
            const auto hote = std::move(t->prets.front());
            t->prets.pop_front();
            auto& file = t->files[hote];
            const auto i = file.front();
            file.pop_front();
            ++t->en_vol;
            ++actifs;
            v.unlock();

            std::optional<Verdict> verdict;
            try {
                verdict = sonder_une(*t, t->urls[i]);
            } catch (const Abandon&) {
            } catch (const std::exception& e) {
                // Never a reason to lose a worker: the channel gets what is known.
                verdict =
                    Verdict{std::string(HORS_SERVICE), std::string(ERREUR_SERVEUR), e.what(), {}};
            }
            if (verdict && !t->arrete) {
                try {
                    // A failed write costs only the stored row; the channel is still counted
                    // below.
                    resultats.ecrire(t->urls[i], *verdict, maintenant());
                } catch (const std::exception& e) {
                    journal::warning("vérification des chaînes : %s", e.what());
                }
            }

            v.lock();
            --actifs;
            --t->en_vol;
            // Tested again under m: a stop during the write has already closed the progress, which
            // must not move afterwards.
            if (verdict && !t->arrete) {
                ajouter(t->progression, t->poids[i], verdict->etat);
            }
            if (!t->files[hote].empty()) {
                t->prets.push_back(hote);
                travail_cv.notify_one();
            } else {
                t->files.erase(hote);
            }
            // An empty prets is not enough: a host in flight is missing from it and may still have
            // channels queued, hence the test on en_vol.
            if (!t->arrete && t->prets.empty() && t->en_vol == 0 && t->progression.etat == EN_COURS)
                conclure(*t, TERMINEE);
            if (actifs == 0) repos_cv.notify_all();
        }
    }

    Verdict sonder_une(Travail& t, const std::string& url) {
        struct AccesTravail final : Acces {
            Etat& e;
            Travail& t;
            Horloge::time_point limite;
            AccesTravail(Etat& e_, Travail& t_)
                : e(e_), t(t_), limite(Horloge::now() + e_.r.budget) {}
            ReponseAmont ouvrir(const std::string& url) override {
                e.attendre_tour(hote_de(url), t);
                // The time left is measured after the turn has come: with 40 s allowed and 35 s
                // spent, the request gets 5 s instead of 8.
                return kova::ouvrir(url, e.r.tolerance, std::min(e.r.delai, reste()), e.r.port_propre);
            }
            std::chrono::milliseconds reste() const {
                // Rounded up and held to at least 1 ms, so a spent budget never gives a zero or
                // negative delay.
                const auto r =
                    std::chrono::ceil<std::chrono::milliseconds>(limite - Horloge::now());
                return std::max(r, std::chrono::milliseconds(1));
            }
            bool abandon() override { return arrete() || Horloge::now() >= limite; }
            bool arrete() override { return t.arrete || e.fin_service; }
            MemoireServeurs& memoire() override { return t.memoire; }
        } acces(*this, t);
        return sonder(url, acces);
    }
};

Verificateur::Verificateur(Reglages reglages) : etat_(std::make_shared<Etat>(std::move(reglages))) {
    auto& e = *etat_;
    try {
        e.resultats.elaguer(e.maintenant() - e.r.conservation.count());
    } catch (const std::exception& echec) {
        journal::warning("vérification des chaînes : %s", echec.what());
    }
}

Verificateur::~Verificateur() {
    {
        // The flags are set under m, so that a worker cannot test them, miss the wake-up and then
        // sleep.
        std::lock_guard v(etat_->m);
        etat_->fin_service = true;
        if (etat_->travail) etat_->travail->arrete = true;
        etat_->travail_cv.notify_all();
        etat_->tour_cv.notify_all();
    }
    for (auto& t : travailleurs_) {
        // A detached worker holds its own shared pointer to Etat, which therefore outlives this
        // object.
        if (etat_->r.detacher)
            t.detach();
        else
            t.join();
    }
}

bool Verificateur::demarrer(Lot lot) {
    auto& e = *etat_;
    auto t = std::make_shared<Travail>();
    t->depart = Horloge::now();
    // Addresses without repeats, in the list's order.
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& url : lot.urls) {
        // For A, B, A this gives urls A, B and poids 2, 1, so the weights add up to the length of
        // the list.
        const auto [i, nouveau] = index.emplace(url, t->urls.size());
        if (nouveau) {
            t->urls.push_back(url);
            t->poids.push_back(1);
        } else {
            ++t->poids[i->second];
        }
    }
    const auto maintenant = e.maintenant();
    std::unordered_map<std::string, Resultat> connus;
    // With forcer, connus stays empty and everything below is queued. The store is read before m
    // is taken, so running workers are not held up.
    if (!lot.forcer) connus = e.resultats.chercher(t->urls);

    std::lock_guard v(e.m);
    if (e.travail && e.travail->progression.etat == EN_COURS) return false;
    auto& p = t->progression;
    p.etat = EN_COURS;
    p.source = lot.source;
    p.nom = lot.nom;
    p.total = lot.urls.size();
    p.debut = maintenant;
    for (std::size_t i = 0; i < t->urls.size(); ++i) {
        const auto c = connus.find(t->urls[i]);
        if (c != connus.end() && maintenant - c->second.quand < e.r.validite.count()) {
            e.ajouter(p, t->poids[i], c->second.verdict.etat);
            continue;
        }
        const auto hote = hote_de(t->urls[i]);
        auto& file = t->files[hote];
        if (file.empty()) t->prets.push_back(hote);
        file.push_back(i);
    }
    t->lot = std::move(lot);
    e.travail = t;
    // No worker would ever close a check with nothing to probe, so it is closed here.
    if (t->prets.empty()) {
        e.conclure(*t, TERMINEE);
        return true;
    }
    // The workers are made once, at the first check, and kept.
    while (travailleurs_.size() < e.r.simultanees)
        travailleurs_.emplace_back([etat = etat_] { etat->travailler(); });
    e.travail_cv.notify_all();
    return true;
}

void Verificateur::arreter() {
    auto& e = *etat_;
    std::lock_guard v(e.m);
    const auto& t = e.travail;
    if (!t || t->progression.etat != EN_COURS) return;
    // The probes in flight see this flag and their results are dropped; the check is closed now,
    // without waiting for them.
    t->arrete = true;
    t->prets.clear();
    t->files.clear();
    e.conclure(*t, ARRETEE);
    e.tour_cv.notify_all();
}

Progression Verificateur::progression() const {
    auto& e = *etat_;
    std::lock_guard v(e.m);
    if (!e.travail) {
        Progression p;
        p.revision = e.resultats.revision();
        return p;
    }
    auto p = e.travail->progression;
    // Played channels write too, check or not.
    p.revision = e.resultats.revision();
    return p;
}

std::vector<Resultat> Verificateur::resultats(std::int64_t revision, std::size_t limite) const {
    return etat_->resultats.depuis(revision, limite);
}

// Goes straight to the store; the progress of a check under way is not touched.
void Verificateur::noter_lecture(const std::string& url, const Verdict& verdict) {
    etat_->resultats.ecrire(url, verdict, etat_->maintenant());
}

bool Verificateur::attendre_repos(std::chrono::milliseconds limite) const {
    auto& e = *etat_;
    std::unique_lock v(e.m);
    // Both tests are needed: a stopped check is closed while its last probes may still be running.
    return e.repos_cv.wait_for(v, limite, [&] {
        return e.actifs == 0 && (!e.travail || e.travail->progression.etat != EN_COURS);
    });
}

}  // namespace kova::verification
