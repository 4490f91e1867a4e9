#include "window/fenetre.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "base/constantes.hpp"
#include "base/journal.hpp"
#include "base/navigateur.hpp"
#include "base/version.hpp"
#include "window/affichage.hpp"

namespace kova {

namespace {

// Who made the program, at the end of the version line.
constexpr const char* AUTEURS = "Atelier Kova, Valombre";

Fl_Color couleur(unsigned rgb) {
    return fl_rgb_color(static_cast<uchar>(rgb >> 16), static_cast<uchar>(rgb >> 8),
                        static_cast<uchar>(rgb));
}

// FLTK reads "@…" in a label as a symbol; "@@" draws one "@".
std::string sans_symboles(const std::string& texte) {
    std::string r;
    for (char c : texte) {
        r += c;
        if (c == '@') r += '@';
    }
    return r;
}

// FLTK sizes fonts in pixels; ours are given in points, as a desktop user
// knows them. Screens that report no sensible resolution count as 96 dpi.
int pixels(int points) {
    float h = 0, v = 0;
    Fl::screen_dpi(h, v);
    const double dpi = v >= 72 && v <= 480 ? v : 96;
    return static_cast<int>(points * dpi / 72 + 0.5);
}

// Width and height of `texte` drawn in that font.
std::pair<int, int> mesurer(const std::string& texte, Fl_Font police, int taille) {
    fl_font(police, taille);
    int l = 0, h = 0;
    fl_measure(texte.c_str(), l, h);
    return {l, h};
}

// A label: text in its font and colours, left-aligned, at its natural size.
struct Etiquette {
    std::string texte;
    Fl_Font police;
    int taille;  // pixels
    Fl_Color texte_couleur;
    Fl_Color fond;
    int largeur = 0;
    int hauteur = 0;

    Etiquette(const std::string& t, Fl_Font p, int s, Fl_Color c, Fl_Color f)
        : texte(sans_symboles(t)), police(p), taille(pixels(s)), texte_couleur(c), fond(f) {
        std::tie(largeur, hauteur) = mesurer(texte, police, taille);
    }

    // The text starts at `x`: FLTK insets a left-aligned label by 3 pixels,
    // so its box starts that much earlier and is that much wider each side.
    Fl_Box* placer(int x, int y) const {
        constexpr int RETRAIT = 3;
        auto* boite = new Fl_Box(FL_FLAT_BOX, x - RETRAIT, y, largeur + 2 * RETRAIT, hauteur,
                                 nullptr);  // owned by its group
        boite->copy_label(texte.c_str());
        boite->labelfont(police);
        boite->labelsize(taille);
        boite->labelcolor(texte_couleur);
        boite->color(fond);
        boite->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        return boite;
    }
};

// A push button at its natural size: the text with some padding around it
// (the label is 11 points, as the window's other sizes are given).
struct Bouton {
    std::string texte;
    Fl_Font police;
    int taille;
    int largeur;
    int hauteur;

    Bouton(const std::string& t, Fl_Font p) : texte(t), police(p), taille(pixels(11)) {
        auto [l, h] = mesurer(texte, police, taille);
        largeur = l + 2 * 14;
        hauteur = h + 2 * 6;
    }

