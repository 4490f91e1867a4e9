/*
 * Answers the requests about recordings: the list, a new one, a removal, and the recorded file
 * itself, whole or by range. The list, add and remove routes get the store through service(),
 * which has already answered when it returns null, and call it inside sans_echec(), so that a
 * failing store becomes a 503 in plain text. The file route uses HTML error pages for what it
 * cannot find or open, and settles size, range and headers before the first byte goes out. The
 * readers of the JSON body and of the Range header turn text into values or a reason; the routes
 * choose the status.
 */
#include "http/route_enregistrements.hpp"

#include <charconv>
#include <fstream>

#include <boost/json.hpp>

#include "enregistreur/enregistreur.hpp"
#include "http/services.hpp"
#include "text/adresse.hpp"
#include "text/casse.hpp"

namespace kova {

namespace json = boost::json;
namespace fs = std::filesystem;
using enregistreur::Enregistrement;
using enregistreur::Enregistreur;

namespace {

constexpr std::string_view JSON = "application/json; charset=utf-8";
constexpr std::string_view TEXTE = "text/plain; charset=utf-8";
constexpr std::size_t BLOC = 65536;

// The duration is turned from milliseconds into seconds: 1500 goes out as 1.5. The gaps are
// gathered first, then moved into the object.
json::object en_json(const Enregistrement& e) {
    json::array lacunes;
    for (const auto& l : e.lacunes) lacunes.push_back(json::object{{"debut", l.debut}, {"duree", l.duree}});
    return json::object{{"id", e.id},
                        {"nom", e.nom},
                        {"titre", e.titre},
                        {"adresse", e.adresse},
                        {"debut", e.debut},
                        {"fin", e.fin},
                        {"etat", e.etat},
                        {"fichier", e.fichier},
                        {"octets", e.octets},
                        {"duree", double(e.duree_ms) / 1000},
                        {"lacunes", std::move(lacunes)},
                        {"manquants", e.manquants},
                        {"parties", e.parties},
                        {"raison", e.raison}};
}

// Null means the 503 has already gone out: the caller must return without answering again.
Enregistreur* service(const Services& s, Reponse& r) {
    if (!s.enregistreur) r._envoyer(503, "enregistrements indisponibles", TEXTE);
    return s.enregistreur.get();
}

// The store failed under us (a disk error): said, never a dropped connection.
template <class F>
void sans_echec(Reponse& r, F&& f) {
    try {
        f();
    } catch (const enregistreur::Refusee&) {
        // A refusal concerns the request, not the store: it passes through so that it is not
        // reported as a 503.
        throw;
    } catch (const std::exception& e) {
        r._envoyer(503, std::string("enregistrements indisponibles : ") + e.what(), TEXTE);
    }
}

// The number after `prefixe` in the request's path; nullopt when it is not one.
std::optional<std::int64_t> numero(const Demande& d, std::string_view prefixe) {
    auto chemin = decouper_cible(d.cible).chemin;
    if (!chemin.starts_with(prefixe)) return std::nullopt;
    chemin.remove_prefix(prefixe.size());
    std::int64_t id = 0;
    // The whole rest of the path must be the number: "12" gives 12, while "12/x" stops at the
    // slash and is refused, as are 0 and negative numbers.
    const auto [fin, err] = std::from_chars(chemin.data(), chemin.data() + chemin.size(), id);
    if (err != std::errc() || fin != chemin.data() + chemin.size() || chemin.empty() || id <= 0 ||
        chemin[0] == '+')
        return std::nullopt;
    return id;
}

// The ending decides, in upper or lower case; a name with none of the three is served as an MPEG
// transport stream.
std::string_view type_fichier(std::string_view nom) {
    if (finit_par_sans_casse(nom, ".mp4")) return "video/mp4";
    if (finit_par_sans_casse(nom, ".mp3")) return "audio/mpeg";
    if (finit_par_sans_casse(nom, ".aac")) return "audio/aac";
    return "video/mp2t";
}

// An integer field; nullopt when absent; a French reason when it is not one.
std::variant<std::optional<std::int64_t>, std::string> entier(const json::object& o,
                                                              std::string_view nom) {
    const auto* v = o.if_contains(nom);
    // An explicit null counts as absent, not as a wrong type.
    if (!v || v->is_null()) return std::optional<std::int64_t>();
    if (v->is_int64()) return std::optional<std::int64_t>(v->get_int64());
    // Taken only when it fits a signed number, so that the cast cannot wrap to a negative time.
    if (v->is_uint64() && v->get_uint64() <= std::uint64_t(INT64_MAX))
        return std::optional<std::int64_t>(std::int64_t(v->get_uint64()));
    if (v->is_double() && v->get_double() == double(std::int64_t(v->get_double())))
        return std::optional<std::int64_t>(std::int64_t(v->get_double()));
    return std::string(nom) + " doit être un nombre entier de secondes depuis 1970";
}

// Both alternatives are strings, so only the index tells them apart: 0 holds the text, 1 the
// reason for a refusal. Hence in_place_index on every return, and a test of index() rather than of
// a type in the caller. An absent field that is not required gives an empty text.
std::variant<std::string, std::string> texte(const json::object& o, std::string_view nom,
                                             bool requis) {
    const auto* v = o.if_contains(nom);
    if (!v || v->is_null()) {
        if (requis) return std::variant<std::string, std::string>(std::in_place_index<1>, std::string(nom) + " manquant");
        return std::variant<std::string, std::string>(std::in_place_index<0>, "");
    }
    if (!v->is_string())
        return std::variant<std::string, std::string>(std::in_place_index<1>, std::string(nom) + " doit être un texte");
    return std::variant<std::string, std::string>(std::in_place_index<0>, std::string(v->get_string()));
}

}  // namespace

std::variant<enregistreur::Demande, std::string> lire_demande_enregistrement(std::string_view corps) {
    // With an error code passed in, bad syntax is reported through it instead of thrown; an empty
    // body ends here too.
    boost::system::error_code ec;
    auto valeur = json::parse(corps, ec);
    if (ec) return std::string("corps JSON invalide");
    if (!valeur.is_object()) return std::string("un objet JSON est attendu");
    const auto& o = valeur.as_object();
    enregistreur::Demande d;
    struct Champ {
        const char* nom;
        std::string* cible;
        bool requis;
    };
    // The first refusal ends the reading: when both the address and the end are missing, only the
    // address is reported.
    for (const Champ c : {Champ{"adresse", &d.adresse, true}, Champ{"nom", &d.nom, false},
                          Champ{"titre", &d.titre, false}}) {
        auto t = texte(o, c.nom, c.requis);
        if (t.index() == 1) return std::get<1>(t);
        *c.cible = std::get<0>(std::move(t));
    }
    auto debut = entier(o, "debut");
    if (auto* refus = std::get_if<std::string>(&debut)) return *refus;
    d.debut = std::get<0>(debut);
    auto fin = entier(o, "fin");
    if (auto* refus = std::get_if<std::string>(&fin)) return *refus;
    // The start may be left out and is passed on empty; the end may not. The two times are not
    // compared with each other here.
    if (!std::get<0>(fin)) return std::string("fin manquante (secondes depuis 1970)");
    d.fin = *std::get<0>(fin);
    return d;
}

// Three outcomes: nothing when the header is to be ignored (another unit, several ranges, numbers
// that do not parse), a reason when the range is well formed but lies outside the file, otherwise
// the first and last byte, both included, with the last one inside the file.
std::variant<std::monostate, PlageOctets, std::string> lire_plage(std::string_view v,
                                                                  std::uint64_t taille) {
    if (!v.starts_with("bytes=")) return std::monostate{};
    v.remove_prefix(6);
    if (v.find(',') != std::string_view::npos) return std::monostate{};
    const auto tiret = v.find('-');
    if (tiret == std::string_view::npos) return std::monostate{};
    // At least one digit and nothing else: a sign, a space or a number too large for 64 bits gives
    // nullopt.
    auto nombre = [](std::string_view s) -> std::optional<std::uint64_t> {
        std::uint64_t n = 0;
        const auto [fin, err] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (s.empty() || err != std::errc() || fin != s.data() + s.size()) return std::nullopt;
        return n;
    };
    const auto a = v.substr(0, tiret), b = v.substr(tiret + 1);
    const std::string hors = "plage hors du fichier";
    if (a.empty()) {
        // The last n bytes.
        const auto n = nombre(b);
        if (!n) return std::monostate{};
        // An empty file must be ruled out before taille - 1 is computed, which would wrap. For
        // 1000 bytes, "-200" gives 800 to 999, and "-5000" gives the whole file, since the count
        // is cut to the size before the subtraction.
        if (*n == 0 || taille == 0) return hors;
        return PlageOctets{taille - std::min(*n, taille), taille - 1};
    }
    const auto debut = nombre(a);
    if (!debut) return std::monostate{};
    // Without an end the range runs to the last byte: "100-" of 1000 bytes is 100 to 999. An empty
    // file gets 0 here instead of a wrapped value, and is refused below whatever the start.
    std::uint64_t fin = taille ? taille - 1 : 0;
    if (!b.empty()) {
        const auto f = nombre(b);
        // Compared before the end is cut to the file: "5-2" is no range and is ignored, whereas
        // "2000-3000" of 1000 bytes is a range outside the file.
        if (!f || *f < *debut) return std::monostate{};
        fin = std::min(*f, fin);
    }
    if (*debut >= taille) return hors;
    return PlageOctets{*debut, fin};
}

void route_enregistrements_liste(const Services& s, const Demande&, Reponse& r) {
    auto* e = service(s, r);
    if (!e) return;
    sans_echec(r, [&] {
        // The list is complete before anything is sent, so a store that fails midway can still be
        // answered with a 503.
        json::array liste;
        for (const auto& x : e->lister()) liste.push_back(en_json(x));
        r._envoyer(200,
                   json::serialize(json::object{{"enregistrements", std::move(liste)},
                                                {"libre", e->libre()},
                                                {"maintenant", e->maintenant()}}),
                   JSON);
    });
}

void route_enregistrements_ajouter(const Services& s, const Demande& d, Reponse& r) {
    auto* e = service(s, r);
    if (!e) return;
    // An absent body was too long and has been dropped; an empty one is present, and fails further
    // down as invalid JSON with a 400.
    if (!d.corps)
        return r._envoyer(413, "corps trop long (au plus " + std::to_string(CORPS_REQUETE_MAX) +
                                   " octets)",
                          TEXTE);
    auto lu = lire_demande_enregistrement(*d.corps);
    if (auto* refus = std::get_if<std::string>(&lu)) return r._envoyer(400, *refus, TEXTE);
    sans_echec(r, [&] {
        // Caught inside, since sans_echec lets a refusal through: its reason goes back as a 400,
        // while other failures become a 503.
        try {
            const auto x = e->programmer(std::get<enregistreur::Demande>(lu));
            r._envoyer(201, json::serialize(en_json(x)), JSON);
        } catch (const enregistreur::Refusee& refus) {
            r._envoyer(400, refus.what(), TEXTE);
        }
    });
}

void route_enregistrements_supprimer(const Services& s, const Demande& d, Reponse& r) {
    auto* e = service(s, r);
    if (!e) return;
    const auto id = numero(d, "/api/enregistrements/");
    if (!id) return r._envoyer(400, "numéro d'enregistrement invalide", TEXTE);
    sans_echec(r, [&] {
        if (!e->supprimer(*id)) return r._envoyer(404, "enregistrement inconnu", TEXTE);
        // A 204 has no body, so the head is written piece by piece, without the type and length
        // that _envoyer would add.
        r.commencer_reponse(204);
        r.terminer_entetes();
    });
}

void route_enregistrement_fichier(const Services& s, const Demande& d, Reponse& r) {
    if (!s.enregistreur) return r.page_erreur(503, "Enregistrements indisponibles");
    const auto id = numero(d, "/enregistrements/");
    if (!id) return r.page_erreur(404, "Enregistrement introuvable");
    std::optional<Enregistrement> x;
    // Not sans_echec here, whose answer is plain text: this route shows an error page.
    try {
        x = s.enregistreur->trouver(*id);
    } catch (const std::exception& ex) {
        return r.page_erreur(503, "Enregistrements indisponibles", ex.what());
    }
    // A recording can be known and still have no file name; the browser gets the same answer as
    // for an unknown number.
    if (!x || x->fichier.empty()) return r.page_erreur(404, "Enregistrement introuvable");
    const auto chemin = s.enregistreur->chemin(*x);
    std::ifstream f(chemin, std::ios::binary);
    std::error_code ec;
    const auto sur_disque = fs::file_size(chemin, ec);
    if (!f || ec) return r.page_erreur(404, "Fichier de l'enregistrement introuvable");
    // What is known to be whole: a recording under way grows past it.
    const std::uint64_t taille = std::min<std::uint64_t>(std::uint64_t(x->octets), sur_disque);
    std::uint64_t debut = 0, fin = taille ? taille - 1 : 0;
    int code = 200;
    if (const auto plage = wire::chercher(d.champs, "Range")) {
        const auto lue = lire_plage(*plage, taille);
        if (const auto* refus = std::get_if<std::string>(&lue)) {
            r.commencer_reponse(416);
            r.ajouter_entete("Content-Type", TEXTE);
            r.ajouter_entete("Content-Range", "bytes */" + std::to_string(taille));
            r.ajouter_entete("Content-Length", std::to_string(refus->size()));
            r.terminer_entetes();
            // _envoyer leaves out the body for HEAD by itself; a reply built piece by piece has to
            // do it here. The length is announced either way.
            if (d.methode != "HEAD") r.ecrire_corps(*refus);
            return;
        }
        // An ignored header leaves code, debut and fin as they were set: a 200 with the whole
        // file.
        if (const auto* p = std::get_if<PlageOctets>(&lue)) {
            code = 206;
            debut = p->debut;
            fin = p->fin;
        }
    }
    // Both ends are included: 100 to 199 is 100 bytes. An empty file has 0 and 0 as its ends,
    // which would count as one byte, hence the test on the size.
    const std::uint64_t longueur = taille ? fin - debut + 1 : 0;
    const auto requete = decouper_cible(d.cible).requete;
    const bool telecharger = requete.find("telecharger=1") != std::string_view::npos;
    r.commencer_reponse(code);
    r.ajouter_entete("Content-Type", type_fichier(x->fichier));
    r.ajouter_entete("Content-Length", std::to_string(longueur));
    r.ajouter_entete("Accept-Ranges", "bytes");
    if (code == 206)
        r.ajouter_entete("Content-Range", "bytes " + std::to_string(debut) + "-" +
                                               std::to_string(fin) + "/" + std::to_string(taille));
    // The name holds letters, digits, dashes and one dot only.
    r.ajouter_entete("Content-Disposition", std::string(telecharger ? "attachment" : "inline") +
                                                "; filename=\"" + x->fichier + "\"");
    r.ajouter_entete("X-Content-Type-Options", "nosniff");
    r.terminer_entetes();
    // The head has gone out: from here on a failure can no longer change the status.
    if (d.methode == "HEAD" || longueur == 0) return;
    f.seekg(std::streamoff(debut));
    std::string bloc(BLOC, '\0');
    // What remains falls by what was really read, so a short read is sent as it is and the next
    // turn asks for the rest. 70000 bytes go out as 65536, then 4464.
    for (std::uint64_t reste = longueur; reste > 0;) {
        const auto n = std::size_t(std::min<std::uint64_t>(reste, BLOC));
        f.read(bloc.data(), std::streamsize(n));
        const auto lus = std::size_t(f.gcount());
        // Cut short on the disk: the connection ends short of its length.
        if (lus == 0) throw std::runtime_error("fichier d'enregistrement raccourci pendant l'envoi");
        r.ecrire_corps(std::string_view(bloc.data(), lus));
        reste -= lus;
    }
}

}  // namespace kova
