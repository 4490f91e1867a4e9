/*
 * Records one stream to one file, from the first request to the final state in the store. The
 * address is opened again and again until the recording ends; what comes back decides whether it
 * is an HLS list, followed segment by segment, any other stream, copied as it comes, or DASH,
 * which is refused. Failures part ways by type: a Refus ends the recording, an undecipherable
 * segment counts as missing, and a source that stops answering opens an outage that lasts until
 * data comes back. Bytes are synced to disk before the store counts them, which is what a later
 * resume builds on.
 */
#include "enregistreur/capture.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <openssl/evp.h>

#include "base/journal.hpp"
#include "enregistreur/fichier.hpp"
#include "hls/liste.hpp"
#include "hls/m3u8.hpp"
#include "text/adresse.hpp"
#include "text/casse.hpp"
#include "upstream/amont.hpp"

namespace kova::enregistreur {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using horloge_stable = std::chrono::steady_clock;

namespace {

constexpr std::size_t LISTE_MAX = std::size_t(16) << 20;
constexpr std::size_t SEGMENT_MAX = std::size_t(256) << 20;
constexpr std::size_t BLOC_BRUT = 16384;
constexpr std::size_t CLE_MAX = 64;

// A failure that ends the recording at once (the address can never work).
class Refus : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A segment that cannot be deciphered: skipped like a missing one.
class Indechiffrable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// AES-128-CBC over a whole segment in memory. The key must hold 16 bytes, which Capture::cle() has
// checked. The padding that OpenSSL removes by default takes 1 to 16 bytes, so 32 bytes in give 16
// to 31 out.
std::string dechiffrer(std::string_view chiffre, std::string_view cle,
                       const std::array<unsigned char, 16>& iv) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    std::string clair(chiffre.size() + 16, '\0');
    int n = 0, fin = 0;
    // The context is tested first, and each step runs only if the one before succeeded. Padded CBC
    // is never empty and has a size that is a multiple of 16.
    if (!ctx || chiffre.empty() || chiffre.size() % 16 != 0 ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(cle.data()), iv.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(clair.data()), &n,
                          reinterpret_cast<const unsigned char*>(chiffre.data()),
                          int(chiffre.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(clair.data()) + n, &fin) !=
            1)
        throw Indechiffrable("segment AES-128 indéchiffrable");
    clair.resize(std::size_t(n + fin));
    return clair;
}

// Judged by content type, then path, then first bytes. The caller passes at most 16 of those, too
// few to reach a root element behind an XML declaration, so "<?xml" counts only along with an XML
// content type.
bool est_dash(std::string_view url, std::string_view type, std::string_view debut) {
    if (contient_sans_casse(type, "dash+xml")) return true;
    const auto chemin = decouper_cible(url).chemin;
    if (finit_par_sans_casse(chemin, ".mpd")) return true;
    return debut.starts_with("<MPD") ||
           (debut.starts_with("<?xml") && contient_sans_casse(type, "xml"));
}

std::string extension_brute(std::string_view type) {
    if (contient_sans_casse(type, "audio/mpeg")) return ".mp3";
    if (contient_sans_casse(type, "aac")) return ".aac";
    if (contient_sans_casse(type, "mp4")) return ".mp4";
    return ".ts";
}

class Capture {
  public:
    Capture(const Enregistrement& e, bool reprise, const Reglages& r, Magasin& m, const Signal& s)
        : e_(e), reprise_(reprise), r_(r), m_(m), s_(s) {
        octets_ = e.octets;
        duree_ms_ = e.duree_ms;
        manquants_ = e.manquants;
        // A file resumed already holds its initialisation section.
        sauter_carte_ = reprise && e.octets > 0;
    }

    void executer() noexcept {
        // Every exception ends in echouer(): the method is noexcept, so one that got out would end
        // the program.
        try {
            demarrer();
            boucle();
            conclure();
        } catch (const std::exception& ex) {
            echouer(ex.what());
        } catch (...) {
            echouer("échec inconnu");
        }
    }

  private:
    std::int64_t maintenant() const { return r_.horloge(); }
    // The one test for the end: a stop, a full disk, a finished list or the planned time. plein_
    // and termine_liste_ are set deep in the download code and take effect through here.
    bool fini() const {
        return s_.arret.load() || plein_ || termine_liste_ || maintenant() >= e_.fin;
    }

