/*
 * Fetches an http or https URL and returns a response whose body is read from the connection on
 * demand. ouvrir sets the overall deadline and runs suivre_redirections, a second time without
 * certificate checks if the first failed on TLS and the options and address allow it. Each hop
 * opens its own connection, sends the request and has lire_tete consume the head; bytes received
 * beyond the head move into the response state. Body reads drain those bytes first, then the
 * connection, as the framing dictates. When a read meets the end of the stream or throws, clore
 * drops the connection and later reads return nothing.
 */
#include "upstream/amont.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "base/systeme.hpp"
#include "text/adresse.hpp"
#include "text/autorite.hpp"
#include "text/blancs.hpp"
#include "text/utf8.hpp"
#include "upstream/connexion.hpp"
#include "upstream/mandataire.hpp"
#include "upstream/requete_amont.hpp"
#include "upstream/tls.hpp"
#include "wire/morceaux.hpp"
#include "wire/reponse.hpp"

namespace kova {

using Genre = EchecAmont::Genre;
using Horloge = std::chrono::steady_clock;

namespace {

// Being noreturn, it can end a branch without a return statement after it.
[[noreturn]] void echec(Genre genre, const std::string& description) {
    throw EchecAmont(genre, description);
}

// Converts names and values from Latin-1 to UTF-8, keeping the order of the fields and any
// repeated ones.
wire::Champs champs_en_texte(const wire::Champs& champs) {
    wire::Champs r;
    r.reserve(champs.size());
    for (const auto& c : champs) r.push_back({depuis_latin1(c.nom), depuis_latin1(c.valeur)});
    return r;
}

}  // namespace

// ---------------------------------------------------------------- response

struct ReponseAmont::Etat {
    using Horloge = std::chrono::steady_clock;
    static constexpr std::size_t TAILLE_MORCEAU = 64 * 1024;  // one receive of a chunked body

    std::string adresse;
    int statut = 0;
    wire::Champs entetes;  // as text
    // Null once clore has run, so users of it outside the opening sequence test it first.
    std::unique_ptr<Connexion> connexion;
    // Raw bytes received but not yet delivered. With chunked framing they still contain the chunk
    // syntax, which the decoder strips.
    std::string tampon;
    std::size_t debut = 0;  // first unused byte of `tampon`
    wire::Cadrage cadrage;
    // Body bytes still owed to the reader. It counts down only under G::longueur; the other
    // framings ignore it.
    std::uint64_t reste = 0;
    wire::DecodeurMorceaux decodeur;
    // Set when no more body is to be read through this object, either because it ended or because
    // corps_direct gave it away.
    bool fini = false;
    std::string non_verifie;  // why the checked attempt was refused, after the retry

    // May be called repeatedly. The address, status, fields and framing are left alone, so the
    // accessors still answer after the body has ended and an error can still take the fields.
    void clore() {
        fini = true;
        if (connexion) connexion->fermer();
        connexion.reset();
        tampon.clear();
        debut = 0;
    }

    // Makes sure unused bytes are at hand; false at the end of the stream.
    bool remplir() {
        if (debut < tampon.size()) return true;
        tampon.clear();
        debut = 0;
        return connexion && connexion->recevoir(tampon);
    }

    // Collects up to n bytes, waiting as often as needed, so a shorter result means the body
    // ended. `entier` makes a body shorter than its announced length an error instead of a plain
    // end. After an exception the state is closed, so a further call returns an empty string
    // rather than resuming mid-stream.
    std::string lire(std::size_t n, bool entier) {
        std::string sortie;
        if (fini || n == 0) return sortie;
        try {
            lire_dans(sortie, n, entier);
        } catch (...) {
            clore();
            throw;
        }
        if (fini) clore();
        return sortie;
    }

