/*
 * Lets the player start, follow and stop a check of its channels, fetch the verdicts found so far,
 * and report how a played channel fared. The lasting state belongs to the Verificateur; the code
 * here only translates between JSON and its calls. Bodies pass through objet() and texte(), which
 * yield either a value or a French reason that the route sends as a 400. A route first obtains the
 * Verificateur through service() and gives up if there is none, whatever the request holds.
 */
#include "http/route_verification.hpp"

#include <algorithm>
#include <charconv>

#include <boost/json.hpp>

#include "http/services.hpp"
#include "text/adresse.hpp"
#include "text/pourcent.hpp"

namespace kova {

namespace json = boost::json;
using namespace verification;

namespace {

constexpr std::size_t LONGUEUR_MAX_URL = 8192;
constexpr std::size_t LONGUEUR_MAX_SOURCE = 200;
constexpr std::size_t LONGUEUR_MAX_DETAIL = 300;
constexpr std::string_view JSON = "application/json; charset=utf-8";
constexpr std::string_view TEXTE = "text/plain; charset=utf-8";

// Malformed text is reported through `ec` instead of an exception, and valid JSON of another kind,
// such as "[1]", gets its own reason. The object is moved out of the local value, which saves
// copying a list of many addresses.
std::variant<json::object, std::string> objet(std::string_view corps) {
    boost::system::error_code ec;
    auto valeur = json::parse(corps, ec);
    if (ec) return "corps JSON invalide";
    if (!valeur.is_object()) return "un objet JSON est attendu";
    return std::move(valeur.as_object());
}

// The text field `nom`: nullopt when absent; a French reason when it is
// not a string, is too long, or holds a control character where that is
// refused (a list's name goes into the log, one line per check).
std::variant<std::optional<std::string>, std::string> texte(const json::object& o,
                                                            std::string_view nom,
                                                            std::size_t longueur_max,
                                                            bool controles = true) {
    // `controles` set to true means that control characters are allowed. An explicit null counts
    // as an absent field, and the length is in bytes, so "é" counts for two.
    const auto* v = o.if_contains(nom);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return std::string(nom) + " doit être un texte";
    const auto& s = v->get_string();
    if (s.size() > longueur_max)
        return std::string(nom) + " trop long (au plus " + std::to_string(longueur_max) +
               " octets)";
    if (!controles && std::any_of(s.begin(), s.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        }))
        return std::string(nom) + " ne peut pas contenir de caractère de contrôle";
    return std::optional<std::string>(std::string(s));
}

// The bounds leave room for two to four digits before the "p": "720p" and "1080p" pass, "5p" and
// "10080p" do not.
bool resolution_valide(std::string_view r) {
    if (r.size() < 3 || r.size() > 5 || r.back() != 'p') return false;
    return std::all_of(r.begin(), r.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

json::object en_json(const Progression& p) {
    json::object resume;
    // Goes through ETATS rather than p.resume, so that the reader finds the same keys each time,
    // with 0 for a state no channel is in yet.
    for (const auto etat : ETATS) {
        const auto i = p.resume.find(std::string(etat));
        resume[etat] = i == p.resume.end() ? 0 : i->second;
    }
    json::object o{{"etat", p.etat},   {"source", p.source},       {"nom", p.nom},
                   {"total", p.total}, {"verifiees", p.verifiees}, {"resume", std::move(resume)},
                   {"debut", p.debut}, {"revision", p.revision}};
    // The key is present in both cases: null stands for an end that is not set.
    if (p.fin)
        o["fin"] = p.fin;
    else
        o["fin"] = nullptr;
    return o;
}

// The service, or the 503 that says it is missing.
Verificateur* service(const Services& s, Reponse& r) {
    // A null result means that the answer has already been sent: the caller must return without
    // sending another.
    if (!s.verification) r._envoyer(503, "vérification des chaînes indisponible", TEXTE);
    return s.verification.get();
}

// The store failed under us (a disk error, a file damaged while we run):
// the player goes on without badges.
template <class F>
void sans_echec(Reponse& r, F&& f) {
    // Each `f` given here sends its answer as its last step, so an exception from the store finds
    // nothing sent and the 503 is the only answer. Keep that order in a new one.
    try {
        f();
    } catch (const std::exception& e) {
        r._envoyer(503, std::string("vérification des chaînes indisponible : ") + e.what(), TEXTE);
    }
}

void envoyer_resultats(const Verificateur& v, std::int64_t depuis, Reponse& r) {
    const auto lignes = v.resultats(depuis, RESULTATS_PAR_REPONSE);
    json::array chaines;
    chaines.reserve(lignes.size());
    for (const auto& l : lignes) {
        json::object o{{"url", l.url}, {"etat", l.verdict.etat}, {"quand", l.quand}};
        // Empty texts are left out, which keeps an answer of up to 20000 rows shorter.
        if (!l.verdict.raison.empty()) o["raison"] = l.verdict.raison;
        if (!l.verdict.detail.empty()) o["detail"] = l.verdict.detail;
        if (!l.verdict.resolution.empty()) o["resolution"] = l.verdict.resolution;
        chaines.push_back(std::move(o));
    }
    // The player sends this number back as `depuis`. Taking it from the last row relies on the
    // rows coming in rising order of revision; with no rows, the current revision stands in.
    const auto revision = lignes.empty() ? v.progression().revision : lignes.back().revision;
    // A full page counts as having a sequel. If exactly 20000 rows were left, `suite` is true, and
    // the next request gets an empty page with `suite` false.
    r._envoyer(200,
               json::serialize(json::object{{"revision", revision},
                                            {"suite", lignes.size() == RESULTATS_PAR_REPONSE},
                                            {"chaines", std::move(chaines)}}),
               JSON);
}

}  // namespace

// Stops at the first fault and returns its reason, so a Lot comes out either complete or not at
// all. A missing source or name becomes an empty text; a missing list of channels is refused.
std::variant<Lot, std::string> lire_lot(std::string_view corps) {
    auto lu = objet(corps);
    if (auto* refus = std::get_if<std::string>(&lu)) return *refus;
    const auto& o = std::get<json::object>(lu);
    Lot lot;
    auto source = texte(o, "source", LONGUEUR_MAX_SOURCE, false);
    if (auto* refus = std::get_if<std::string>(&source)) return *refus;
    lot.source = std::get<0>(source).value_or("");
    auto nom = texte(o, "nom", LONGUEUR_MAX_SOURCE, false);
    if (auto* refus = std::get_if<std::string>(&nom)) return *refus;
    lot.nom = std::get<0>(nom).value_or("");
    // Unlike the text fields, a null here is refused: only true, false or no key at all will do.
    if (const auto* f = o.if_contains("forcer")) {
        if (!f->is_bool()) return "forcer doit valoir true ou false";
        lot.forcer = f->get_bool();
    }
    const auto* chaines = o.if_contains("chaines");
    if (!chaines || !chaines->is_array())
        return "chaines manquant : la liste des adresses des chaînes est attendue";
    const auto& liste = chaines->get_array();
    // Counted before anything is reserved or copied. An empty list passes, and repeated addresses
    // are kept and counted.
    if (liste.size() > CHAINES_MAX_VERIFICATION)
        return "trop de chaînes : au plus " + std::to_string(CHAINES_MAX_VERIFICATION) +
               " par vérification";
    lot.urls.reserve(liste.size());
    for (const auto& c : liste) {
        if (!c.is_string()) return "chaque chaîne est donnée par son adresse (un texte)";
        if (c.get_string().size() > LONGUEUR_MAX_URL)
            return "adresse de chaîne trop longue (au plus " + std::to_string(LONGUEUR_MAX_URL) +
                   " octets)";
        lot.urls.emplace_back(c.get_string());
    }
    return lot;
}

// Reads the five fields in one loop, each with its own length limit, then checks them against each
// other: the state decides which of the others are required or refused.
std::variant<std::pair<std::string, Verdict>, std::string> lire_lecture(std::string_view corps) {
    auto lu = objet(corps);
    if (auto* refus = std::get_if<std::string>(&lu)) return *refus;
    const auto& o = std::get<json::object>(lu);
    std::optional<std::string> champs[5];
    const std::pair<const char*, std::size_t> noms[5] = {{"url", LONGUEUR_MAX_URL},
                                                         {"etat", 40},
                                                         {"raison", 40},
                                                         {"detail", LONGUEUR_MAX_DETAIL},
                                                         {"resolution", 8}};
    for (std::size_t i = 0; i < 5; ++i) {
        auto t = texte(o, noms[i].first, noms[i].second);
        if (auto* refus = std::get_if<std::string>(&t)) return *refus;
        champs[i] = std::get<0>(t);
    }
    const auto& [url, etat, raison, detail, resolution] = champs;
    if (!url || url->empty()) return "url manquante";
    Verdict v;
    // An absent `etat` equals neither constant and ends in the last branch, so it surely holds a
    // value when it is dereferenced further down.
    if (etat == EN_SERVICE) {
        // Tests presence, not content: even an empty `raison` is refused with this state.
        if (raison) return "une chaîne en service n'a pas de raison";
        if (resolution && !resolution_valide(*resolution))
            return "resolution invalide (par exemple « 720p »)";
        v.resolution = resolution.value_or("");
    } else if (etat == HORS_SERVICE) {
        if (!raison ||
            std::find(std::begin(RAISONS), std::end(RAISONS), *raison) == std::end(RAISONS))
            return "raison inconnue pour une chaîne hors service";
        // A `resolution` sent with this state is not kept, and its form is not checked, only its
        // type and length.
        v.raison = *raison;
    } else {
        return "etat doit valoir « en service » ou « hors service »";
    }
    v.etat = *etat;
    v.detail = detail.value_or("");
    return std::pair{*url, std::move(v)};
}

void route_verification_demarrer(const Services& s, const Demande& d, Reponse& r) {
    auto* v = service(s, r);
    if (!v) return;
    // No body here means one over the limit, hence 413 and not 400. The shift turns bytes back
    // into Mio: 16 << 20 gives 16.
    if (!d.corps) {
        r._envoyer(413,
                   "liste de chaînes trop longue (au plus " +
                       std::to_string(CORPS_MAX_VERIFICATION >> 20) + " Mio)",
                   TEXTE);
        return;
    }
    auto lu = lire_lot(*d.corps);
    if (auto* refus = std::get_if<std::string>(&lu)) {
        r._envoyer(400, *refus, TEXTE);
        return;
    }
    sans_echec(r, [&] {
        // A false result means that a check is already running, so the 409 names that one. On
        // success the answer is 202, since the work goes on after it.
        if (!v->demarrer(std::move(std::get<Lot>(lu))))
            r._envoyer(409,
                       "une vérification est déjà en cours (« " + v->progression().nom +
                           " ») : arrêtez-la d'abord",
                       TEXTE);
        else
            r._envoyer(202, json::serialize(en_json(v->progression())), JSON);
    });
}

void route_verification_progression(const Services& s, const Demande&, Reponse& r) {
    if (auto* v = service(s, r)) r._envoyer(200, json::serialize(en_json(v->progression())), JSON);
}

void route_verification_resultats(const Services& s, const Demande& d, Reponse& r) {
    auto* v = service(s, r);
    if (!v) return;
    // Without the parameter the rows are asked for from revision 0. If it is repeated, the last
    // one wins: "depuis=5&depuis=9" gives 9.
    std::int64_t depuis = 0;
    for (auto requete = decouper_cible(d.cible).requete; !requete.empty();) {
        const auto et = requete.find('&');
        const auto piece = requete.substr(0, et);
        requete = et == std::string_view::npos ? std::string_view() : requete.substr(et + 1);
        if (!piece.starts_with("depuis=")) continue;
        const auto t = decoder_formulaire(piece.substr(7));
        const auto [fin, err] = std::from_chars(t.data(), t.data() + t.size(), depuis);
        // An empty value, trailing characters and a number too large for 64 bits all end here.
        if (err != std::errc() || fin != t.data() + t.size() || depuis < 0) {
            r._envoyer(400, "paramètre depuis invalide : un numéro de révision est attendu", TEXTE);
            return;
        }
    }
    sans_echec(r, [&] { envoyer_resultats(*v, depuis, r); });
}

void route_verification_arreter(const Services& s, const Demande&, Reponse& r) {
    auto* v = service(s, r);
    if (!v) return;
    v->arreter();
    // Read after the stop call, so the player sees the state that follows it.
    r._envoyer(200, json::serialize(en_json(v->progression())), JSON);
}

void route_verification_lecture(const Services& s, const Demande& d, Reponse& r) {
    auto* v = service(s, r);
    if (!v) return;
    // A missing body becomes an empty text, which is not valid JSON, and so is answered with a
    // 400.
    auto lu = lire_lecture(d.corps.value_or(""));
    if (auto* refus = std::get_if<std::string>(&lu)) {
        r._envoyer(400, *refus, TEXTE);
        return;
    }
    const auto& [url, verdict] = std::get<0>(lu);
    sans_echec(r, [&] {
        // The verdict is noted before the revision is read for the answer.
        v->noter_lecture(url, verdict);
        r._envoyer(200, json::serialize(json::object{{"revision", v->progression().revision}}),
                   JSON);
    });
}

}  // namespace kova