    // Waits `d`, watching for the end; false when it came.
    bool attendre(horloge_stable::duration d) const {
        // Sleeps in slices of 100 ms at most, so a stop or the planned end is noticed quickly even
        // during a long wait.
        const auto echeance = horloge_stable::now() + d;
        while (!fini()) {
            const auto reste = echeance - horloge_stable::now();
            if (reste <= reste.zero()) return true;
            std::this_thread::sleep_for(std::min<horloge_stable::duration>(reste, 100ms));
        }
        return false;
    }

    ReponseAmont ouvrir_(std::string_view url, bool cle = false) {
        auto rep = ouvrir(url, r_.tolerance && !cle, r_.delai, r_.port_propre);
        rep.surveiller([this] { return s_.arret.load(); });
        return rep;
    }

    void demarrer() {
        m_.nouvelle_partie(e_.id);
        m_.etat(e_.id, EN_COURS, "");
        // The time since the last stored progress was not recorded: last updated at 1000 and
        // resumed at 1060, the gap is 60 s from 1000.
        if (reprise_ && e_.maj > 0 && maintenant() > e_.maj)
            m_.lacune(e_.id, {e_.maj, maintenant() - e_.maj});
        journal::info("enregistrement %d « %s » : %s", e_.id, e_.nom,
                      reprise_ ? "repris après un arrêt du programme" : "commencé");
    }

    void boucle() {
        while (!fini()) {
            std::optional<ReponseAmont> rep;
            try {
                rep.emplace(ouvrir_(e_.adresse));
            } catch (const EchecAmont& ex) {
                // An address failure ends the recording; the other kinds are an outage, tried
                // again after r_.reprise.
                if (ex.genre() == EchecAmont::Genre::adresse) throw Refus(ex.what());
                panne(ex.what());
                if (!attendre(r_.reprise)) break;
                continue;
            }
            const std::string type = rep->entete("Content-Type", "");
            const std::string adresse = rep->adresse_finale();
            try {
                // These bytes are taken off the stream, so both paths below put them back in front
                // of the rest.
                std::string debut = rep->lire(16);
                if (est_dash(adresse, type, debut)) throw Refus(std::string(REFUS_DASH));
                if (est_m3u8(adresse, type, debut)) {
                    std::string texte = debut + rep->lire_tout(LISTE_MAX);
                    rep.reset();
                    if (texte.size() > LISTE_MAX) throw Refus("liste HLS de plus de 16 Mio");
                    hls(texte, adresse);
                } else {
                    brut(*rep, debut, type);
                }
            } catch (const EchecAmont& ex) {
                if (ex.genre() == EchecAmont::Genre::adresse) throw Refus(ex.what());
                // A read cut short by the end of the recording is no outage.
                if (fini()) break;
                panne(ex.what());
            }
            if (!fini() && !attendre(r_.reprise)) break;
        }
    }

    // The origin stopped answering: noted once, until it comes back.
    void panne(const std::string& raison) {
        // The reason follows the latest failure, while panne_ keeps the time of the first, from
        // which the gap is measured.
        raison_panne_ = raison;
        if (panne_) return;
        panne_ = maintenant();
        journal::warning("enregistrement %d « %s » : source injoignable : %s", e_.id, e_.nom,
                         raison);
        m_.raison(e_.id, "source injoignable : " + raison);
    }

    // It answers again; `perte`: something was lost meanwhile, a gap.
    void fin_panne(bool perte) {
        if (!panne_) return;
        const auto duree = std::max<std::int64_t>(1, maintenant() - *panne_);
        // Before the first byte there is no recording for a gap to interrupt.
        if (perte && octets_ > 0) m_.lacune(e_.id, {*panne_, duree});
        journal::info("enregistrement %d « %s » : source revenue après %d s", e_.id, e_.nom,
                      duree);
        m_.raison(e_.id, "");
        panne_.reset();
    }

    void preparer_fichier(std::string_view extension) {
        if (fichier_) return;
        if (e_.fichier.empty()) {
            e_.fichier = nom_fichier(e_.id, e_.nom, e_.titre, extension);
            // The name is stored before the file is opened, so that a resumed recording goes on in
            // the same file.
            m_.fichier(e_.id, e_.fichier);
        }
        chemin_ = r_.dossier / fs::u8path(e_.fichier);
        fichier_.emplace(chemin_, std::uint64_t(octets_));
        octets_ = std::int64_t(fichier_->taille());
    }

