// Resolving references: the rules of media lists, and plain RFC 3986.
#include <cstring>
#include <optional>

#include "text/adresse.hpp"
#include "text/adresse_interne.hpp"
#include "text/casse.hpp"

namespace kova {

using namespace detail;

ResolveurListe::ResolveurListe(std::string_view base) {
    std::string tampon;
    // `tampon` dies with the constructor, so the cleaned text is copied into the member before
    // `b_` takes views into it.
    base_.assign(nettoyer(base, tampon));
    b_ = decouper_vue(base_, base);
    ajouter_minuscules_ascii(schema_, b_.schema);

    // The directory a relative path is joined to: the base's path up to its
    // last "/", an empty path counting as "/". Its segments never change, so
    // they are normalised once here.
    std::string_view dossier;
    if (b_.chemin.empty())
        dossier = "/";
    else if (size_t barre = b_.chemin.rfind('/'); barre != std::string_view::npos)
        dossier = b_.chemin.substr(0, barre + 1);
    prefixe_racine_ = dossier.starts_with("/");
    dossier_vide_ = dossier.empty();
    if (!dossier_vide_) {
        dossier.remove_suffix(1);  // its final "/" opens the reference's first segment
        empiler(dossier, true, true, false, pile_base_);
    }
    // ".." may have emptied the pile: the directory "/a/../../" then leaves "/", and "a/../"
    // leaves no prefix at all.
    if (!pile_base_.empty()) {
        joindre(pile_base_, prefixe_racine_, prefixe_);
        // A pile holding just the first empty segment is joined as "/", which must not get a
        // second slash.
        if (prefixe_ != "/") prefixe_ += '/';
    } else if (prefixe_racine_) {
        prefixe_ = "/";
    }
    ecrire_tete(dossier_);
    dossier_ += prefixe_;
}

void ResolveurListe::ecrire_tete(std::string& sortie) const {
    if (b_.a_schema) {
        sortie += schema_;
        sortie += ':';
    }
    // The flag decides, not the text, so an empty network location still writes its "//".
    if (b_.a_reseau) {
        sortie += "//";
        sortie += b_.reseau;
    }
}

void ResolveurListe::ecrire_chemin_normalise(std::string_view chemin, bool depuis_base,
                                             std::string& sortie) {
    if (depuis_base) {
        if (chemin_simple(chemin, false)) {
            sortie += prefixe_;
            sortie += chemin;
            return;
        }
        // ".." may remove directory segments, so the walk runs on a copy and `pile_base_` stays
        // whole for the next reference. With the directory "/a/b/", "../x//y" drops "b" and the
        // empty segment, giving "/a/x/y".
        pile_.assign(pile_base_.begin(), pile_base_.end());
        empiler(chemin, true, dossier_vide_, true, pile_);
        joindre(pile_, prefixe_racine_, sortie);
    } else {
        if (chemin_simple(chemin, true)) {
            sortie += chemin;
            return;
        }
        pile_.clear();
        empiler(chemin, false, true, true, pile_);
        // Empty segments are kept here, so "/a//b/../c" becomes "/a//c"; the root flag puts the
        // slash back when ".." removed the first empty segment, as in "/../x".
        joindre(pile_, true, sortie);
    }
}

void ResolveurListe::resoudre(std::string_view reference, std::string& sortie) {
    // `reference` must not point into `sortie`, which is emptied before the reference is read.
    sortie.clear();
    std::string_view r = nettoyer(reference, nettoyee_);
    VueAdresse v = decouper_vue(r, reference);

    if (v.a_schema) {
        // Another scheme (an http key under an https list, skd:, data:) is
        // none of the base's business: it goes through untouched.
        if (!b_.a_schema || !egal_sans_casse(v.schema, schema_)) {
            sortie.assign(reference);
            return;
        }
        if (v.a_reseau) {
            // The cleaned text after "scheme:" is "//", the network location,
            // the path, query and fragment exactly as its parts reassemble.
            sortie += schema_;
            sortie.append(r.substr(v.schema.size()));
            return;
        }
    }
    if (v.a_reseau) {
        if (b_.a_schema) {
            sortie += schema_;
            sortie += ':';
        }
        sortie.append(r);  // no scheme here, so r starts with "//"
        return;
    }

    ecrire_tete(sortie);
    if (v.chemin.empty()) {
        sortie += b_.chemin;
        if (v.a_requete) {
            sortie += '?';
            sortie += v.requete;
        } else if (b_.a_requete) {
            sortie += '?';
            sortie += b_.requete;
        }
        if (v.a_fragment) {
            sortie += '#';
            sortie += v.fragment;
        }
        return;
    }
    ecrire_chemin_normalise(v.chemin, v.chemin[0] != '/', sortie);
    ecrire_suite(sortie, v);
}

std::string resoudre_liste(std::string_view base, std::string_view reference) {
    ResolveurListe resolveur(base);
    std::string sortie;
    resolveur.resoudre(reference, sortie);
    return sortie;
}

// ------------------------------------------------------ RFC 3986 resolution

namespace {

struct Parties {
    std::string schema;
    std::optional<std::string> autorite, requete, fragment;
    std::string chemin;
};

Parties parties_rfc3986(std::string_view ref) {
    Parties p;
    if (auto s = schema_de(ref); !s.empty()) {
        // `schema_de` returns lower case, so only its length is used and the scheme keeps its own
        // case; the extra one below is the colon.
        p.schema = std::string(ref.substr(0, s.size()));
        ref.remove_prefix(s.size() + 1);
    }
    // The fragment is cut before the query, so a "?" after "#" stays in the fragment; with both
    // gone, only a "/" can end the authority.
    if (auto f = ref.find('#'); f != std::string_view::npos) {
        p.fragment = std::string(ref.substr(f + 1));
        ref = ref.substr(0, f);
    }
    if (auto q = ref.find('?'); q != std::string_view::npos) {
        p.requete = std::string(ref.substr(q + 1));
        ref = ref.substr(0, q);
    }
    if (ref.starts_with("//")) {
        ref.remove_prefix(2);
        const auto fin = ref.find('/');
        p.autorite = std::string(ref.substr(0, fin));
        ref = fin == std::string_view::npos ? std::string_view() : ref.substr(fin);
    }
    p.chemin = std::string(ref);
    return p;
}

// RFC 3986 section 5.2.4.
std::string sans_points(std::string_view entree) {
    std::string sortie;
    // Each turn shortens `entree`, so the loop ends. For "/a/b/../c", "/a" and "/b" move out,
    // "/../" erases "/b", and "/c" follows: "/a/c".
    while (!entree.empty()) {
        if (entree.starts_with("../")) {
            entree.remove_prefix(3);
        } else if (entree.starts_with("./")) {
            entree.remove_prefix(2);
        } else if (entree.starts_with("/./")) {
            entree.remove_prefix(2);
        } else if (entree == "/.") {
            entree = "/";
        } else if (entree.starts_with("/../") || entree == "/..") {
            entree = entree.size() == 3 ? std::string_view("/") : entree.substr(3);
            const auto s = sortie.rfind('/');
            sortie.erase(s == std::string::npos ? 0 : s);
        } else if (entree == "." || entree == "..") {
            entree = {};
        } else {
            // Searching from 1 steps over the segment's own leading slash, so empty segments
            // survive.
            const auto s = entree.find('/', 1);
            sortie += entree.substr(0, s);
            entree = s == std::string_view::npos ? std::string_view() : entree.substr(s);
        }
    }
    return sortie;
}

}  // namespace

std::string resoudre_rfc3986(std::string_view base_texte, std::string_view ref_texte) {
    const auto base = parties_rfc3986(base_texte);
    const auto r = parties_rfc3986(ref_texte);
    Parties t;
    if (!r.schema.empty()) {
        t = r;
        t.chemin = sans_points(r.chemin);
    } else {
        if (r.autorite) {
            t.autorite = r.autorite;
            t.chemin = sans_points(r.chemin);
            t.requete = r.requete;
        } else {
            if (r.chemin.empty()) {
                t.chemin = base.chemin;
                t.requete = r.requete ? r.requete : base.requete;
            } else {
                if (r.chemin.starts_with("/")) {
                    t.chemin = sans_points(r.chemin);
                } else if (base.autorite && base.chemin.empty()) {
                    t.chemin = sans_points("/" + r.chemin);
                } else {
                    const auto s = base.chemin.rfind('/');
                    // From the base path "/a/b", "../c" is joined as "/a/../c" and comes out as
                    // "/c".
                    t.chemin = sans_points(
                        (s == std::string::npos ? std::string() : base.chemin.substr(0, s + 1)) +
                        r.chemin);
                }
                t.requete = r.requete;
            }
            t.autorite = base.autorite;
        }
        t.schema = base.schema;
    }
    t.fragment = r.fragment;
    std::string s = t.schema + ":";
    if (t.autorite) s += "//" + *t.autorite;
    s += t.chemin;
    if (t.requete) s += "?" + *t.requete;
    if (t.fragment) s += "#" + *t.fragment;
    return s;
}

}  // namespace kova
