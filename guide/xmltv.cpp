/*
 * Turns the bytes of a guide into channel and programme callbacks without holding the document.
 * The first two bytes settle whether the input is gzip; it then goes through gonfler or straight
 * to analyser, which feeds expat. Expat calls back into ouvrir, caracteres and fermer, which share
 * one Etat: the depth, the element being built and the text of the current field. A valid
 * programme is handed over when its element closes, or waits in en_attente while its end is
 * unknown. After the last lire comes one finir, which checks that the input was complete and
 * releases the programmes still waiting.
 */
#include "guide/xmltv.hpp"

#include <expat.h>
#include <zlib.h>

#include <cstring>
#include <exception>
#include <map>

#include "guide/horaire.hpp"
#include "text/blancs.hpp"
#include "text/casse.hpp"

namespace kova::guide {

namespace {

// Text kept per field; longer descriptions are cut, so that one odd
// programme cannot take the memory.
constexpr std::size_t LONGUEUR_MAX_DESCRIPTION = 16 * 1024;
// Field text is cut at this length, but a channel identifier beyond it is refused whole: two long
// identifiers cut to the same beginning would become one channel.
constexpr std::size_t LONGUEUR_MAX_CHAMP = 1024;
// An image address longer than this is no address a guide means: dropped.
constexpr std::size_t LONGUEUR_MAX_ICONE = 2048;

// Counted with the root at 1, so the 65th nested element is the one that throws.
constexpr int PROFONDEUR_MAX = 64;

// A programme without a stop and with nothing after it on its channel.
constexpr std::int64_t DUREE_PAR_DEFAUT = 3600;

// The field whose text is being gathered; with aucun, character data is ignored.
enum class Champ { aucun, nom_chaine, titre, sous_titre, description, categorie, episode };

// At most `n` bytes of valid UTF-8 `t`, never half a character.
std::string_view prefixe_utf8(std::string_view t, std::size_t n) {
    // Leaving here when the text fits also keeps t[n] below within bounds.
    if (t.size() <= n) return t;
    // t[n] is the first byte left out: when it continues a character, the
    // whole character goes.
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    // "aé" is 61 C3 A9. With n = 2, t[2] is A9, a continuation, so n drops to 1; t[1] is C3, which
    // starts a character, and "a" is returned.
    return t.substr(0, n);
}

bool en_francais(const char* langue) {
    // "fr", "FR-ca" and "fr_BE" match, "fra" does not. Each test runs only if the one before held,
    // so a shorter string stops at its terminating zero and is not read past.
    return langue && (langue[0] == 'f' || langue[0] == 'F') &&
           (langue[1] == 'r' || langue[1] == 'R') &&
           (langue[2] == 0 || langue[2] == '-' || langue[2] == '_');
}

// Expat passes names and values in turn, ended by a null. The pointer returned lasts only as long
// as the callback, so whatever is kept must be copied.
const char* attribut(const XML_Char** attributs, const char* nom) {
    for (int i = 0; attributs[i]; i += 2)
        if (std::strcmp(attributs[i], nom) == 0) return attributs[i + 1];
    return nullptr;
}

// Blank counts as absent: a field left at nullopt can still be filled by a later element of the
// same name.
std::optional<std::string> non_vide(std::string_view texte) {
    texte = rogner_blancs(texte);
    if (texte.empty()) return std::nullopt;
    return std::string(texte);
}

// src must not be null, since it becomes a string_view; both callers test the attribute first.
std::optional<std::string> icone(const char* src) {
    auto a = non_vide(src);
    if (a && a->size() > LONGUEUR_MAX_ICONE) return std::nullopt;
    return a;
}

// xmltv_ns counts from zero: "0.4.0/1" is season 1, episode 5.
std::optional<std::string> episode_xmltv_ns(std::string_view t) {
    std::string parties[3];
    // Spaces and other characters are passed over, and so are digits after a slash: "0/1" is kept
    // as "0/". A third dot means the text is not in this notation.
    int n = 0;
    for (char c : t) {
        if (c == '.') {
            if (++n > 2) return std::nullopt;
        } else if (c >= '0' && c <= '9' && parties[n].find('/') == std::string::npos) {
            parties[n] += c;
        } else if (c == '/') {
            parties[n] += c;
        }
    }
    auto numero = [](const std::string& p) -> std::optional<long> {
        const auto chiffres = p.substr(0, p.find('/'));
        // An empty part means unknown, not zero. Six digits at most keep std::stol from throwing
        // on overflow.
        if (chiffres.empty() || chiffres.size() > 6) return std::nullopt;
        return std::stol(chiffres) + 1;
    };
    const auto saison = numero(parties[0]);
    const auto episode = numero(parties[1]);
    // Either number may be missing: "0.4." gives "S1 E5", ".4." gives "E5" and "0.." gives "S1".
    // The third part is split off but not used.
    if (!saison && !episode) return std::nullopt;
    std::string s;
    if (saison) s += "S" + std::to_string(*saison);
    if (episode) s += (s.empty() ? "E" : " E") + std::to_string(*episode);
    return s;
}

// windows-1252, which expat does not know: Latin-1 but for 0x80-0x9F.
int encodage_inconnu(void*, const XML_Char* nom, XML_Encoding* info) {
    static constexpr int C1[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    // Refusing here makes expat fail with XML_ERROR_UNKNOWN_ENCODING, which texte_erreur_xml puts
    // into words.
    if (!egal_sans_casse(nom, "windows-1252") && !egal_sans_casse(nom, "cp1252"))
        return XML_STATUS_ERROR;
    // Each byte stands for one character, so the map is enough and convert can stay null. C1
    // starts at 0x80: byte 0x9F reads its entry 31, and from 0xA0 on bytes map to themselves
    // again.
    for (int i = 0; i < 256; ++i) info->map[i] = i >= 0x80 && i < 0xA0 ? C1[i - 0x80] : i;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// expat's own messages are English.
std::string texte_erreur_xml(XML_Error code) {
    switch (code) {
        case XML_ERROR_NO_MEMORY:
            return "mémoire insuffisante";
        case XML_ERROR_SYNTAX:
            return "erreur de syntaxe";
        case XML_ERROR_NO_ELEMENTS:
            return "aucun élément (fichier vide ou coupé)";
        case XML_ERROR_INVALID_TOKEN:
            return "caractère ou balise interdits";
        case XML_ERROR_UNCLOSED_TOKEN:
            return "balise inachevée (fichier coupé ?)";
        case XML_ERROR_PARTIAL_CHAR:
            return "caractère incomplet";
        case XML_ERROR_TAG_MISMATCH:
            return "balise fermante qui ne correspond pas";
        case XML_ERROR_DUPLICATE_ATTRIBUTE:
            return "attribut répété";
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
            return "données après la fin du document";
        case XML_ERROR_UNDEFINED_ENTITY:
            return "entité inconnue";
        case XML_ERROR_RECURSIVE_ENTITY_REF:
            return "entité récursive";
        case XML_ERROR_UNKNOWN_ENCODING:
            return "codage de caractères inconnu";
        case XML_ERROR_INCORRECT_ENCODING:
            return "codage de caractères incorrect";
        case XML_ERROR_UNCLOSED_CDATA_SECTION:
            return "section CDATA inachevée";
        case XML_ERROR_MISPLACED_XML_PI:
            return "déclaration XML mal placée";
        case XML_ERROR_INVALID_ARGUMENT:
            return "argument invalide";
        case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
            return "entités qui se multiplient sans mesure (fichier refusé)";
        default:
            // A code without a sentence of its own keeps its number, so that it can still be told
            // from the others.
            return "erreur " + std::to_string(int(code)) + " de l'analyseur";
    }
}

}  // namespace

// What the callbacks share. Its address is given to expat as user data, so it must stay where it
// was allocated for as long as the parser lives.
struct LecteurXmltv::Etat {
    Rappels rappels;
    std::uint64_t plafond;
    // Counted after inflating and before the ceiling is tested, so it includes a block that was
    // refused.
    std::uint64_t octets_xml = 0;

    XML_Parser xml = nullptr;
    // gzip: decided on the first two bytes.
    enum class Forme { inconnue, gzip, brute } forme = Forme::inconnue;
    // Holds the input until two bytes have arrived, as a first call may bring only one; empty
    // again once forme is known.
    std::string premiers;
    z_stream z{};
    // True once inflateInit2 has succeeded, so that the destructor does not end a stream that was
    // never set up.
    bool z_pret = false;
    bool z_fin = true;  // between members: a file may end here
    std::string sortie = std::string(256 * 1024, '\0');

    // The element being read.
    int profondeur = 0;
    bool dans_chaine = false, dans_programme = false;
    Chaine chaine;
    Programme programme;
    // An element with an unusable channel or time is still followed to its end tag; fermer then
    // reads this to decide whether it is kept.
    bool programme_valide = false;
    bool fin_connue = false;
    Champ champ = Champ::aucun;
    std::string texte;
    bool texte_coupe = false;
    // The field being read is in French; the title and description kept are.
    bool champ_fr = false, titre_fr = false, description_fr = false;
    bool horaire_signale = false;
    std::string systeme_episode;
    // Kept apart from programme.episode so that an "onscreen" number wins whichever of the two
    // comes first.
    std::optional<std::string> episode_ns;
    // A programme without "stop" ends when the next one of its channel
    // begins; it waits here until then.
    std::map<std::string, Programme> en_attente;

    std::exception_ptr echec;

    void arreter(std::exception_ptr e) {
        // The first failure is the cause. Expat may still make some callbacks after being stopped,
        // and a failure in one of those must not replace it.
        if (!echec) echec = e;
        XML_StopParser(xml, XML_FALSE);
    }

    ~Etat() {
        if (xml) XML_ParserFree(xml);
        if (z_pret) inflateEnd(&z);
    }

    void emettre(Programme& p) {
        // Applies to ends read from the file as well as to those worked out from the next
        // programme, so a receiver can count on debut < fin.
        if (p.fin <= p.debut) return;
        if (rappels.programme) rappels.programme(p);
    }

    void ouvrir(const XML_Char* nom, const XML_Char** attributs) {
        // A guide is three levels deep; thousands of nested elements are
        // no guide, and would only make expat's stack grow.
        if (++profondeur > PROFONDEUR_MAX)
            throw EchecXmltv("éléments imbriqués trop profondément (plus de " +
                             std::to_string(PROFONDEUR_MAX) + " niveaux)");
        // Elements are recognised by name and depth together: the root is at 1, channels and
        // programmes at 2, their fields at 3. The root's own name is not looked at.
        if (profondeur == 2 && std::strcmp(nom, "channel") == 0) {
            dans_chaine = true;
            chaine = Chaine{};
            if (const char* id = attribut(attributs, "id")) chaine.id = rogner_blancs(id);
            if (chaine.id.size() > LONGUEUR_MAX_CHAMP) chaine.id.clear();  // skipped
        } else if (profondeur == 2 && std::strcmp(nom, "programme") == 0) {
            dans_programme = true;
            // A fresh object, as terminer_programme may have moved the contents of the previous
            // one into en_attente.
            programme = Programme{};
            episode_ns.reset();
            titre_fr = description_fr = false;
            const char* canal = attribut(attributs, "channel");
            const char* debut = attribut(attributs, "start");
            const char* fin = attribut(attributs, "stop");
            const auto d = debut ? lire_horaire_xmltv(debut) : std::nullopt;
            const auto f = fin ? lire_horaire_xmltv(fin) : std::nullopt;
            if (!horaire_signale && ((debut && !d) || (fin && !f))) {
                // Once per file: a generator that writes one bad time
                // writes them all.
                horaire_signale = true;
                if (rappels.horaire_illisible) rappels.horaire_illisible(debut && !d ? debut : fin);
            }
            // A stop that is given but unreadable rules the programme out; a missing one does not,
            // since the end can then be worked out later.
            programme_valide = canal && d && (!fin || f);
            fin_connue = f.has_value();
            if (programme_valide) {
                programme.chaine = rogner_blancs(canal);
                programme.debut = *d;
                // The 0 only holds the place until terminer_programme or finir works out the end;
                // fin_connue tells the two cases apart.
                programme.fin = f.value_or(0);
                programme_valide =
                    !programme.chaine.empty() && programme.chaine.size() <= LONGUEUR_MAX_CHAMP;
            }
        } else if (profondeur == 3 && dans_chaine) {
            // A name that turned out blank leaves nom empty, so the next display-name gets its
            // turn.
            if (std::strcmp(nom, "display-name") == 0 && chaine.nom.empty())
                commencer(Champ::nom_chaine);
            else if (std::strcmp(nom, "icon") == 0 && !chaine.icone)
                if (const char* src = attribut(attributs, "src")) chaine.icone = icone(src);
        } else if (profondeur == 3 && dans_programme) {
            // The French title and description, else the first.
            const bool fr = en_francais(attribut(attributs, "lang"));
            // With titles in English, French and French again, the second is kept: it replaces the
            // English one, and titre_fr then shuts out the third.
            if (std::strcmp(nom, "title") == 0 && (programme.titre.empty() || (fr && !titre_fr)))
                commencer(Champ::titre, fr);
            else if (std::strcmp(nom, "sub-title") == 0 && !programme.sous_titre)
                commencer(Champ::sous_titre);
            else if (std::strcmp(nom, "desc") == 0 &&
                     (!programme.description || (fr && !description_fr)))
                commencer(Champ::description, fr);
            else if (std::strcmp(nom, "category") == 0 && !programme.categorie)
                commencer(Champ::categorie);
            else if (std::strcmp(nom, "episode-num") == 0) {
                // Copied, because the text is judged in fermer, when the attributes of the start
                // tag are gone.
                const char* systeme = attribut(attributs, "system");
                systeme_episode = systeme ? systeme : "";
                commencer(Champ::episode);
            } else if (std::strcmp(nom, "icon") == 0 && !programme.icone) {
                if (const char* src = attribut(attributs, "src")) programme.icone = icone(src);
            }
        }
    }

    void commencer(Champ c, bool fr = false) {
        champ = c;
        champ_fr = fr;
        // The previous field's text is still here: fermer reads it without emptying it.
        texte.clear();
        texte_coupe = false;
    }

    void fermer() {
        // Only the end tag at level 3 closes the field. Deeper elements neither end nor change it,
        // so their text is added to the field's own.
        if (champ != Champ::aucun && profondeur == 3) {
            switch (champ) {
                case Champ::nom_chaine:
                    chaine.nom = non_vide(texte).value_or("");
                    break;
                case Champ::titre:
                    // A blank French title must not erase the one already kept, so titre_fr
                    // changes only together with the title.
                    if (auto t = non_vide(texte)) {
                        programme.titre = std::move(*t);
                        titre_fr = champ_fr;
                    }
                    break;
                case Champ::sous_titre:
                    programme.sous_titre = non_vide(texte);
                    break;
                case Champ::description:
                    if (auto d = non_vide(texte)) {
                        programme.description = std::move(d);
                        description_fr = champ_fr;
                    }
                    break;
                case Champ::categorie:
                    programme.categorie = non_vide(texte);
                    break;
                case Champ::episode:
                    // An "onscreen" number is taken as written, an "xmltv_ns" one is converted,
                    // and other systems are ignored.
                    if (systeme_episode == "onscreen") {
                        if (auto e = non_vide(texte)) programme.episode = e;
                    } else if (systeme_episode == "xmltv_ns") {
                        episode_ns = episode_xmltv_ns(texte);
                    }
                    break;
                case Champ::aucun:
                    break;
            }
            champ = Champ::aucun;
        }
        if (profondeur == 2 && dans_chaine) {
            dans_chaine = false;
            // Programmes name their channel by its identifier, so a channel without a usable one
            // is not reported.
            if (!chaine.id.empty() && rappels.chaine) rappels.chaine(chaine);
        } else if (profondeur == 2 && dans_programme) {
            dans_programme = false;
            if (programme_valide) terminer_programme();
        }
        // Lowered last: the tests above need the level of the element that is closing, the same
        // number ouvrir gave it.
        --profondeur;
    }

    // At most one programme per channel waits. With one waiting from 1000, a next start of 4000
    // sends it out as 1000 to 4000. A next start of 900 without a stop ends it at 1000 + 3600 =
    // 4600, and the new one waits instead. Equal starts count as out of order.
    void terminer_programme() {
        if (!programme.episode && episode_ns) programme.episode = episode_ns;
        auto attente = en_attente.find(programme.chaine);
        if (attente != en_attente.end()) {
            if (programme.debut > attente->second.debut) {
                attente->second.fin = programme.debut;
                emettre(attente->second);
                en_attente.erase(attente);
            } else if (!fin_connue) {
                // Out of order, and both without a stop: the first one
                // cannot wait for its successor any more.
                attente->second.fin = attente->second.debut + DUREE_PAR_DEFAUT;
                emettre(attente->second);
                en_attente.erase(attente);
            }
            // Otherwise (out of order, with a stop) it waits for a later start.
        }
        // When the end is unknown, the branches above have already emptied this channel's slot, so
        // emplace cannot meet an existing key and leave the new programme out.
        if (fin_connue)
            emettre(programme);
        else if (en_attente.size() < PROGRAMMES_EN_ATTENTE_MAX)
            en_attente.emplace(programme.chaine, std::move(programme));
        // Beyond, a programme without an end is dropped: a file of endless
        // channels must not fill the memory.
    }

    void caracteres(const XML_Char* s, int n) {
        // Expat may deliver one text in several calls, so the pieces are appended until the end
        // tag or the cut.
        if (champ == Champ::aucun || texte_coupe) return;
        const std::size_t max =
            champ == Champ::description ? LONGUEUR_MAX_DESCRIPTION : LONGUEUR_MAX_CHAMP;
        const std::string_view morceau(s, std::size_t(n));
        // expat hands over whole characters; the cut keeps them whole, and
        // nothing after it is taken (a later character would be out of place).
        const auto pris = prefixe_utf8(morceau, max - texte.size());
        texte += pris;
        texte_coupe = pris.size() < morceau.size();
    }

    void analyser(const char* octets, std::size_t n, bool dernier) {
        // Tested before parsing, so the block that crosses the ceiling is not parsed at all. The
        // message gives the ceiling in Mio: 4 << 30 shifted right by 20 is 4096.
        octets_xml += n;
        if (octets_xml > plafond)
            throw EchecXmltv("fichier trop volumineux une fois décompressé (plus de " +
                             std::to_string(plafond >> 20) + " Mio)");
        const auto statut = XML_Parse(xml, octets, int(n), dernier);
        // Must come before the status test: after arreter, XML_Parse reports an error too, but
        // only that parsing was aborted, and the real cause would be lost.
        if (echec) std::rethrow_exception(echec);
        if (statut == XML_STATUS_ERROR)
            throw EchecXmltv("XML invalide (ligne " +
                             std::to_string(XML_GetCurrentLineNumber(xml)) +
                             ") : " + texte_erreur_xml(XML_GetErrorCode(xml)));
    }

    void gonfler(std::string_view entree) {
        // inflate only reads through next_in; the cast is there because zlib's default declaration
        // lacks the const.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entree.data()));
        z.avail_in = uInt(entree.size());
        while (z.avail_in > 0) {
            if (z_fin) {
                // Another gzip member follows (files may be concatenated).
                inflateReset(&z);
                // From here on the input may not end before this member does: finir refuses it
                // while z_fin is false.
                z_fin = false;
            }
            z.next_out = reinterpret_cast<Bytef*>(sortie.data());
            z.avail_out = uInt(sortie.size());
            const int code = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible; it does not mean damaged data.
            if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
                throw EchecXmltv("gzip invalide : données altérées");
            const std::size_t produits = sortie.size() - z.avail_out;
            // Each buffer is parsed before the next one is inflated, so the ceiling in analyser
            // also stops a small input that expands without end.
            if (produits) analyser(sortie.data(), produits, false);
            if (code == Z_STREAM_END) z_fin = true;
            if (code == Z_BUF_ERROR && produits == 0) break;
        }
    }

    void lire(std::string_view octets) {
        if (forme == Forme::inconnue) {
            premiers.append(octets);
            if (premiers.size() < 2) return;
            if (static_cast<unsigned char>(premiers[0]) == 0x1f &&
                static_cast<unsigned char>(premiers[1]) == 0x8b) {
                forme = Forme::gzip;
                // 15 asks for the largest window, 32 KiB, and the added 16 for a gzip wrapper and
                // no other.
                if (inflateInit2(&z, 15 + 16) != Z_OK) throw EchecXmltv("zlib indisponible");
                z_pret = true;
                z_fin = false;
            } else {
                forme = Forme::brute;
            }
            // Everything held so far is passed on, including the two bytes examined, and premiers
            // is left empty.
            std::string debut;
            debut.swap(premiers);
            lire_forme(debut);
            return;
        }
        lire_forme(octets);
    }

    void lire_forme(std::string_view octets) {
        if (forme == Forme::gzip)
            gonfler(octets);
        else
            analyser(octets.data(), octets.size(), false);
    }

    void finir() {
        // Fewer than two bytes came in all. A single byte cannot be gzip, so it goes to expat,
        // which reports what is wrong with it.
        if (forme == Forme::inconnue) {
            if (premiers.empty()) throw EchecXmltv("fichier vide");
            forme = Forme::brute;
            std::string debut;
            debut.swap(premiers);
            lire_forme(debut);
        }
        if (forme == Forme::gzip && !z_fin) throw EchecXmltv("fichier gzip tronqué");
        // The empty last block tells expat that the document is over, which is when it reports
        // elements left open. If it throws, the programmes still waiting are not sent.
        analyser(nullptr, 0, true);
        // The last programme of a channel, without a stop: an hour.
        for (auto& [chaine, p] : en_attente) {
            p.fin = p.debut + DUREE_PAR_DEFAUT;
            emettre(p);
        }
        en_attente.clear();
    }
};

LecteurXmltv::LecteurXmltv(Rappels rappels, std::uint64_t plafond)
    : etat_(std::make_unique<Etat>()) {
    etat_->rappels = std::move(rappels);
    etat_->plafond = plafond;
    etat_->xml = XML_ParserCreate(nullptr);
    if (!etat_->xml) throw EchecXmltv("analyseur XML indisponible");
    XML_SetUserData(etat_->xml, etat_.get());
    XML_SetUnknownEncodingHandler(etat_->xml, encodage_inconnu, nullptr);
    // Nothing may unwind through expat's C frames: a failure of a callback
    // stops the parser and is thrown again once XML_Parse has returned.
    XML_SetElementHandler(
        etat_->xml,
        [](void* e, const XML_Char* nom, const XML_Char** attributs) {
            auto* etat = static_cast<Etat*>(e);
            try {
                etat->ouvrir(nom, attributs);
            } catch (...) {
                etat->arreter(std::current_exception());
            }
        },
        [](void* e, const XML_Char*) {
            auto* etat = static_cast<Etat*>(e);
            try {
                etat->fermer();
            } catch (...) {
                etat->arreter(std::current_exception());
            }
        });
    XML_SetCharacterDataHandler(etat_->xml, [](void* e, const XML_Char* s, int n) {
        static_cast<Etat*>(e)->caracteres(s, n);
    });
}

// Defined here, where Etat is complete: unique_ptr needs the full type to delete it.
LecteurXmltv::~LecteurXmltv() = default;

void LecteurXmltv::lire(std::string_view octets) {
    etat_->lire(octets);
}

void LecteurXmltv::finir() {
    etat_->finir();
}

std::uint64_t LecteurXmltv::octets_xml() const noexcept {
    return etat_->octets_xml;
}

}  // namespace kova::guide