    bool place(std::size_t n) {
        if (r_.espace_libre(r_.dossier) >= r_.marge + n) return true;
        plein_ = true;
        return false;
    }

    // One segment (or an initialisation section), on the disk before the
    // store counts it.
    bool ecrire(std::string_view octets, std::int64_t duree_ms) {
        if (!place(octets.size())) return false;
        fichier_->ecrire(octets);
        // In this order, a crash can leave the store's count behind the file but not ahead of it.
        fichier_->synchroniser();
        octets_ = std::int64_t(fichier_->taille());
        duree_ms_ += duree_ms;
        m_.progression(e_.id, octets_, duree_ms_, manquants_, maintenant());
        return true;
    }

    // ---- HLS ----

    ListeHls charger_liste(const std::string& url) {
        auto rep = ouvrir_(url);
        auto texte = rep.lire_tout(LISTE_MAX);
        if (texte.size() > LISTE_MAX) throw Refus("liste HLS de plus de 16 Mio");
        return lire_liste_hls(texte);
    }

    const VarianteHls& variante(const std::vector<VarianteHls>& v) const {
        // Takes the highest bitrate within debit_max (0: no limit), or the lowest of all when none
        // fits: from 800, 2000 and 5000, a limit of 3000 gives 2000 and a limit of 500 gives 800.
        // The vector must not be empty.
        const VarianteHls* choisie = nullptr;
        const VarianteHls* plus_basse = &v.front();
        for (const auto& x : v) {
            if (x.debit < plus_basse->debit) plus_basse = &x;
            if (r_.debit_max && x.debit > r_.debit_max) continue;
            if (!choisie || x.debit > choisie->debit) choisie = &x;
        }
        return choisie ? *choisie : *plus_basse;
    }

    // The sequence to start from: the live edge, reaching back to the
    // recording's start when the window still holds it.
    std::uint64_t depart(const ListeHls& l) const {
        if (l.finie) return l.segments.front().sequence;
        // Walks back from the newest segment. With 6 s segments and a start 15 s ago, it adds up
        // 6, then 12, and stops at the third from last, which brings the total to 18 s. A resumed
        // recording wants 0 s and takes the newest. The list must not be empty.
        const double voulu = reprise_ ? 0.0 : double(maintenant() - e_.debut);
        double cumul = 0;
        std::size_t i = l.segments.size() - 1;
        while (i > 0 && cumul + l.segments[i].duree < voulu) cumul += l.segments[i--].duree;
        return l.segments[i].sequence;
    }

    // Tells the loop in hls() what to do next: go on after ecrit or manque, reload and retry after
    // panne, return after plein.
    enum class Issue { ecrit, manque, panne, plein };

