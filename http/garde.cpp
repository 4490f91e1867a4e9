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

bool hote_local(std::string_view hote) noexcept {
    const auto a = decouper_autorite(hote);
    // A Host names no user, and its port is digits when written.
    if (a.defaut != Autorite::Defaut::aucun || a.a_utilisateur || !chiffres(a.port)) return false;
    const std::string_view nom = a.hote;
    if (a.crochets) return nom == "::1";
    if (egal_sans_casse(nom, "localhost") || egal_sans_casse(nom, "localhost."))
        return true;
    // "a.localhost" but not "localhost" glued to another name ("evillocalhost").
    if (finit_par_sans_casse(nom, ".localhost") || finit_par_sans_casse(nom, ".localhost."))
        return nom.find_first_of(":/\\@") == std::string_view::npos;
    return est_ipv4(nom) && nom.starts_with("127.");
}

std::optional<Refus> garder(int majeure, int mineure, const wire::Champs& champs,
                            std::string_view chemin) {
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
    // relay or the list. Desktop players send no such field and pass.
    if (chemin == "/p" || chemin == "/api/playlist" || chemin == "/api/guide" ||
        chemin.starts_with("/api/verification")) {
        for (const auto& c : champs)
            if (egal_sans_casse(c.nom, "Sec-Fetch-Site") &&
                (egal_sans_casse(c.valeur, "cross-site") ||
                 egal_sans_casse(c.valeur, "same-site")))
                return interdit();
    }
    return std::nullopt;
}

std::optional<Refus> garder_ecriture(const wire::Champs& champs, std::uint16_t port) {
    const Refus refus{403, "Accès refusé",
                      "Cette action n'est acceptée que depuis le lecteur de ce service."};
    if (const auto site = wire::chercher(champs, "Sec-Fetch-Site"))
        return egal_sans_casse(*site, "same-origin") || egal_sans_casse(*site, "none")
                   ? std::nullopt
                   : std::optional(refus);
    const auto origine = wire::chercher(champs, "Origin");
    if (!origine || !egal_sans_casse(schema_de(*origine), "http")) return refus;
    const auto v = decouper_brut(*origine);
    // An origin is "http://host[:port]", nothing after.
    if (!v.chemin.empty() || v.a_requete || v.a_fragment || !hote_local(v.reseau)) return refus;
    const auto a = decouper_autorite(v.reseau);
    const std::string_view attendu = a.a_port ? a.port : "80";
    return attendu == std::to_string(port) ? std::nullopt : std::optional(refus);
}

}  // namespace kova