    // lire(n, false) into the caller's memory.
    std::size_t lire_vers(char* dest, std::size_t n) {
        using G = wire::Cadrage::Genre;
        if (fini || n == 0) return 0;
        // Chunked bytes must pass through the decoder, so they cannot be received straight into
        // dest; the empty framing takes the same route to reach its end.
        if (cadrage.genre != G::longueur && cadrage.genre != G::jusqu_a_fermeture) {
            const auto s = lire(n, false);
            std::memcpy(dest, s.data(), s.size());
            return s.size();
        }
        const bool longueur = cadrage.genre == G::longueur;
        std::size_t pris = 0;
        try {
            while (pris < n) {
                if (longueur && reste == 0) break;
                std::size_t voulu = n - pris;
                // The minimum is taken in 64 bits and narrowed afterwards, so a remaining length
                // too large for size_t is not truncated. It also keeps a receive from running past
                // the body.
                if (longueur) voulu = std::size_t(std::min<std::uint64_t>(voulu, reste));
                std::size_t k;
                if (debut < tampon.size()) {
                    k = std::min(voulu, tampon.size() - debut);
                    std::memcpy(dest + pris, tampon.data() + debut, k);
                    debut += k;
                } else {
                    // With the buffer drained, bytes go directly to the caller's memory without an
                    // intermediate copy. A count of 0 means the stream ended, and the bytes
                    // gathered so far are still returned.
                    k = connexion ? connexion->recevoir_vers(dest + pris, voulu) : 0;
                    if (k == 0) {
                        fini = true;
                        break;
                    }
                }
                pris += k;
                if (longueur) reste -= k;
            }
            if (longueur && reste == 0) fini = true;
        } catch (...) {
            clore();
            throw;
        }
        if (fini) clore();
        return pris;
    }

    // One wait at most for the next bytes of the body (see lire_avant).
    std::optional<std::size_t> lire_avant(char* dest, std::size_t n,
                                          std::optional<Horloge::time_point> limite) {
        using G = wire::Cadrage::Genre;
        // Three results must be kept apart: a positive count is data, 0 is the end of the body (or
        // a request for nothing), and nullopt means that the deadline passed with nothing to
        // deliver.
        if (fini || n == 0) return 0;
        const auto recevoir = [&](char* vers, std::size_t taille) -> std::optional<std::size_t> {
            if (!connexion) return 0;
            if (limite) return connexion->recevoir_avant(vers, taille, *limite);
            return connexion->recevoir_vers(vers, taille);
        };
        std::optional<std::size_t> pris;
        try {
            switch (cadrage.genre) {
                case G::vide:
                    pris = 0;
                    break;
                case G::longueur:
                case G::jusqu_a_fermeture: {
                    const bool longueur = cadrage.genre == G::longueur;
                    std::size_t voulu = n;
                    if (longueur) voulu = std::size_t(std::min<std::uint64_t>(voulu, reste));
                    if (voulu == 0) {
                        pris = 0;
                    } else if (debut < tampon.size()) {
                        // Buffered bytes are returned alone, even if fewer than n, because topping
                        // them up could mean waiting.
                        pris = std::min(voulu, tampon.size() - debut);
                        std::memcpy(dest, tampon.data() + debut, *pris);
                        debut += *pris;
                    } else {
                        // A body cut short simply ends, as lire() has it.
                        pris = recevoir(dest, voulu);
                    }
                    // A timeout leaves pris empty: neither the count nor fini may change then, so
                    // the caller can try again later.
                    if (pris && longueur) reste -= *pris;
                    if (pris && (*pris == 0 || (longueur && reste == 0))) fini = true;
                    break;
                }
                case G::morceaux: {
                    std::string sortie;
                    for (;;) {
                        // The third argument is the room left in dest, which keeps the final copy
                        // within the caller's n bytes.
                        auto pas = decodeur.decoder(std::string_view(tampon).substr(debut), sortie,
                                                    n - sortie.size());
                        debut += pas.consommes;
                        if (pas.etat == wire::DecodeurMorceaux::Etat::fini) {
                            fini = true;
                            break;
                        }
                        if (pas.etat == wire::DecodeurMorceaux::Etat::malforme)
                            echec(Genre::protocole,
                                  "Corps en morceaux invalide : " + decodeur.erreur());
                        // Decoded data is delivered at once. Another receive happens only when the
                        // bytes at hand held nothing but chunk syntax or an incomplete piece, so a
                        // single call may wait several times here.
                        if (!sortie.empty()) break;
                        // Keep an unfinished line, then wait for more bytes.
                        tampon.erase(0, debut);
                        debut = 0;
                        const std::size_t avant = tampon.size();
                        // The buffer is grown so the receive can write behind the unfinished line,
                        // then cut to what came. With 5 bytes kept and 100 received, it goes from
                        // 5 to 65541 and back to 105; a timeout brings it back to 5.
                        tampon.resize(avant + TAILLE_MORCEAU);
                        std::optional<std::size_t> k;
                        try {
                            k = recevoir(tampon.data() + avant, TAILLE_MORCEAU);
                        } catch (...) {
                            tampon.resize(avant);
                            throw;
                        }
                        tampon.resize(avant + k.value_or(0));
                        if (!k) break;  // nothing came in time
                        if (*k == 0) {
                            // The decoder decides whether a close at this point still counts as a
                            // complete body.
                            if (decodeur.fin_acceptable()) {
                                fini = true;
                                break;
                            }
                            echec(Genre::protocole, "Corps en morceaux interrompu");
                        }
                    }
                    std::memcpy(dest, sortie.data(), sortie.size());
                    // If time ran out, sortie is empty and fini is false, so pris stays nullopt
                    // and is not mistaken for the end.
                    if (!sortie.empty() || fini) pris = sortie.size();
                    break;
                }
            }
        } catch (...) {
            clore();
            throw;
        }
        if (fini) clore();
        return pris;
    }

