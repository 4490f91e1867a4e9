#include "window/boite_erreur.hpp"

#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include "base/constantes.hpp"
#include "window/affichage.hpp"

namespace kova {

bool boite_erreur(const std::string& message) noexcept {
    try {
        ouvrir_affichage();
        fl_message_title(std::string(NOM).c_str());  // copied
        fl_close = "OK";
        // "%s": the message is text, not a format.
        fl_alert("%s", message.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kova
