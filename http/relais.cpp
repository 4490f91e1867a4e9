// "/p": fetches an http or https address for the player and answers with its
// body, rewritten when it is an HLS list, raw as text on request, otherwise
// streamed through one block.
#include "http/relais.hpp"

#include <atomic>
#include <charconv>
#include <memory>

#include "base/journal.hpp"
#include "channels/amont.hpp"
#include "hls/m3u8.hpp"
#include "http/echec_ecriture.hpp"
#include "http/requete_relais.hpp"
#include "http/transfert.hpp"
#include "text/adresse.hpp"
#include "text/utf8.hpp"

namespace kova {

namespace {

constexpr std::string_view REFUS = "adresse refusee";

std::atomic<std::chrono::milliseconds::rep> delai_ms{
    std::chrono::duration_cast<std::chrono::milliseconds>(DELAI).count()};

// The announced length, when it is a plain decimal number.
std::optional<std::uint64_t> longueur_annoncee(std::optional<std::string_view> valeur) {
    if (!valeur || valeur->empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto fin = valeur->data() + valeur->size();
    const auto [p, ec] = std::from_chars(valeur->data(), fin, n);
    if (ec != std::errc() || p != fin) return std::nullopt;
    return n;
}

std::string trop_gros(std::string_view quoi, std::size_t plafond) {
    return std::string(quoi) + " trop volumineux (plus de " + std::to_string(plafond >> 20) +
           " Mio) : relais refusé";
}

std::uint64_t passer_corps(Reponse& r, ReponseAmont& reponse, char* bloc, std::size_t premiers);

}  // namespace

std::chrono::milliseconds delai_relais() {
    return std::chrono::milliseconds(delai_ms.load(std::memory_order_relaxed));
}

void regler_delai_relais(std::chrono::milliseconds delai) {
    delai_ms.store(delai.count(), std::memory_order_relaxed);
}

void relais(Reponse& r, std::string_view url, bool brut) {
    // Only web addresses; one that cannot even be split is bad input too.
    try {
        const auto schema = decouper(url).schema;
        if (schema != "http" && schema != "https") return r._envoyer(400, REFUS, "text/plain");
    } catch (const EchecAdresse&) {
        return r._envoyer(400, REFUS, "text/plain");
    }

    std::optional<ReponseAmont> ouverte;
    try {
        ouverte.emplace(ouvrir(url, true, delai_relais()));
    } catch (const EchecAmont& e) {
        if (e.genre() == EchecAmont::Genre::statut_erreur) {
            const int code = e.code() >= 400 && e.code() <= 599 ? e.code() : 502;
            return r._envoyer(code, {}, "text/plain");
        }
        // Connection, address and protocol failures alike: a server that
        // answers something else than HTTP is as unreachable as one that
        // does not answer.
        journal::info("relais %s : %s", std::string(url), e.what());
        return r._envoyer(502, e.what(), "text/plain");
    }
    // From here on the response is closed last, on every path (its
    // destructor does it when a failure escapes).
    auto& reponse = *ouverte;
    const std::string type(reponse.entete("Content-Type").value_or("application/octet-stream"));
    const auto longueur = reponse.entete("Content-Length");

    const auto annoncee = longueur_annoncee(longueur);
    if (brut && annoncee > PLAFOND_BRUT) {
        r._envoyer(502, trop_gros("Corps", PLAFOND_BRUT), "text/plain");
        reponse.fermer();
        return;
    }

    // The one block of this relay; never zero-filled.
    const auto bloc = std::make_unique_for_overwrite<char[]>(BLOC_RELAIS);
    const std::size_t premiers = reponse.lire(bloc.get(), PREMIERS_OCTETS);
    const std::string_view debut(bloc.get(), premiers);

    if (brut || est_m3u8(reponse.adresse_finale(), type, debut)) {
        const auto plafond = brut ? PLAFOND_BRUT : PLAFOND_HLS;
        const auto quoi = brut ? "Corps" : "Liste HLS";
        std::string corps;
        if (!annoncee || *annoncee <= plafond) {
            corps.reserve(annoncee ? std::size_t(*annoncee) : premiers);
            corps.append(debut);
            if (premiers == PREMIERS_OCTETS)
                corps += reponse.lire_tout(plafond - premiers);
            else if (annoncee && premiers < *annoncee)  // read whole, so it must be whole
                throw EchecAmont(EchecAmont::Genre::protocole,
                                 "Corps de réponse plus court que sa longueur annoncée");
        }
        if (corps.size() > plafond || (annoncee && *annoncee > plafond)) {
            r._envoyer(502, trop_gros(quoi, plafond), "text/plain");
        } else if (brut) {
            r._envoyer(200, corps, "text/plain; charset=utf-8");
        } else {
            std::string liste;
            try {
                liste = reecrire_m3u8(utf8_repare(corps), reponse.adresse_finale());
            } catch (const EchecAdresse& e) {
                r._envoyer(502, std::string("Liste HLS illisible : ") + e.what(), "text/plain");
                reponse.fermer();
                return;
            }
            r._envoyer(200, liste, "application/vnd.apple.mpegurl");
        }
        reponse.fermer();
        return;
    }

    r.commencer_reponse(200);
    r.ajouter_entete("Content-Type", type);
    if (longueur && !longueur->empty()) {
        r.ajouter_entete("Content-Length", *longueur);
    } else {
        r.ajouter_entete("Connection", "close");
    }
    r.terminer_entetes();

    std::uint64_t envoyes = 0;
    try {
        envoyes = passer_corps(r, reponse, bloc.get(), premiers);
    } catch (const EchecAmont& e) {
        // A reset upstream ends the stream in silence, cut short.
        if (e.cause() != CauseEchec::rupture) throw;
        r.fermer_apres_reponse();
    } catch (const EchecEcriture& e) {
        // So does a browser that went away.
        if (e.cause() != CauseEchec::rupture) throw;
        r.fermer_apres_reponse();
    }
    // A body shorter (or longer) than announced would leave the browser
    // waiting for bytes that never come: the connection ends instead.
    if (annoncee != envoyes) r.fermer_apres_reponse();
    reponse.fermer();
}

namespace {

// The first bytes (already in `bloc`), then blocks of exactly BLOC_RELAIS
// bytes, each written once complete; returns the count written.
std::uint64_t passer_corps(Reponse& r, ReponseAmont& reponse, char* bloc, std::size_t premiers) {
    r.ecrire_corps(std::string_view(bloc, premiers));
    std::uint64_t envoyes = premiers;
    if (premiers < PREMIERS_OCTETS) return envoyes;  // the body is over
    if (const auto bilan = transferer_direct(reponse, r.flux(), bloc, BLOC_RELAIS))
        return envoyes + bilan->octets;
    while (const auto n = reponse.lire(bloc, BLOC_RELAIS)) {
        r.ecrire_corps(std::string_view(bloc, n));
        envoyes += n;
    }
    return envoyes;
}

}  // namespace

void route_relais(const Demande& d, Reponse& r) {
    const auto p = lire_parametres_relais(decouper_cible(d.cible).requete);
    relais(r, p.url, p.brut);
}

}  // namespace kova