    // Appends to sortie until it holds n bytes or the body ends, and signals the end through fini
    // alone. It does not close anything itself: lire does so afterwards, for the normal end as
    // well as for exceptions.
    void lire_dans(std::string& sortie, std::size_t n, bool entier) {
        using G = wire::Cadrage::Genre;
        switch (cadrage.genre) {
            case G::vide:
                fini = true;
                return;
            case G::longueur:
            case G::jusqu_a_fermeture:
                while (sortie.size() < n) {
                    if (cadrage.genre == G::longueur && reste == 0) {
                        fini = true;
                        return;
                    }
                    if (!remplir()) {
                        // Only lire_tout asks for this strictness. lire(n) treats the early close
                        // as the end, as do lire_vers and lire_avant.
                        if (cadrage.genre == G::longueur && entier)
                            echec(Genre::protocole,
                                  "Corps de réponse plus court que sa longueur annoncée");
                        fini = true;
                        return;
                    }
                    std::size_t k = std::min(tampon.size() - debut, n - sortie.size());
                    if (cadrage.genre == G::longueur)
                        k = std::size_t(std::min<std::uint64_t>(k, reste));
                    sortie.append(tampon, debut, k);
                    debut += k;
                    reste -= cadrage.genre == G::longueur ? k : 0;
                }
                // Noticing the end with the last byte lets lire release the connection now,
                // without waiting for another call.
                if (cadrage.genre == G::longueur && reste == 0) fini = true;
                return;
            case G::morceaux:
                while (sortie.size() < n) {
                    auto pas = decodeur.decoder(std::string_view(tampon).substr(debut), sortie,
                                                n - sortie.size());
                    debut += pas.consommes;
                    if (pas.etat == wire::DecodeurMorceaux::Etat::fini) {
                        fini = true;
                        return;
                    }
                    if (pas.etat == wire::DecodeurMorceaux::Etat::malforme)
                        echec(Genre::protocole,
                              "Corps en morceaux invalide : " + decodeur.erreur());
                    // The decoder may have stopped because sortie is full; receiving more would
                    // then wait for bytes nobody asked for yet.
                    if (sortie.size() >= n) return;
                    // Keep an unfinished line, then wait for more bytes.
                    tampon.erase(0, debut);
                    debut = 0;
                    if (!connexion || !connexion->recevoir(tampon)) {
                        if (decodeur.fin_acceptable()) {
                            fini = true;
                            return;
                        }
                        echec(Genre::protocole, "Corps en morceaux interrompu");
                    }
                }
                return;
        }
    }
};

ReponseAmont::ReponseAmont(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
// The source is left with a null etat_, which is why the reading methods, fermer and the
// destructor test it.
ReponseAmont::ReponseAmont(ReponseAmont&&) noexcept = default;
// The connection held so far is closed before the new state comes in. Without the self-assignment
// test, that would close the very response being kept.
ReponseAmont& ReponseAmont::operator=(ReponseAmont&& autre) noexcept {
    if (this != &autre) {
        fermer();
        etat_ = std::move(autre.etat_);
    }
    return *this;
}
ReponseAmont::~ReponseAmont() {
    fermer();
}

// This and the other accessors of head data dereference etat_ directly, so they must not be called
// on a moved-from response.
const std::string& ReponseAmont::adresse_finale() const {
    return etat_->adresse;
}
int ReponseAmont::statut() const {
    return etat_->statut;
}

std::optional<std::string_view> ReponseAmont::entete(std::string_view nom) const {
    return wire::chercher(etat_->entetes, nom);
}

std::string ReponseAmont::entete(std::string_view nom, std::string_view defaut) const {
    return std::string(entete(nom).value_or(defaut));
}

// Gives the length announced in the head, not what is left to read. Chunked bodies and those that
// run until the close have no known length, hence nullopt.
std::optional<std::uint64_t> ReponseAmont::longueur() const {
    using G = wire::Cadrage::Genre;
    switch (etat_->cadrage.genre) {
        case G::vide:
            return 0;
        case G::longueur:
            return etat_->cadrage.longueur;
        default:
            return std::nullopt;
    }
}

const std::string& ReponseAmont::certificat_non_verifie() const {
    return etat_->non_verifie;
}

std::string ReponseAmont::lire(std::size_t n) {
    return etat_ ? etat_->lire(n, false) : std::string();
}

// Reads in slices of 1 MiB until an empty one, which marks the end because lire returns nothing
// only then. A body shorter than announced throws.
std::string ReponseAmont::lire_tout() {
    std::string tout;
    if (!etat_) return tout;
    for (;;) {
        auto morceau = etat_->lire(std::size_t(1) << 20, true);
        if (morceau.empty()) return tout;
        tout += morceau;
    }
}

// Reads up to one byte beyond plafond so the caller can tell an exact fit from an excess. With
// plafond 10, the first request is for 11 bytes: a result of size 11 means the body was too long,
// and 10 or fewer that it was read whole.
std::string ReponseAmont::lire_tout(std::size_t plafond) {
    std::string tout;
    if (!etat_) return tout;
    while (tout.size() <= plafond) {
        auto morceau = etat_->lire(std::min(std::size_t(1) << 20, plafond - tout.size() + 1), true);
        if (morceau.empty()) break;
        tout += morceau;
    }
    return tout;
}

std::size_t ReponseAmont::lire(char* dest, std::size_t n) {
    return etat_ ? etat_->lire_vers(dest, n) : 0;
}

std::optional<std::size_t> ReponseAmont::lire_avant(
    char* dest, std::size_t n, std::optional<std::chrono::steady_clock::time_point> limite) {
    return etat_ ? etat_->lire_avant(dest, n, limite) : 0;
}

// Hands the rest of the body to a caller that will read the socket itself. It works only for
// framings where socket bytes are body bytes, and only if the connection can expose a raw socket;
// otherwise nullopt is returned and the response stays readable as before.
std::optional<ReponseAmont::CorpsDirect> ReponseAmont::corps_direct() {
    using G = wire::Cadrage::Genre;
    if (!etat_ || etat_->fini || !etat_->connexion) return std::nullopt;
    auto& e = *etat_;
    if (e.cadrage.genre != G::longueur && e.cadrage.genre != G::jusqu_a_fermeture)
        return std::nullopt;
    const auto socket = e.connexion->socket_brut();
    if (!socket) return std::nullopt;
    CorpsDirect corps{*socket, e.tampon.substr(e.debut), std::nullopt, e.connexion->delai()};
    if (e.cadrage.genre == G::longueur) {
        // Buffered bytes beyond the body are cut off, and the remainder counts only what must
        // still come from the socket: with 100 bytes due and 30 buffered, corps.reste is 70.
        if (corps.deja_recus.size() > e.reste) corps.deja_recus.resize(std::size_t(e.reste));
        corps.reste = e.reste - corps.deja_recus.size();
    }
    // From here on the body is the caller's; the connection stays open
    // until fermer().
    e.fini = true;
    // The buffered bytes were copied into corps, so keeping them here would hold them twice.
    e.tampon.clear();
    e.debut = 0;
    return corps;
}

void ReponseAmont::surveiller(std::function<bool()> parti) {
    if (etat_ && etat_->connexion) etat_->connexion->surveiller(std::move(parti));
}

void ReponseAmont::regler_delai(std::chrono::milliseconds delai) {
    if (etat_ && etat_->connexion) etat_->connexion->regler_delai(delai);
}

// Does not look at fini, so it also closes a connection whose body went out through corps_direct.
void ReponseAmont::fermer() {
    if (etat_) etat_->clore();
}

// ---------------------------------------------------------------- redirects

namespace {

// Counts distinct targets, the starting address excluded. Once ten are recorded, any further
// redirect is refused, even to a target already seen.
constexpr std::size_t REDIRECTIONS_MAX = 10;
// A single target may be followed four times, which tolerates a site that redirects to the same
// page again; the fifth is refused. Together the two limits guarantee that the loop ends.
constexpr int REPETITIONS_MAX = 4;

// Reads the final head (an interim 100 is skipped); leaves the body's first
// bytes in `tampon`.
wire::TeteReponse lire_tete(Connexion& c, std::string& tampon) {
    using E = wire::LectureReponse::Etat;
    for (bool clos = false;;) {
        auto r = wire::lire_tete_reponse(tampon);
        if (r.etat == E::malforme) echec(Genre::protocole, "Réponse HTTP invalide : " + r.erreur);
        if (r.etat == E::complet) {
            tampon.erase(0, r.consommes);
            // The buffer may already hold the next head, so parsing is tried again before any
            // receive.
            if (r.tete.statut == 100) continue;
            return std::move(r.tete);
        }
        // Once clos is set no more is received: the loop makes its last passes over the bytes at
        // hand.
        if (!clos && c.recevoir(tampon)) continue;
        // The server has closed.
        if (tampon.empty())
            echec(Genre::connexion, "Connexion fermée par le serveur avant toute réponse");
        if (tampon.find('\n') == std::string::npos) {
            // A status line cut short: is what came at least HTTP?
            auto essai = wire::lire_tete_reponse(tampon + "\r\n\r\n");
            if (essai.etat == E::malforme)
                echec(Genre::protocole, "Réponse HTTP invalide : " + essai.erreur);
            echec(Genre::connexion, "Connexion fermée par le serveur au milieu de la ligne d'état");
        }
        // Reached with clos set only if the head still does not parse as complete after being
        // ended artificially below.
        if (clos) echec(Genre::connexion, "Connexion fermée par le serveur au milieu de l'en-tête");
        // After a whole status line, the close ends the head, as in common
        // clients; the body then runs until the close, so it is empty. A
        // last line without its end is dropped: it may be a truncated field.
        clos = true;
        // "HTTP/1.0 200 OK\r\nServ" loses "Serv" and gains an empty line, which completes the
        // head. The search for '\n' above guarantees that rfind finds one.
        tampon.erase(tampon.rfind('\n') + 1);
        tampon += "\r\n";
    }
}

// Other 3xx codes, such as 304, are not followed and reach the caller as a failure carrying their
// status.
bool redirection(int statut) {
    return statut == 301 || statut == 302 || statut == 303 || statut == 307 || statut == 308;
}

// `refus`: for the tolerant retry, why the checked attempt failed; `fin`:
// the whole exchange's limit.
ReponseAmont suivre_redirections(const std::string& depart, bool tolerante,
                                 const OptionsOuverture& o, Horloge::time_point fin,
                                 const std::string& refus = {}) {
    const auto delai = o.delai;
    const auto port_propre = o.port_propre;
    std::string url = depart;
    std::map<std::string, int> visites;
    for (;;) {
        auto a = preparer_requete(url);
        a.entetes = o.entetes;
        // Chosen anew at each hop, since a redirect can change the scheme or the host.
        const auto mandataire = mandataire_pour(a, systeme::variable);
        const auto* m = mandataire ? &*mandataire : nullptr;
        auto connexion = std::make_unique<Connexion>(delai);
        // Zero stands for no port to guard against.
        if (port_propre) connexion->interdire_boucle(port_propre);
        if (o.parti) connexion->surveiller(o.parti);
        // Set before connecting, so that connection setup counts against the overall limit too.
        connexion->limiter(fin);
        // The TLS configurations are only touched when https needs them.
        connexion->connecter(a, !a.https ? nullptr : tolerante ? &TLS_TOLERANT() : &TLS(), m);
        // Plain http goes to the proxy itself; https is tunnelled to the origin.
        const bool relaye = m && !a.https;
        connexion->envoyer(relaye ? texte_requete_mandataire(a, *m) : texte_requete(a));
        std::string tampon;
        // The head as a whole is bounded too, interim answers included.
        connexion->limiter(std::min(fin, Horloge::now() + FACTEUR_LIMITE_TETE * delai));
        auto tete = lire_tete(*connexion, tampon);
        // Puts back the overall limit; otherwise the shorter one for the head would go on to cut
        // off the body.
        connexion->limiter(fin);
        // A 407 is blamed on the proxy only when the proxy received the request itself. Through a
        // tunnel it would come from the origin and is handled like any other error status.
        if (relaye && tete.statut == 407) throw refus_identification(*m);

        auto etat = std::make_unique<ReponseAmont::Etat>();
        etat->adresse = url;
        etat->statut = tete.statut;
        etat->entetes = champs_en_texte(tete.champs);
        etat->cadrage = wire::cadrage(tete);
        etat->reste = etat->cadrage.longueur;
        // These bytes were received along with the head and are the start of the body; dropping
        // them would lose data.
        etat->tampon = std::move(tampon);
        etat->connexion = std::move(connexion);
        etat->non_verifie = refus;
        if (tete.statut >= 200 && tete.statut <= 299) return ReponseAmont(std::move(etat));

        // Closes the connection first, then builds the exception from the status, reason and
        // fields, which clore leaves intact. From here on the name hides the parameter `refus`,
        // already stored in non_verifie.
        auto refus = [&]() {
            etat->clore();
            return EchecAmont(tete.statut, depuis_latin1(tete.raison), etat->entetes);
        };
        if (!redirection(tete.statut)) throw refus();
        // Looked up in the raw fields, not in the copy converted to text, so the target keeps the
        // bytes the server sent. "URI" is consulted only when there is no "Location".
        auto lieu = wire::chercher(tete.champs, "Location");
        if (!lieu) lieu = wire::chercher(tete.champs, "URI");
        if (!lieu) throw refus();
        // No FTP client here: only web schemes are followed.
        if (const auto s = schema_de(*lieu); !s.empty() && s != "http" && s != "https")
            throw refus();
        auto cible = suivre_redirection(url, *lieu);
        const auto deja = visites.find(cible);
        if ((deja != visites.end() && deja->second >= REPETITIONS_MAX) ||
            visites.size() >= REDIRECTIONS_MAX)
            throw refus();
        ++visites[cible];
        // The redirect's body is dropped unread: the connection is not reused,
        // and a body cut short, badly framed or endless must not stop the
        // fetch over bytes nobody reads.
        etat->clore();
        url = std::move(cible);
    }
}

}  // namespace

ReponseAmont ouvrir(std::string_view url, const OptionsOuverture& o) {
    // A value that could end its line would add headers of its own.
    for (const auto& [nom, valeur] :
         {std::pair{"User-Agent", &o.entetes.agent}, std::pair{"Referer", &o.entetes.referent}})
        if (auto refus = valeur_entete_refusee(nom, *valeur)) echec(Genre::adresse, *refus);
    const std::string adresse(rogner_blancs(url));
    // Computed once, before the first attempt, so a tolerant retry gets only the time that is
    // left. Without a limit, the farthest time point makes later min() calls pick the other bound.
    const auto fin = o.limite_totale ? Horloge::now() + *o.limite_totale : Horloge::time_point::max();
    std::string refus;
    try {
        return suivre_redirections(adresse, false, o, fin);
    } catch (const EchecAmont& e) {
        // All three conditions are needed for a retry: the caller allows it, the failure came from
        // TLS, and the address qualifies. Anything else is rethrown unchanged.
        if (!o.tolerant || e.cause() != CauseEchec::tls || !reprise_tolerante_permise(adresse))
            throw;
        // Copied because the exception is gone once the handler ends; the retry's response carries
        // the text in certificat_non_verifie().
        refus = e.what();
    }
    // Once, from the start, without certificate checks; the answer says so.
    return suivre_redirections(adresse, true, o, fin, refus);
}

ReponseAmont ouvrir(std::string_view url, bool tolerant, std::chrono::milliseconds delai,
                    std::uint16_t port_propre) {
    OptionsOuverture o;
    o.tolerant = tolerant;
    o.delai = delai;
    o.port_propre = port_propre;
    return ouvrir(url, o);
}

// The address needs a network part and must have no user part, so one with credentials in it is
// not fetched again without checks. Being noexcept, it turns a parsing failure into a refusal.
bool reprise_tolerante_permise(std::string_view url) noexcept {
    try {
        const auto a = decouper(rogner_blancs(url));
        return a.reseau && !decouper_autorite(*a.reseau).a_utilisateur;
    } catch (...) {
        return false;
    }
}

// Passes port 0, which leaves the loop check off.
ReponseAmont ouvrir(std::string_view url, bool tolerant, std::chrono::milliseconds delai) {
    return ouvrir(url, tolerant, delai, 0);
}

ReponseAmont ouvrir(std::string_view url, bool tolerant) {
    return ouvrir(url, tolerant, std::chrono::duration_cast<std::chrono::milliseconds>(DELAI));
}

}  // namespace kova