    void hls(const std::string& texte, std::string adresse) {
        auto liste = lire_liste_hls(texte);
        if (!liste.variantes.empty()) {
            // From here on the variant's address is the one reloaded, and the base its segments
            // are resolved against.
            adresse = resoudre_liste(adresse, variante(liste.variantes).uri);
            liste = charger_liste(adresse);
            if (!liste.variantes.empty()) throw Refus("liste HLS sans segments");
        }
        if (liste.segments.empty()) throw Refus("liste HLS sans segments");
        // The first segment alone settles the extension: an initialisation section means MP4.
        const bool mp4 = !liste.segments.front().carte.empty();
        preparer_fichier(mp4 ? ".mp4" : ".ts");
        std::optional<std::uint64_t> prochaine;
        while (true) {
            const auto debut_tour = horloge_stable::now();
            bool nouveaux = false;
            if (!liste.segments.empty()) {
                const auto premiere = liste.segments.front().sequence;
                const auto derniere = liste.segments.back().sequence;
                // A list up to 3 behind is taken for a stale copy: waiting for 100, a last segment
                // of 97 changes nothing, while 96 means the numbering started over.
                if (!prochaine || derniere + 3 < *prochaine) {
                    // First look, or the origin started its numbering over.
                    if (prochaine) fin_panne(true);
                    prochaine = depart(liste);
                } else if (premiere > *prochaine) {
                    // The window moved past segments never fetched.
                    if (panne_) {
                        fin_panne(true);
                    } else if (octets_ > 0) {
                        // With 50 wanted, 53 first and a target of 6 s, the gap is 18 s. During an
                        // outage fin_panne() notes the gap instead, so the loss is not counted
                        // twice.
                        const double cible = liste.duree_cible > 0 ? liste.duree_cible : 6;
                        m_.lacune(e_.id,
                                  {maintenant(), std::int64_t(cible * double(premiere - *prochaine))});
                    }
                    prochaine = premiere;
                }
                for (const auto& s : liste.segments) {
                    if (s.sequence < *prochaine) continue;
                    if (fini()) return;
                    const auto issue = segment(s, adresse);
                    if (issue == Issue::plein) return;
                    // prochaine stays put, so the same segment is asked for again after the next
                    // reload.
                    if (issue == Issue::panne) break;
                    // Moved on for a missing segment too, which is therefore not tried twice.
                    prochaine = s.sequence + 1;
                    nouveaux = true;
                    if (issue == Issue::ecrit) fin_panne(false);
                }
            }
            // Finished only once the last segment has been dealt with; an outage midway sends the
            // loop round again. The flag makes fini() true, which keeps boucle() from opening the
            // list anew.
            if (liste.finie && prochaine && !liste.segments.empty() &&
                *prochaine > liste.segments.back().sequence) {
                termine_liste_ = true;
                return;
            }
            // About once per target duration, half of it when nothing moved.
            double periode = liste.duree_cible > 0 ? liste.duree_cible : 6;
            if (!nouveaux) periode /= 2;
            // A target of 6 s gives 6 s, or 3 s when nothing was new; the time this turn took is
            // then deducted.
            periode = std::clamp(periode, 0.5, 10.0);
            const auto attente = std::chrono::duration_cast<horloge_stable::duration>(
                                     std::chrono::duration<double>(periode)) -
                                 (horloge_stable::now() - debut_tour);
            if (!attendre(std::max<horloge_stable::duration>(attente, 100ms))) return;
            // Asks until a list arrives or the recording ends. Staying in this loop keeps
            // prochaine, so recording picks up where it stopped.
            while (true) {
                try {
                    liste = charger_liste(adresse);
                    break;
                } catch (const EchecAmont& ex) {
                    if (ex.genre() == EchecAmont::Genre::adresse) throw Refus(ex.what());
                    panne(ex.what());
                    if (!attendre(r_.reprise)) return;
                }
            }
        }
    }

    std::string telecharger(const std::string& url, const std::optional<SegmentHls::Plage>& plage) {
        if (!plage) {
            auto rep = ouvrir_(url);
            auto corps = rep.lire_tout(SEGMENT_MAX);
            if (corps.size() > SEGMENT_MAX) throw Refus("segment de plus de 256 Mio");
            return corps;
        }
        // Ranges are cut from the whole resource, fetched once while its
        // segments follow one another.
        if (ressource_url_ != url) {
            // Emptied first and named last: if the request fails, no address is left standing for
            // content that is not its own.
            ressource_.clear();
            ressource_url_.clear();
            auto rep = ouvrir_(url);
            ressource_ = rep.lire_tout(SEGMENT_MAX);
            if (ressource_.size() > SEGMENT_MAX) throw Refus("ressource de plus de 256 Mio");
            ressource_url_ = url;
        }
        // Written as a subtraction so that large values cannot wrap round: in 1000 bytes, 200 from
        // 900 fails because 200 > 100. The kind chosen makes segment() count the segment as
        // missing rather than the source as down.
        if (plage->debut > ressource_.size() || plage->longueur > ressource_.size() - plage->debut)
            throw EchecAmont(EchecAmont::Genre::statut_erreur, "plage hors de la ressource");
        return ressource_.substr(std::size_t(plage->debut), std::size_t(plage->longueur));
    }

    // Keys are kept by address for the whole capture, as segments often share one. Only a key of
    // exactly 16 bytes is kept; after a failure the next segment that needs it asks again.
    const std::string& cle(const std::string& url) {
        auto i = cles_.find(url);
        if (i != cles_.end()) return i->second;
        auto rep = ouvrir_(url, true);
        auto cle = rep.lire_tout(CLE_MAX);
        if (cle.size() != 16) throw Indechiffrable("clé AES-128 invalide");
        return cles_.emplace(url, std::move(cle)).first->second;
    }

