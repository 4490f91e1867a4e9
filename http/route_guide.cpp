#include "http/route_guide.hpp"

#include <algorithm>
#include <charconv>

#include "guide/guide.hpp"
#include "guide/horaire.hpp"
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
    while (!valeur.empty() && liste.size() <= limite) {
        const auto virgule = valeur.find(',');
        const auto piece = rogner_blancs(valeur.substr(0, virgule));
        valeur =
            virgule == std::string_view::npos ? std::string_view() : valeur.substr(virgule + 1);
        if (!piece.empty() && std::find(liste.begin(), liste.end(), piece) == liste.end())
            liste.emplace_back(piece);
    }
    return liste;
}

std::optional<std::int64_t> instant(std::string_view t) {
    if (t.empty() || t.size() > 12) return std::nullopt;
    std::int64_t v = 0;
    const auto [fin, err] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (err != std::errc() || fin != t.data() + t.size() || v < 0) return std::nullopt;
    return v;
}

void json_texte(std::string& s, std::string_view t) {
    s += '"';
    for (const char c : t) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (u < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            s += "\\u00";
            s += hex[u >> 4];
            s += hex[u & 15];
        } else {
            s += c;
        }
    }
    s += '"';
}

void json_champ(std::string& s, std::string_view nom, const std::optional<std::string>& valeur) {
    if (!valeur) return;
    s += ",\"";
    s += nom;
    s += "\":";
    json_texte(s, *valeur);
}

std::string en_json(const guide::Consultation& c) {
    std::string s = "{\"maintenant\":" + std::to_string(c.maintenant) + ",\"etat\":";
    json_texte(s, c.etat);
    s += ",\"chaines\":[";
    bool premiere = true;
    for (const auto& ch : c.chaines) {
        s += premiere ? "{\"id\":" : ",{\"id\":";
        premiere = false;
        json_texte(s, ch.id);
        s += ",\"etat\":";
        json_texte(s, ch.etat);
        s += ",\"programmes\":[";
        bool premier = true;
        for (const auto& p : ch.programmes) {
            s += premier ? "{" : ",{";
            premier = false;
            s += "\"debut\":" + std::to_string(p.debut) + ",\"fin\":" + std::to_string(p.fin) +
                 ",\"titre\":";
            json_texte(s, p.titre);
            json_champ(s, "sous_titre", p.sous_titre);
            json_champ(s, "description", p.description);
            json_champ(s, "categorie", p.categorie);
            json_champ(s, "episode", p.episode);
            json_champ(s, "icone", p.icone);
            s += '}';
        }
        s += "]}";
    }
    s += "]}";
    return s;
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
        if (egal == std::string_view::npos) continue;
        const auto nom = utf8_repare(decoder_formulaire(piece.substr(0, egal)));
        const auto valeur = utf8_repare(decoder_formulaire(piece.substr(egal + 1)));
        static constexpr std::string_view noms[] = {"ids", "de", "a", "sources"};
        const auto n = std::find(std::begin(noms), std::end(noms), nom) - std::begin(noms);
        if (n == 4) continue;  // other parameters are not ours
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
    if (p.ids.empty())
        return "paramètre ids manquant : /api/guide?ids=<identifiant tvg-id>,… est attendu";
    if (p.ids.size() > IDS_MAX_GUIDE)
        return "trop de chaînes demandées : au plus " + std::to_string(IDS_MAX_GUIDE) +
               " par requête";
    for (const auto& id : p.ids)
        if (id.size() > LONGUEUR_MAX_ID || std::any_of(id.begin(), id.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20;
            }))
            return "identifiant de chaîne invalide";
    if (p.de.has_value() != p.a.has_value()) return "les paramètres de et a vont ensemble";
    if (p.de && *p.a <= *p.de) return "fenêtre invalide : a doit suivre de";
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

void route_guide(const Demande& d, Reponse& r) {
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
        corps = en_json(guide::guide().consulter(p.ids, fenetre, p.sources));
    } catch (const std::exception& e) {
        // The store failed under us (a disk error, a file damaged while we
        // run): the player shows no guide and carries on.
        r._envoyer(503, std::string("guide des programmes indisponible : ") + e.what(),
                   "text/plain; charset=utf-8");
        return;
    }
    r._envoyer(200, corps, "application/json; charset=utf-8");
}

}  // namespace kova
