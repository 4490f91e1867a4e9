// The command line: --port, --sans-navigateur, --sans-fenetre,
// --certificats-stricts, --enregistrements DOSSIER, -h/--help.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/constantes.hpp"

namespace kova {

struct Options {
    int port = PORT;
    bool sans_navigateur = false;
    bool sans_fenetre = false;
    // Never play a stream whose server's certificate is refused.
    bool certificats_stricts = false;
    // Where recordings go; empty: "Enregistrements" in the data folder.
    std::string dossier_enregistrements;
};

struct LigneCommande {
    enum class Issue { lancer, aide, refus };
    Issue issue = Issue::lancer;
    Options options;
    // For `aide`: the help text for standard output. For `refus`: the usage
    // line and the error line for the error stream. Both end with a line break.
    std::string texte;
};

// Reads the arguments (without the program's name). Options may be shortened
// to any prefix that names only one; "--port N" and "--port=N" both work; the
// last occurrence of an option counts. `programme` names us in the usage line.
LigneCommande lire_ligne_commande(const std::vector<std::string>& arguments,
                                  std::string_view programme = "kova-iptv");

// Exit statuses of a command line that ends the program at once.
inline constexpr int STATUT_AIDE = 0;
inline constexpr int STATUT_REFUS = 2;

}  // namespace kova