    Issue segment(const SegmentHls& s, const std::string& base) {
        try {
            // The section goes in front of the first segment that uses it, and again whenever it
            // changes. carte_ is updated after the write, so a failed attempt is repeated.
            if (!s.carte.empty() && s.carte != carte_) {
                const auto init = telecharger(resoudre_liste(base, s.carte), std::nullopt);
                // After a resume the first section is fetched but not written; the flag then
                // drops, so that a different one later is.
                if (!sauter_carte_ && !ecrire(init, 0)) return Issue::plein;
                sauter_carte_ = false;
                carte_ = s.carte;
            }
            auto donnees = telecharger(resoudre_liste(base, s.uri), s.plage);
            if (s.cle.methode == "AES-128") {
                std::array<unsigned char, 16> iv{};
                if (s.cle.iv) {
                    iv = *s.cle.iv;
                } else {
                    // Without an explicit IV, HLS uses the sequence number as a 16-byte big-endian
                    // value: 258 puts 1 in iv[14] and 2 in iv[15].
                    for (int i = 0; i < 8; ++i)
                        iv[std::size_t(15 - i)] = static_cast<unsigned char>(s.sequence >> (8 * i));
                }
                donnees = dechiffrer(donnees, cle(resoudre_liste(base, s.cle.uri)), iv);
            } else if (s.cle.methode != "NONE") {
                throw Refus("chiffrement " + s.cle.methode + " non pris en charge");
            }
            if (!ecrire(donnees, std::int64_t(s.duree * 1000 + 0.5))) return Issue::plein;
            return Issue::ecrit;
        } catch (const EchecAmont& ex) {
            // An error status concerns this segment alone, which is given up; any other failure is
            // taken for an outage and the segment stays wanted.
            if (ex.genre() != EchecAmont::Genre::statut_erreur) {
                panne(ex.what());
                return Issue::panne;
            }
            return manque(s, ex.what());
        } catch (const Indechiffrable& ex) {
            return manque(s, ex.what());
        } catch (const EchecAdresse& ex) {
            return manque(s, ex.what());
        }
    }

    Issue manque(const SegmentHls& s, const std::string& raison) {
        ++manquants_;
        journal::warning("enregistrement %d « %s » : segment %s manquant (%s)", e_.id, e_.nom,
                         std::to_string(s.sequence), raison);
        m_.progression(e_.id, octets_, duree_ms_, manquants_, maintenant());
        return Issue::manque;
    }

    // ---- any other stream ----

    void brut(ReponseAmont& rep, const std::string& debut, const std::string& type) {
        preparer_fichier(extension_brute(type));
        // Nothing here can ask for earlier data, so whatever passed during the outage is lost.
        fin_panne(true);
        rep.surveiller([this] { return fini(); });
        const auto depart = horloge_stable::now();
        const auto duree_avant = duree_ms_;
        auto derniere = depart;
        std::string bloc = debut;
        try {
            while (true) {
                // An empty block means the source closed the stream. Before the end of the
                // recording this opens an outage, and boucle() connects again.
                if (bloc.empty()) {
                    if (!fini()) panne("flux interrompu par la source");
                    break;
                }
                if (!place(bloc.size())) break;
                fichier_->ecrire(bloc);
                const auto t = horloge_stable::now();
                // No segments here: synced about once a second.
                if (t - derniere >= 1s) {
                    synchroniser_brut(duree_avant, depart);
                    derniere = t;
                }
                if (fini()) break;
                bloc = rep.lire(BLOC_BRUT);
            }
        } catch (...) {
            // Cut off (or stopped while waiting): what came is kept.
            synchroniser_brut(duree_avant, depart);
            throw;
        }
        synchroniser_brut(duree_avant, depart);
    }

    void synchroniser_brut(std::int64_t duree_avant, horloge_stable::time_point depart) {
        fichier_->synchroniser();
        octets_ = std::int64_t(fichier_->taille());
        // Worked out afresh from the start of the connection instead of added up: with 60000 ms
        // before, calls after 1 s and 2 s give 61000 and 62000.
        duree_ms_ = duree_avant + std::chrono::duration_cast<std::chrono::milliseconds>(
                                      horloge_stable::now() - depart)
                                      .count();
        m_.progression(e_.id, octets_, duree_ms_, manquants_, maintenant());
    }

    // ---- the end ----

