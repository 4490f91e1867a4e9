/*
 * Answers a guide request in three stages: the raw query is parsed and checked, the guide store is
 * asked, and the result is written out as JSON. lire_parametres_guide does all the checking, so
 * the store is asked only with parameters inside the limits; a refusal travels back as a French
 * text and becomes a 400. A store that is absent or throws becomes a 503. Nothing is kept between
 * two requests.
 */
#include "http/route_guide.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include <boost/json.hpp>

#include "guide/guide.hpp"
#include "guide/horaire.hpp"
#include "http/services.hpp"
#include "text/adresse.hpp"
#include "text/blancs.hpp"
#include "text/pourcent.hpp"
#include "text/utf8.hpp"

namespace kova {

namespace {

constexpr std::size_t LONGUEUR_MAX_ID = 200;
constexpr std::size_t SOURCES_MAX = 200;

// Stops past `limite` entries: the caller refuses that many anyway.
std::vector<std::string> pieces(std::string_view valeur, std::size_t limite) {
    std::vector<std::string> liste;
    // With "<=" the list may grow to one entry past the limit: for 300 it stops at 301, which the
    // caller's ">" check then sees. With "<" the surplus would be cut off silently.
    while (!valeur.empty() && liste.size() <= limite) {
        const auto virgule = valeur.find(',');
        const auto piece = rogner_blancs(valeur.substr(0, virgule));
        // The npos case needs its own branch: npos + 1 wraps to 0, so substr would give back the
        // same text and the loop would not end.
        valeur =
            virgule == std::string_view::npos ? std::string_view() : valeur.substr(virgule + 1);
        // Blanks and repeats are dropped before they count towards the limit: "a,,b, a" gives {a,
        // b}.
        if (!piece.empty() && std::find(liste.begin(), liste.end(), piece) == liste.end())
            liste.emplace_back(piece);
    }
    return liste;
}

// Takes plain decimal digits only. Twelve characters at most keep the value under 10^12, so the
// difference of two instants cannot overflow. "12a" is refused because from_chars stops before the
// end, and "-5" because it is negative.
std::optional<std::int64_t> instant(std::string_view t) {
    if (t.empty() || t.size() > 12) return std::nullopt;
    std::int64_t v = 0;
    const auto [fin, err] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (err != std::errc() || fin != t.data() + t.size() || v < 0) return std::nullopt;
    return v;
}

std::string en_json(const guide::Consultation& c) {
    namespace json = boost::json;
    json::array chaines;
    chaines.reserve(c.chaines.size());
    for (const auto& ch : c.chaines) {
        json::array programmes;
        programmes.reserve(ch.programmes.size());
        for (const auto& p : ch.programmes) {
            json::object o;
            o["debut"] = p.debut;
            o["fin"] = p.fin;
            o["titre"] = p.titre;
            // Pairs each key with a pointer to its optional text, so no text is copied to build
            // the table. An absent field leaves its key out of the object instead of giving null.
            const std::pair<const char*, const std::optional<std::string>*> facultatifs[] = {
                {"sous_titre", &p.sous_titre},
                {"description", &p.description},
                {"categorie", &p.categorie},
                {"episode", &p.episode},
                {"icone", &p.icone}};
            for (const auto& [nom, valeur] : facultatifs)
                if (*valeur) o[nom] = **valeur;
            programmes.push_back(std::move(o));
        }
        chaines.push_back(
            json::object{{"id", ch.id}, {"etat", ch.etat}, {"programmes", std::move(programmes)}});
    }
    return json::serialize(json::object{
        {"maintenant", c.maintenant}, {"etat", c.etat}, {"chaines", std::move(chaines)}});
}

}  // namespace

std::variant<ParametresGuide, std::string> lire_parametres_guide(std::string_view requete) {
    ParametresGuide p;
    bool vus[4] = {};
    while (!requete.empty()) {
        const auto et = requete.find('&');
        const auto piece = requete.substr(0, et);
        requete = et == std::string_view::npos ? std::string_view() : requete.substr(et + 1);
        const auto egal = piece.find('=');
        // Also skips the empty pieces that "&&" or a trailing "&" leave.
        if (egal == std::string_view::npos) continue;
        // Decoding comes after the split on "&" and "=", so an encoded one stays part of its
        // value. Commas are split later, in pieces(), on the decoded text: there "%2C" separates
        // just as "," does.
        const auto nom = utf8_repare(decoder_formulaire(piece.substr(0, egal)));
        const auto valeur = utf8_repare(decoder_formulaire(piece.substr(egal + 1)));
        static constexpr std::string_view noms[] = {"ids", "de", "a", "sources"};
        const auto n = std::find(std::begin(noms), std::end(noms), nom) - std::begin(noms);
        if (n == 4) continue;  // other parameters are not ours
        // The position in `noms` also indexes `vus`, so adding a parameter means changing both
        // arrays, the 4 above and the branches below together.
        if (vus[n]) return "paramètre répété : " + nom;
        vus[n] = true;
        if (n == 0) {
            p.ids = pieces(valeur, IDS_MAX_GUIDE);
        } else if (n == 1 || n == 2) {
            const auto t = instant(valeur);
            if (!t)
                return "paramètre " + nom +
                       " invalide : un instant en secondes depuis 1970 est attendu";
            (n == 1 ? p.de : p.a) = t;
        } else {
            p.sources = pieces(valeur, SOURCES_MAX);
        }
    }
    // Also reached by "ids=" or "ids=,,", where pieces() finds nothing to keep.
    if (p.ids.empty())
        return "paramètre ids manquant : /api/guide?ids=<identifiant tvg-id>,… est attendu";
    if (p.ids.size() > IDS_MAX_GUIDE)
        return "trop de chaînes demandées : au plus " + std::to_string(IDS_MAX_GUIDE) +
               " par requête";
    for (const auto& id : p.ids)
        if (id.size() > LONGUEUR_MAX_ID || std::any_of(id.begin(), id.end(), [](char c) {
                // Without the cast, a signed char would make the bytes of accented letters
                // negative, and they would be refused as control characters.
                return static_cast<unsigned char>(c) < 0x20;
            }))
            return "identifiant de chaîne invalide";
    // Once this has passed, testing `de` alone tells whether there is a window; the checks below
    // and route_guide dereference `a` on that ground.
    if (p.de.has_value() != p.a.has_value()) return "les paramètres de et a vont ensemble";
    if (p.de && *p.a <= *p.de) return "fenêtre invalide : a doit suivre de";
    // A width of exactly 691200 seconds (8 days) is accepted, 691201 is not.
    if (p.de && *p.a - *p.de > FENETRE_MAX_GUIDE)
        return "fenêtre trop large : au plus " + std::to_string(FENETRE_MAX_GUIDE / 86400) +
               " jours";
    if (p.sources.size() > SOURCES_MAX)
        return "trop d'adresses de guide : au plus " + std::to_string(SOURCES_MAX);
    for (const auto& s : p.sources)
        if (!guide::adresse_guide_acceptable(s))
            return "adresse de guide refusée (http ou https seulement) : " + s;
    return p;
}

void route_guide(const Services& services, const Demande& d, Reponse& r) {
    auto lu = lire_parametres_guide(decouper_cible(d.cible).requete);
    if (auto* refus = std::get_if<std::string>(&lu)) {
        r._envoyer(400, *refus, "text/plain; charset=utf-8");
        return;
    }
    const auto& p = std::get<ParametresGuide>(lu);
    std::optional<guide::Fenetre> fenetre;
    if (p.de) fenetre = guide::Fenetre{*p.de, *p.a};
    std::string corps;
    try {
        // Thrown inside the try so that a missing guide and a failing one share the same 503.
        if (!services.guide) throw std::runtime_error("aucun guide dans ce service");
        corps = en_json(services.guide->consulter(p.ids, fenetre, p.sources));
    } catch (const std::exception& e) {
        // The store failed under us (a disk error, a file damaged while we
        // run): the player shows no guide and carries on.
        r._envoyer(503, std::string("guide des programmes indisponible : ") + e.what(),
                   "text/plain; charset=utf-8");
        return;
    }
    // Sent only once the whole body is built, so a failure while reading or serializing cannot
    // follow a 200.
    r._envoyer(200, corps, "application/json; charset=utf-8");
}

}  // namespace kova
