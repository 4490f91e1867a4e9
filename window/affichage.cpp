#include "window/affichage.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "window/icone.hpp"

namespace kova {

namespace {

// FLTK's default fatal handler exits the process: no display would end the
// local service with it. Raising lets the caller decide.
[[noreturn]] void fatal_leve(const char* modele, ...) {
    char texte[1024];
    va_list valeurs;
    va_start(valeurs, modele);
    std::vsnprintf(texte, sizeof texte, modele, valeurs);
    va_end(valeurs);

    const std::string_view message(texte);
    constexpr std::string_view PAS_D_AFFICHAGE = "Can't open display:";
    if (message.starts_with(PAS_D_AFFICHAGE)) {
        std::string nom(message.substr(PAS_D_AFFICHAGE.size()));
        nom.erase(0, nom.find_first_not_of(' '));
        throw EchecFenetre(nom.empty()
                               ? "aucun affichage graphique (DISPLAY n'est pas défini)"
                               : "impossible d'ouvrir l'affichage graphique « " + nom + " »");
    }
    throw EchecFenetre("erreur fatale de la boîte à outils graphique : " + std::string(message));
}

}  // namespace

void ouvrir_affichage() {
    Fl::fatal = fatal_leve;
    ouvrir_affichage_systeme();
    poser_icone_fenetres();
    // The menus tie our windows to kova-iptv.desktop by this class.
    Fl_Window::default_xclass("kova-iptv");
}

}  // namespace kova
