// "/p": fetches an http or https address for the player and answers with its
// body, rewritten when it is an HLS list, raw as text on request, otherwise
// streamed through one block that goes out as bytes come (bloc.hpp).
#include "http/relais.hpp"

#include <memory>

#include "base/journal.hpp"
#include "hls/m3u8.hpp"
#include "http/bloc.hpp"
#include "http/echec_ecriture.hpp"
#include "http/requete_relais.hpp"
#include "http/services.hpp"
#include "http/transfert.hpp"
#include "text/adresse.hpp"
#include "text/autorite.hpp"
#include "text/utf8.hpp"
#include "upstream/amont.hpp"
#include "upstream/corps.hpp"

namespace kova {

namespace {

constexpr std::string_view REFUS = "adresse refusee";

// On every answer: what the relay hands over comes from anywhere, yet it is
// served from the player's origin. Opened in a tab of its own (a logo's
// « Ouvrir l'image dans un nouvel onglet »), a relayed SVG or HTML page gets
// an opaque origin and runs no script, and no type is guessed from content.
const wire::Champs PROTECTION = {{"Content-Security-Policy", "sandbox"},
                                 {"X-Content-Type-Options", "nosniff"}};

std::string trop_gros(std::string_view quoi, std::size_t plafond) {
    return std::string(quoi) + " trop volumineux (plus de " + std::to_string(plafond >> 20) +
           " Mio) : relais refusé";
}

// The first bytes of a streamed body, by the rule of every block (bloc.hpp).
struct Debut {
    std::size_t octets = 0;
    bool fini = false;  // the body has ended
};
Debut lire_debut(ReponseAmont& reponse, char* bloc);

std::uint64_t passer_corps(Reponse& r, ReponseAmont& reponse, char* bloc, const Debut& debut);

// The host an address names, for the log.
std::string hote_de(std::string_view url) {
    try {
        const auto a = decouper(url);
        if (a.reseau) return std::string(decouper_autorite(*a.reseau).hote);
    } catch (const EchecAdresse&) {
    }
    return std::string(url);
}

}  // namespace

bool HotesNonVerifies::premiere_fois(std::string_view hote) {
    std::lock_guard garde(verrou_);
    if (vus_.contains(hote)) return false;
    if (vus_.size() < MAX) vus_.emplace(hote);
    return true;
}

void relais(const ReglagesRelais& reglages, Reponse& r, std::string_view url, bool brut, bool cle,
            const EntetesChaine& chaine) {
    wire::Champs entetes = PROTECTION;
    const auto envoyer = [&r, &entetes](int code, std::string_view corps, std::string_view type) {
        r._envoyer(code, corps, type, entetes);
    };
    // Only web addresses; one that cannot even be split is bad input too.
    try {
        const auto schema = decouper(url).schema;
        if (schema != "http" && schema != "https") return envoyer(400, REFUS, "text/plain");
    } catch (const EchecAdresse&) {
        return envoyer(400, REFUS, "text/plain");
    }

    // Raw bodies are read whole: only a few at once.
    struct Tour {
        std::counting_semaphore<>* s = nullptr;
        ~Tour() {
            if (s) s->release();
        }
    } tour;
    if (brut) {
        if (!reglages.bruts->try_acquire_for(reglages.delai * FACTEUR_LIMITE_TETE)) {
            journal::info("relais %s : trop de listes brutes en cours", std::string(url));
            return envoyer(503, "trop de listes en cours de lecture, réessayez", "text/plain");
        }
        tour.s = reglages.bruts.get();
    }

    std::optional<ReponseAmont> ouverte;
    try {
        // Our own listening socket is never a hop.
        // A list may carry a login and a key decrypts: both come only from a
        // server whose certificate holds.
        // A browser that leaves while we wait for a slow upstream (the head
        // included) frees it at once, not when the next bytes come.
        OptionsOuverture o;
        o.tolerant = reglages.tolerance && !brut && !cle;
        o.delai = reglages.delai;
        o.port_propre = r.port_local();
        o.parti = [&r] { return r.navigateur_parti(); };
        o.entetes = chaine;
        ouverte.emplace(ouvrir(url, o));
    } catch (const EchecAmont& e) {
        if (e.genre() == EchecAmont::Genre::statut_erreur) {
            const int code = e.code() >= 400 && e.code() <= 599 ? e.code() : 502;
            return envoyer(code, {}, "text/plain");
        }
        // A browser that left while the head was awaited is no failure.
        if (e.cause() == CauseEchec::rupture && r.navigateur_parti())
            return r.fermer_apres_reponse();
        // Connection, address and protocol failures alike: a server that
        // answers something else than HTTP is as unreachable as one that
        // does not answer.
        journal::info("relais %s : %s", std::string(url), e.what());
        return envoyer(502, e.what(), "text/plain");
    }
    // From here on the response is closed last, on every path (its
    // destructor does it when a failure escapes).
    auto& reponse = *ouverte;
    if (const auto& refus = reponse.certificat_non_verifie(); !refus.empty()) {
        entetes.push_back({std::string(ENTETE_NON_VERIFIE), std::string(VALEUR_NON_VERIFIE)});
        const auto hote = hote_de(url);
        if (reglages.non_verifies->premiere_fois(hote))
            journal::warning("relais : connexion non vérifiée avec %s (%s) : le flux est lu "
                             "sans vérification du certificat",
                             hote, refus);
    }
    const std::string type(reponse.entete("Content-Type").value_or("application/octet-stream"));
    const auto refuser_gros = [&](std::string_view quoi, std::size_t plafond) {
        envoyer(502, trop_gros(quoi, plafond), "text/plain");
        reponse.fermer();
    };
    // A body read whole is bounded, and never taken cut short.
    std::optional<LecteurCorps> borne;
    const auto lire_borne = [&](auto&& lecture) {
        try {
            return lecture();
        } catch (const CorpsInterrompu&) {
            throw EchecAmont(EchecAmont::Genre::protocole,
                             "Corps de réponse plus court que sa longueur annoncée");
        }
    };
    if (brut) {
        try {
            borne.emplace(reponse, PLAFOND_BRUT);
        } catch (const CorpsTropVolumineux&) {
            return refuser_gros("Corps", PLAFOND_BRUT);
        }
    }

    // A failure before the head went out (a reset, a body shorter than
    // announced, a broken chunk) is answered, with its reason, and logged.
    const auto echouer = [&](const EchecAmont& e) {
        journal::info("relais %s : %s", std::string(url), e.what());
        envoyer(502, e.what(), "text/plain");
        reponse.fermer();
    };

    // The one block of this relay; never zero-filled.
    const auto bloc = std::make_unique_for_overwrite<char[]>(BLOC_RELAIS);
    Debut lu;
    try {
        if (borne) {
            lu.octets = lire_borne([&] { return borne->lire(bloc.get(), PREMIERS_OCTETS); });
        } else {
            lu = lire_debut(reponse, bloc.get());
        }
    } catch (const CorpsTropVolumineux&) {
        return refuser_gros("Corps", PLAFOND_BRUT);
    } catch (const EchecAmont& e) {
        if (e.cause() == CauseEchec::rupture && r.navigateur_parti())
            return r.fermer_apres_reponse();  // nobody left to answer
        return echouer(e);
    }
    const std::size_t premiers = lu.octets;
    const std::string_view debut(bloc.get(), premiers);

    if (brut || est_m3u8(reponse.adresse_finale(), type, debut)) {
        const auto plafond = brut ? PLAFOND_BRUT : PLAFOND_HLS;
        std::string corps(debut);
        try {
            if (!borne) borne.emplace(reponse, plafond, premiers);
            corps += lire_borne([&] { return borne->lire_tout(); });
        } catch (const CorpsTropVolumineux&) {
            return refuser_gros(brut ? "Corps" : "Liste HLS", plafond);
        } catch (const EchecAmont& e) {
            // Nobody left to answer.
            if (e.cause() == CauseEchec::rupture && r.navigateur_parti())
                return r.fermer_apres_reponse();
            return echouer(e);
        }
        if (brut) {
            envoyer(200, corps, "text/plain; charset=utf-8");
        } else {
            std::string liste;
            try {
                // Every address of the list is asked for as the list was.
                liste = reecrire_m3u8(utf8_repare(corps), reponse.adresse_finale(),
                                      suite_entetes(chaine));
            } catch (const EchecAdresse& e) {
                envoyer(502, std::string("Liste HLS illisible : ") + e.what(), "text/plain");
                reponse.fermer();
                return;
            }
            envoyer(200, liste, "application/vnd.apple.mpegurl");
        }
        reponse.fermer();
        return;
    }

    // The length the client frames, never a stray header beside it.
    const auto annoncee = reponse.longueur();
    r.commencer_reponse(200);
    r.ajouter_entete("Content-Type", type);
    // A body without a length of its own (chunked, or up to the close) goes
    // out without one, and the connection ends after it.
    if (annoncee) {
        r.ajouter_entete("Content-Length", std::to_string(*annoncee));
    } else {
        r.ajouter_entete("Connection", "close");
    }
    for (const auto& c : entetes) r.ajouter_entete(c.nom, c.valeur);
    r.terminer_entetes();

    std::uint64_t envoyes = 0;
    bool complet = false;  // the upstream body ended without a failure
    try {
        envoyes = passer_corps(r, reponse, bloc.get(), lu);
        complet = true;
    } catch (const EchecAmont& e) {
        // A reset upstream ends the stream in silence, cut short, as a
        // silent upstream does (time-outs are never logged); any other
        // failure is logged once, and the stream ends cut short as well.
        if (e.cause() != CauseEchec::rupture && e.cause() != CauseEchec::delai)
            journal::info("relais %s : %s", std::string(url), e.what());
        if (e.cause() == CauseEchec::delai) throw;
        r.fermer_apres_reponse();
    } catch (const EchecEcriture& e) {
        // So does a browser that went away.
        if (e.cause() != CauseEchec::rupture) throw;
        r.fermer_apres_reponse();
    }
    // A body shorter (or longer) than announced would leave the browser
    // waiting for bytes that never come: the connection ends instead.
    if (annoncee != envoyes) r.fermer_apres_reponse();
    if (complet && annoncee && envoyes < *annoncee)
        journal::info("relais %s : corps interrompu (%d octets sur %d)", std::string(url),
                      envoyes, *annoncee);
    reponse.fermer();
}

namespace {

// Whether `octets` may still grow into the start of an HLS list: nothing
// but ASCII white space, then a strict beginning of "#EXTM3U". Until it is
// settled, the first bytes wait for more, as the list test needs.
bool debut_de_liste_possible(std::string_view octets) {
    constexpr std::string_view ENTETE = "#EXTM3U";
    const auto i = octets.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string_view::npos) return true;
    const auto reste = octets.substr(i);
    return reste.size() < ENTETE.size() && ENTETE.starts_with(reste);
}

Debut lire_debut(ReponseAmont& reponse, char* bloc) {
    RegleBloc regle(PREMIERS_OCTETS);
    Debut d;
    for (;;) {
        const bool en_suspens = debut_de_liste_possible(std::string_view(bloc, d.octets));
        std::optional<RegleBloc::Instant> limite;
        if (d.octets > 0 && !en_suspens) limite = regle.echeance();
        const auto k = reponse.lire_avant(bloc + d.octets, PREMIERS_OCTETS - d.octets, limite);
        const auto maintenant = RegleBloc::Horloge::now();
        if (k && *k == 0) {
            d.fini = true;
            return d;
        }
        if (k) {
            regle.arrivee(*k, maintenant);
            d.octets += *k;
        }
        if (d.octets == PREMIERS_OCTETS) return d;
        if ((!k || regle.partir(maintenant)) &&
            !debut_de_liste_possible(std::string_view(bloc, d.octets)))
            return d;
    }
}

// The first bytes (already in `bloc`), then the rest, each block written
// once full or once its bytes have waited enough (bloc.hpp); returns the
// count written.
std::uint64_t passer_corps(Reponse& r, ReponseAmont& reponse, char* bloc, const Debut& debut) {
    r.ecrire_corps(std::string_view(bloc, debut.octets));
    std::uint64_t envoyes = debut.octets;
    if (debut.fini) return envoyes;
    RegleBloc regle(BLOC_RELAIS);
    if (const auto bilan = transferer_direct(reponse, r.flux(), regle, r.delai_ecriture()))
        return envoyes + bilan->octets;
    const auto ecrire = [&](std::size_t n) {
        r.ecrire_corps(std::string_view(bloc, n));
        envoyes += n;
        regle.vider();
    };
    for (;;) {
        const auto n = regle.en_attente();
        std::optional<RegleBloc::Instant> limite;
        if (n > 0) limite = regle.echeance();
        const auto k = reponse.lire_avant(bloc + n, BLOC_RELAIS - n, limite);
        const auto maintenant = RegleBloc::Horloge::now();
        if (k && *k == 0) break;
        if (k) regle.arrivee(*k, maintenant);
        if (!k || regle.partir(maintenant)) ecrire(regle.en_attente());
    }
    if (regle.en_attente() > 0) ecrire(regle.en_attente());
    return envoyes;
}

}  // namespace

void route_relais(const Services& services, const Demande& d, Reponse& r) {
    const auto p = lire_parametres_relais(decouper_cible(d.cible).requete);
    if (!p.refus.empty()) return r._envoyer(400, p.refus, "text/plain; charset=utf-8", PROTECTION);
    // A browser that leaves is a normal end, whenever it leaves: while the
    // relay waits for the server's first bytes or a whole list, or as the
    // answer goes out. Nothing is reported; a real upstream fault still is.
    try {
        relais(services.relais, r, p.url, p.brut, p.cle, p.entetes);
    } catch (const EchecAmont& e) {
        if (e.cause() != CauseEchec::rupture || !r.navigateur_parti()) throw;
        r.fermer_apres_reponse();
    } catch (const EchecEcriture& e) {
        if (e.cause() != CauseEchec::rupture) throw;
        r.fermer_apres_reponse();
    }
}

}  // namespace kova
