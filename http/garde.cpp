#include "http/garde.hpp"

#include "text/adresse.hpp"
#include "text/autorite.hpp"
#include "text/casse.hpp"

namespace kova {

namespace {

bool chiffres(std::string_view s) noexcept {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

Refus interdit() {
    return {403, "Accès refusé",
            "Ce service n'accepte que les demandes venues de cet ordinateur, sous le nom "
            "127.0.0.1 ou localhost."};
}

}  // namespace

bool origine_propre(std::string_view origine, int port) {
    try {
        const auto a = decouper(origine);
        if (a.schema != "http" || !a.reseau || !hote_local(*a.reseau)) return false;
        const auto autorite = decouper_autorite(*a.reseau);
        const std::string_view attendu = autorite.a_port ? autorite.port : "80";
        return attendu == std::to_string(port);
    } catch (const EchecAdresse&) {
        return false;
    }
}

bool route_protegee(std::string_view chemin) noexcept {
    return chemin == "/p" || chemin.starts_with("/api/") || chemin.starts_with("/enregistrements/");
}

bool hote_local(std::string_view hote) noexcept {
    const auto a = decouper_autorite(hote);
    // A Host names no user, and its port is digits when written.
    if (a.defaut != Autorite::Defaut::aucun || a.a_utilisateur || !chiffres(a.port)) return false;
    const std::string_view nom = a.hote;
    if (a.crochets) return nom == "::1";
    if (egal_sans_casse(nom, "localhost") || egal_sans_casse(nom, "localhost.")) return true;
    // "a.localhost" but not "localhost" glued to another name ("evillocalhost").
    if (finit_par_sans_casse(nom, ".localhost") || finit_par_sans_casse(nom, ".localhost."))
        return nom.find_first_of(":/\\@") == std::string_view::npos;
    return est_ipv4(nom) && nom.starts_with("127.");
}

std::optional<Refus> garder(int majeure, int mineure, const wire::Champs& champs,
                            std::string_view chemin, std::string_view methode, int port) {
    const wire::Champ* hote = nullptr;
    int hotes = 0;
    for (const auto& c : champs)
        if (egal_sans_casse(c.nom, "Host")) {
            hote = &c;
            ++hotes;
        }
    const bool http11 = majeure > 1 || (majeure == 1 && mineure >= 1);
    if (hotes > 1) return Refus{400, "Champ Host répété", "Une requête ne nomme qu'un seul hôte."};
    if (hotes == 0 && http11)
        return Refus{400, "Champ Host absent", "Une requête HTTP/1.1 doit nommer son hôte."};
    if (hote && !hote_local(hote->valeur)) return interdit();

    // Pages of another site may load the player's files, never reach the
    // relay or the API. Desktop players send none of these fields and pass.
    if (!route_protegee(chemin)) return std::nullopt;
    const auto site = wire::chercher(champs, "Sec-Fetch-Site");
    if (site && (egal_sans_casse(*site, "cross-site") || egal_sans_casse(*site, "same-site")))
        return interdit();
    // Older browsers send no Sec-Fetch-Site, but an Origin, or a Referer.
    const auto origine = wire::chercher(champs, "Origin");
    const auto referent = origine ? std::nullopt : wire::chercher(champs, "Referer");
    if (origine && !origine_propre(*origine, port)) return interdit();
    if (referent && !origine_propre(*referent, port)) return interdit();
    // What changes something must come from the player's own page: a form or
    // script of another page gets no say, even one that hides its origin.
    if (methode != "GET" && methode != "HEAD") {
        const bool meme_origine =
            site && (egal_sans_casse(*site, "same-origin") || egal_sans_casse(*site, "none"));
        if (!meme_origine && !(origine && origine_propre(*origine, port))) return interdit();
    }
    return std::nullopt;
}

}  // namespace kova