    Fl_Button* placer(int x, int y) const {
        auto* bouton = new Fl_Button(x, y, largeur, hauteur, nullptr);  // owned by its group
        bouton->copy_label(texte.c_str());
        bouton->labelfont(police);
        bouton->labelsize(taille);
        return bouton;
    }
};

// What the actions need while the window is open.
struct Controle {
    std::string adresse;
    std::function<void()> arreter_service;
    Fl_Window* fenetre = nullptr;
};

// The window being shown; there is one per run, on the main thread.
Controle* _controle = nullptr;

// A failed action is told on the error stream; the window stays usable.
template <typename Action>
void agir(const char* contexte, Action action) noexcept {
    try {
        action();
    } catch (const std::exception& echec) {
        journal::vers_erreurs(journal::rapport_encadre(contexte, &echec));
    } catch (...) {
        journal::vers_erreurs(journal::rapport_encadre(contexte, nullptr));
    }
}

void quitter();

void sur_ouvrir(Fl_Widget*, void*) {
    agir("Échec à l'ouverture du navigateur :", [] {
        if (_controle) ouvrir_navigateur(_controle->adresse);  // a missing browser is not ours
    });
}

void sur_quitter(Fl_Widget*, void*) {
    quitter();
}

void sur_fermeture(Fl_Widget*, void*) {
    // FLTK sends Escape to the window's callback too; only the close box
    // (and "Quitter") should end the program.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    quitter();
}

// The quit sequence: the service is stopped from a thread of its own, not
// waited for, and the window goes at once, which ends the event loop.
void quitter() {
    if (!_controle || !_controle->fenetre) return;
    agir("Échec à l'arrêt du service :", [] {
        std::thread([arreter = _controle->arreter_service] {
            agir("Échec à l'arrêt du service :", arreter);
        }).detach();
    });
    _controle->fenetre->hide();
}

// Builds the window at its natural size; not shown yet.
std::unique_ptr<Fl_Window> construire(const std::string& adresse) {
    const Fl_Color bleu = couleur(0x0B3D91);
    const Fl_Color or_ = couleur(0xF0A808);
    const Fl_Color blanc = couleur(0xFFFFFF);
    const Fl_Color encre = couleur(0x16202E);
    const Fl_Color gris = couleur(0x5B6778);
    constexpr int MARGE = 18;

    const Etiquette kova("KOVA", FL_HELVETICA_BOLD, 20, blanc, bleu);
    const Etiquette iptv(" IPTV", FL_HELVETICA_BOLD, 20, or_, bleu);
    const Etiquette ouvert("KOVA IPTV est ouvert dans votre navigateur.", FL_HELVETICA, 12, encre,
                           blanc);
    const Etiquette adresse_("Adresse : " + adresse, FL_HELVETICA, 10, gris, blanc);
    const Etiquette garder("Gardez cette fenêtre ouverte pendant que vous regardez.", FL_HELVETICA,
                           10, gris, blanc);
    const Etiquette version_("Version " + version() + " — logiciel gratuit — " + AUTEURS,
                             FL_HELVETICA, 9, gris, blanc);
    const Bouton ouvrir("Ouvrir KOVA IPTV", FL_HELVETICA_BOLD);
    const Bouton quitter_("Quitter", FL_HELVETICA);

    // Natural size: the widest row decides the width.
    const int bandeau_h = std::max(kova.hauteur, iptv.hauteur);
    const int rangee_h = std::max(ouvrir.hauteur, quitter_.hauteur);
    const int contenu_l =
        std::max({kova.largeur + iptv.largeur, ouvert.largeur, adresse_.largeur, garder.largeur,
                  version_.largeur, ouvrir.largeur + 12 + quitter_.largeur});
    const int largeur = contenu_l + 2 * MARGE;
    const int corps_h = 14 + ouvert.hauteur + 4 + adresse_.hauteur + garder.hauteur + 8 +
                        version_.hauteur + 12 + rangee_h + 14;
    const int bandeau_y = 14;
    const int bande_y = bandeau_y + bandeau_h + 10;
    const int corps_y = bande_y + 4;
    const int hauteur = corps_y + corps_h;

    auto fenetre = std::make_unique<Fl_Double_Window>(largeur, hauteur);
    fenetre->copy_label(std::string(NOM).c_str());
    fenetre->color(bleu);

    auto* bandeau = new Fl_Group(MARGE, bandeau_y, contenu_l, bandeau_h);
    bandeau->box(FL_FLAT_BOX);
    bandeau->color(bleu);
    kova.placer(MARGE, bandeau_y);
    iptv.placer(MARGE + kova.largeur, bandeau_y);
    bandeau->end();

    auto* bande = new Fl_Box(FL_FLAT_BOX, 0, bande_y, largeur, 4, nullptr);
    bande->color(or_);

    auto* corps = new Fl_Group(0, corps_y, largeur, corps_h);
    corps->box(FL_FLAT_BOX);
    corps->color(blanc);
    int y = corps_y + 14;
    ouvert.placer(MARGE, y);
    y += ouvert.hauteur + 4;
    adresse_.placer(MARGE, y);
    y += adresse_.hauteur;
    garder.placer(MARGE, y);
    y += garder.hauteur + 8;
    version_.placer(MARGE, y);
    y += version_.hauteur + 12;

    auto* rangee = new Fl_Group(MARGE, y, contenu_l, rangee_h);
    rangee->box(FL_FLAT_BOX);
    rangee->color(blanc);
    ouvrir.placer(MARGE, y)->callback(sur_ouvrir);
    quitter_.placer(MARGE + contenu_l - quitter_.largeur, y)->callback(sur_quitter);
    rangee->end();
    corps->end();

    fenetre->end();
    fenetre->resizable(nullptr);
    fenetre->size_range(largeur, hauteur, largeur, hauteur);
    fenetre->callback(sur_fermeture);
    return fenetre;
}

}  // namespace

void fenetre(const std::string& adresse, std::function<void()> arreter_service) {
    ouvrir_affichage();
    Controle controle{adresse, std::move(arreter_service)};
    auto fenetre = construire(adresse);
    controle.fenetre = fenetre.get();
    _controle = &controle;
    try {
        // Other threads may only reach the window through Fl::awake; locking
        // before the loop is what makes that safe.
        Fl::lock();
        fenetre->show();
        Fl::run();
    } catch (...) {
        // The toolkit gave up (the display went away): the window cannot be
        // taken down cleanly any more, so it is left as it is.
        _controle = nullptr;
        (void)fenetre.release();
        throw;
    }
    _controle = nullptr;
}

}  // namespace kova