    void conclure() {
        // Deletion is tested first, since a stop alone must leave the file and the state as they
        // are.
        if (s_.supprime.load()) return supprimer();
        if (s_.arret.load()) return;  // resumed at the next start
        if (panne_ && octets_ > 0) m_.lacune(e_.id, {*panne_, maintenant() - *panne_});
        std::string raison;
        if (plein_)
            raison = "arrêté : moins de " + taille_lisible(r_.marge) + " libres sur le disque";
        // With nothing received the recording is a failure, even when its time simply ran out. A
        // full disk with data already kept is a normal end, with a reason.
        if (octets_ == 0) {
            if (raison.empty())
                raison = raison_panne_.empty() ? "rien reçu de la source"
                                               : "rien reçu de la source : " + raison_panne_;
            return echouer(raison);
        }
        m_.etat(e_.id, TERMINE, raison);
        journal::info("enregistrement %d « %s » : terminé (%s, %d s, %d segments manquants)%s",
                      e_.id, e_.nom, taille_lisible(std::uint64_t(octets_)), duree_ms_ / 1000,
                      manquants_, raison.empty() ? "" : " ; " + raison);
    }

    void echouer(const std::string& raison) noexcept {
        try {
            if (s_.supprime.load()) return supprimer();
            if (s_.arret.load() && raison.empty()) return;
            m_.etat(e_.id, ECHEC, raison);
            journal::warning("enregistrement %d « %s » : échec : %s", e_.id, e_.nom, raison);
        } catch (const std::exception& ex) {
            journal::error_echec(ex, "enregistrement %d : état impossible à garder", e_.id);
        }
    }

    void supprimer() {
        // Closed first, as some systems refuse to remove an open file.
        fichier_.reset();
        std::error_code ec;
        if (!chemin_.empty()) fs::remove(chemin_, ec);
    }

    Enregistrement e_;
    bool reprise_;
    const Reglages& r_;
    Magasin& m_;
    const Signal& s_;

    std::optional<FichierAjout> fichier_;
    fs::path chemin_;
    std::int64_t octets_ = 0, duree_ms_ = 0, manquants_ = 0;
    std::optional<std::int64_t> panne_;  // since when the origin does not answer
    std::string raison_panne_;
    bool plein_ = false;
    bool termine_liste_ = false;
    bool sauter_carte_ = false;
    std::string carte_;
    std::map<std::string, std::string> cles_;
    std::string ressource_url_, ressource_;
};

void ajouter_nom(std::string& sortie, std::string_view nom) {
    // A dash is owed here but written only before the next kept character, so none trails: "42"
    // followed by "Été 24" gives "42-t-24".
    bool tiret = !sortie.empty() && sortie.back() != '-';
    for (unsigned char c : nom) {
        if (sortie.size() >= 80) break;
        const bool garde = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (garde) {
            if (tiret) sortie += '-';
            tiret = false;
            sortie += char(c);
        } else if (c < 0x80 || c >= 0xC0) {
            // One dash for every run of other characters (a UTF-8 sequence counts once).
            tiret = true;
        }
    }
}

}  // namespace

void capturer(const Enregistrement& e, bool reprise, const Reglages& reglages, Magasin& magasin,
              const Signal& signal) noexcept {
    Capture(e, reprise, reglages, magasin, signal).executer();
}

std::string nom_fichier(std::int64_t id, std::string_view nom, std::string_view titre,
                        std::string_view extension) {
    // The id comes first, so two recordings of the same programme get different names: 7, "News",
    // "Le soir" and ".ts" give "7-News-Le-soir.ts". The extension is added outside the length
    // limit.
    std::string s = std::to_string(id);
    ajouter_nom(s, nom);
    ajouter_nom(s, titre);
    return s + std::string(extension);
}

std::string taille_lisible(std::uint64_t octets) {
    constexpr const char* UNITES[] = {"octets", "Kio", "Mio", "Gio", "Tio"};
    int u = 0;
    double v = double(octets);
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char tampon[32];
    // A decimal is shown only for a value under 10 that is not whole: 1536 gives "1,5 Kio" and
    // 2048 gives "2 Kio".
    if (u == 0 || v >= 10 || v == double(std::uint64_t(v)))
        std::snprintf(tampon, sizeof tampon, "%.0f %s", v, UNITES[u]);
    else
        std::snprintf(tampon, sizeof tampon, "%.1f %s", v, UNITES[u]);
    std::string s = tampon;
    if (const auto p = s.find('.'); p != std::string::npos) s[p] = ',';
    return s;
}

}  // namespace kova::enregistreur
