/*
 * Streams a DASH manifest through Expat to find the address of the first thing a player would
 * fetch: an initialization segment if described, else a media segment, else the representation's
 * file itself. The parser calls `debut`, `texte` and `fin`, which share one `Analyse` whose
 * per-level slots hold base addresses and segment descriptions. Those slots fill as elements open;
 * when a Representation closes, they are merged into one address. The first video representation
 * ends the parse, while the first of another kind is kept as a fallback.
 */
#include "channels/mpd.hpp"

#include <expat.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

#include "text/adresse.hpp"
#include "text/blancs.hpp"

namespace kova::verification {

namespace {

// The levels whose BaseURL and segment descriptions a representation
// inherits.
enum Niveau { MPD = 0, PERIODE, ENSEMBLE, REPRESENTATION, NIVEAUX };

// Raw attribute values from one level. An unset field means the level said nothing, so a value
// from above shows through; an empty attribute still counts as set.
struct Segments {
    std::optional<std::string> initialisation, media, premier_numero;
    std::optional<std::string> premier_temps;            // first S@t of a SegmentTimeline
    std::optional<std::string> liste_init, liste_media;  // SegmentList
};

struct Analyse {
    std::array<std::string, NIVEAUX> bases;
    std::array<bool, NIVEAUX> base_lue{};
    std::array<Segments, NIVEAUX> segments;
    int niveau = -1;  // of the innermost open MPD, Period, AdaptationSet, Representation
    int profondeur = 0;
    // Depth at which each level was opened. With MPD at 1, Period 2, AdaptationSet 3 and
    // Representation 4, a BaseURL belongs to the Representation only at depth 5.
    int profondeur_niveau[NIVEAUX] = {};
    bool dans_base = false;
    std::string texte_base;
    int modele_ouvert = -1;  // level of the open SegmentTemplate, for its timeline
    int liste_ouverte = -1;  // level of the open SegmentList
    bool periode_vue = false;
    bool ensemble_video = false;
    std::string id, debit, type_representation;
    std::optional<std::string> resultat, repli;  // video first; any representation else
    XML_Parser parseur = nullptr;
};

// Expat passes attributes as name, value, name, value, ended by a null pointer. The result points
// into the parser's memory, so callers copy it before the callback returns.
const char* attribut(const char** a, const char* nom) {
    for (; *a; a += 2)
        if (std::strcmp(a[0], nom) == 0) return a[1];
    return nullptr;
}

// A missing attribute leaves `o` as it was.
void garder(std::optional<std::string>& o, const char** a, const char* nom) {
    if (const char* v = attribut(a, nom)) o = v;
}

// The local name of an element ("MPD" from "urn:mpeg:dash:schema:mpd:2011 MPD").
std::string_view local(const char* nom) {
    // Expat joins namespace and local name with the separator given at creation, here a space; an
    // element without a namespace has no space and is returned whole.
    std::string_view n(nom);
    const auto espace = n.rfind(' ');
    return espace == std::string_view::npos ? n : n.substr(espace + 1);
}

// The prefix test accepts both a contentType of "video" and a mimeType such as "video/mp4"; null
// means the attribute is absent.
bool video(const char* type) {
    return type && (std::strncmp(type, "video", 5) == 0);
}

// $RepresentationID$, $Bandwidth$, $Number$, $Time$ (with an optional
// %0Nd width) and $$.
std::string remplir(std::string_view modele, const std::string& id, const std::string& debit,
                    const std::string& numero, const std::string& temps) {
    std::string sortie;
    while (!modele.empty()) {
        const auto dollar = modele.find('$');
        sortie += modele.substr(0, dollar);
        if (dollar == std::string_view::npos) break;
        const auto fin = modele.find('$', dollar + 1);
        // A `$` that is never closed is copied literally with the rest of the text.
        if (fin == std::string_view::npos) {
            sortie += modele.substr(dollar);
            break;
        }
        auto nom = modele.substr(dollar + 1, fin - dollar - 1);
        modele.remove_prefix(fin + 1);
        std::size_t largeur = 0;
        // For "Number%05d" the name becomes "Number" and the format "05d"; dropping the 0 lets
        // from_chars read 5 and stop at the "d", so number "1" comes out as "00001". Without
        // readable digits the width stays 0 and nothing is padded.
        if (const auto pourcent = nom.find('%'); pourcent != std::string_view::npos) {
            auto format = nom.substr(pourcent + 1);
            nom = nom.substr(0, pourcent);
            if (format.starts_with('0')) format.remove_prefix(1);
            std::from_chars(format.data(), format.data() + format.size(), largeur);
        }
        std::string valeur;
        if (nom.empty())
            valeur = "$";
        else if (nom == "RepresentationID")
            valeur = id;
        else if (nom == "Bandwidth")
            valeur = debit;
        else if (nom == "Number")
            valeur = numero;
        else if (nom == "Time")
            valeur = temps;
        // The cap keeps a manifest from requesting huge padding: a width over 32 is ignored. An
        // unknown identifier has an empty value here.
        if (valeur.size() < largeur && largeur <= 32)
            valeur.insert(0, largeur - valeur.size(), '0');
        sortie += valeur;
    }
    return sortie;
}

std::string resoudre(const std::string& base, std::string_view reference) {
    try {
        return resoudre_liste(base, rogner_blancs(reference));
    } catch (const EchecAdresse&) {
        // A reference that cannot be resolved is returned trimmed but otherwise unchanged, so no
        // EchecAdresse travels up through Expat's C frames.
        return std::string(rogner_blancs(reference));
    }
}

// The representation just closed, as an address: its own description, or
// the closest one above it.
std::optional<std::string> adresse_representation(const Analyse& a) {
    Segments s;
    // Goes from the outermost level inwards, field by field, so the closest value wins. A
    // startNumber of "5" on the AdaptationSet still applies when the Representation sets only its
    // own initialization.
    for (int n = MPD; n < NIVEAUX; ++n) {
        const auto& d = a.segments[std::size_t(n)];
        for (auto [de, vers] :
             {std::pair{&d.initialisation, &s.initialisation}, std::pair{&d.media, &s.media},
              std::pair{&d.premier_numero, &s.premier_numero},
              std::pair{&d.premier_temps, &s.premier_temps},
              std::pair{&d.liste_init, &s.liste_init}, std::pair{&d.liste_media, &s.liste_media}})
            if (*de) *vers = *de;
    }
    const std::string& base = a.bases[REPRESENTATION];
    const auto numero = s.premier_numero.value_or("1");
    const auto temps = s.premier_temps.value_or("0");
    if (s.initialisation)
        return resoudre(base, remplir(*s.initialisation, a.id, a.debit, numero, temps));
    if (s.media) return resoudre(base, remplir(*s.media, a.id, a.debit, numero, temps));
    if (s.liste_init) return resoudre(base, *s.liste_init);
    if (s.liste_media) return resoudre(base, *s.liste_media);
    // SegmentBase, or nothing: the representation is one file.
    return base;
}

void XMLCALL debut(void* donnees, const char* nom_complet, const char** attributs) {
    auto& a = *static_cast<Analyse*>(donnees);
    // Counted for every element, recognised or not, to stay paired with the decrement in `fin`.
    ++a.profondeur;
    const auto nom = local(nom_complet);
    auto ouvrir = [&](Niveau n) {
        a.niveau = n;
        a.profondeur_niveau[n] = a.profondeur;
        // Until a BaseURL of its own, a level resolves against its parent.
        if (n > MPD) a.bases[n] = a.bases[n - 1];
        a.base_lue[n] = false;
        // Clears what a previous sibling left in this slot, which would otherwise leak into the
        // new element.
        a.segments[n] = {};
    };
    if (nom == "MPD" && a.niveau < 0) {
        ouvrir(MPD);
    } else if (nom == "Period" && a.niveau == MPD) {
        // The first period alone: the others come later in time.
        if (a.periode_vue) {
            // Stopping makes XML_Parse report an error, but a fallback found in the first period
            // is still returned.
            XML_StopParser(a.parseur, XML_FALSE);
            return;
        }
        a.periode_vue = true;
        ouvrir(PERIODE);
    } else if (nom == "AdaptationSet" && a.niveau == PERIODE) {
        ouvrir(ENSEMBLE);
        a.ensemble_video =
            video(attribut(attributs, "contentType")) || video(attribut(attributs, "mimeType"));
    } else if (nom == "Representation" && a.niveau == ENSEMBLE) {
        ouvrir(REPRESENTATION);
        const char* id = attribut(attributs, "id");
        const char* debit = attribut(attributs, "bandwidth");
        const char* type = attribut(attributs, "mimeType");
        // Copied because they are needed in `fin`, long after these attribute pointers have
        // expired.
        a.id = id ? id : "";
        a.debit = debit ? debit : "";
        a.type_representation = type ? type : "";
    } else if (nom == "BaseURL" && a.niveau >= 0 &&
               a.profondeur == a.profondeur_niveau[a.niveau] + 1 &&
               !a.base_lue[std::size_t(a.niveau)]) {
        // Only the first BaseURL that is a direct child of the level counts. Its text may arrive
        // in several pieces, so it is gathered until the closing tag.
        a.dans_base = true;
        a.texte_base.clear();
    } else if (nom == "SegmentTemplate" && a.niveau >= PERIODE) {
        auto& s = a.segments[std::size_t(a.niveau)];
        garder(s.initialisation, attributs, "initialization");
        garder(s.media, attributs, "media");
        garder(s.premier_numero, attributs, "startNumber");
        a.modele_ouvert = a.niveau;
    } else if (nom == "S" && a.modele_ouvert >= 0) {
        auto& s = a.segments[std::size_t(a.modele_ouvert)];
        if (!s.premier_temps) garder(s.premier_temps, attributs, "t");
    } else if (nom == "SegmentList" && a.niveau >= PERIODE) {
        a.liste_ouverte = a.niveau;
    } else if (nom == "Initialization" && a.liste_ouverte >= 0) {
        garder(a.segments[std::size_t(a.liste_ouverte)].liste_init, attributs, "sourceURL");
    } else if (nom == "SegmentURL" && a.liste_ouverte >= 0) {
        auto& s = a.segments[std::size_t(a.liste_ouverte)];
        // Later SegmentURL elements are ignored, keeping the first media segment of the list.
        if (!s.liste_media) garder(s.liste_media, attributs, "media");
    }
}

void XMLCALL fin(void* donnees, const char* nom_complet) {
    auto& a = *static_cast<Analyse*>(donnees);
    const auto nom = local(nom_complet);
    if (a.dans_base && nom == "BaseURL") {
        a.dans_base = false;
        const auto n = std::size_t(a.niveau);
        // Until now the slot held the parent's base, or the manifest's address for MPD, so
        // relative BaseURLs chain from level to level. Levels opened afterwards copy the result.
        a.bases[n] = resoudre(a.bases[n], a.texte_base);
        a.base_lue[n] = true;
    } else if (nom == "SegmentTemplate") {
        a.modele_ouvert = -1;
    } else if (nom == "SegmentList") {
        a.liste_ouverte = -1;
    } else if (a.niveau >= 0 && a.profondeur == a.profondeur_niveau[a.niveau]) {
        if (a.niveau == REPRESENTATION) {
            const bool est_video = a.ensemble_video || video(a.type_representation.c_str());
            if (est_video) {
                // Computed at the closing tag, once the representation's children have all been
                // read.
                a.resultat = adresse_representation(a);
                XML_StopParser(a.parseur, XML_FALSE);
            } else if (!a.repli) {
                a.repli = adresse_representation(a);
            }
        }
        // The enumerators follow the nesting order, so one less is the parent; closing MPD gives
        // back -1.
        a.niveau -= 1;
    }
    // Comes last because the comparison above needs the depth of the element being closed.
    --a.profondeur;
}

void XMLCALL texte(void* donnees, const XML_Char* s, int n) {
    auto& a = *static_cast<Analyse*>(donnees);
    // The size is tested before appending, so the last piece accepted may carry the text past 8192
    // bytes.
    if (a.dans_base && a.texte_base.size() < 8192) a.texte_base.append(s, std::size_t(n));
}

}  // namespace

std::optional<std::string> premier_media_dash(std::string_view manifeste,
                                              std::string_view adresse) {
    // The space separator is the one `local` splits on. The deleter frees the parser on every
    // return path.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parseur(
        XML_ParserCreateNS(nullptr, ' '), &XML_ParserFree);
    if (!parseur) return std::nullopt;
    Analyse a;
    a.parseur = parseur.get();
    // Must be set before parsing: opening MPD leaves its base alone, and every other level
    // inherits from it.
    a.bases[MPD] = std::string(adresse);
    XML_SetUserData(parseur.get(), &a);
    XML_SetElementHandler(parseur.get(), debut, fin);
    XML_SetCharacterDataHandler(parseur.get(), texte);
    const auto etat = XML_Parse(parseur.get(), manifeste.data(),
                                int(std::min<std::size_t>(manifeste.size(), INT32_MAX)), 1);
    // An error alone is not a failure: a deliberate stop also reports one, and an address found
    // before malformed XML remains usable.
    if (etat == XML_STATUS_ERROR && !a.resultat && !a.repli) return std::nullopt;
    if (a.resultat) return a.resultat;
    return a.repli;
}

}  // namespace kova::verification
