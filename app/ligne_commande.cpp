/*
 * Turns the argument list into one of three outcomes: run with options, show the help, or refuse.
 * Boost only splits the arguments and matches names; the values are checked here.
 * lire_ligne_commande then walks the parsed options in the order they were typed, so a later value
 * overwrites an earlier one, and the first help request, stray argument or bad value ends the
 * reading. Parser exceptions become refusals with our own French wording.
 */
#include "app/ligne_commande.hpp"

#include <boost/program_options.hpp>
#include <charconv>
#include <optional>
#include <sstream>

namespace kova {

namespace po = boost::program_options;

namespace {

std::string usage(std::string_view programme) {
    return "usage : " + std::string(programme) +
           " [-h] [--port PORT] [--sans-navigateur] [--sans-fenetre]"
           " [--certificats-stricts] [--enregistrements DOSSIER]\n";
}

po::options_description description() {
    // Boost prints the caption followed by a colon, so the trailing space gives the French spacing
    // "options :".
    po::options_description options("options ");
    // Values are taken as text and read here, so that the range and the
    // wording of every refusal are ours.
    options.add_options()("help,h", "affiche cette aide et quitte")(
        "port", po::value<std::string>()->value_name("PORT"),
        ("port TCP local, de 1 à 65535 (" + std::to_string(PORT) + " par défaut)").c_str())(
        "sans-navigateur", "n'ouvre pas le navigateur")(
        "sans-fenetre", "sans fenêtre de contrôle (arrêt par Ctrl+C)")(
        "certificats-stricts",
        "ne lit jamais un flux dont le certificat du serveur est refusé")(
        "enregistrements", po::value<std::string>()->value_name("DOSSIER"),
        "dossier des enregistrements (« Enregistrements » dans le dossier de données par défaut)");
    return options;
}

// A decimal port, an optional "+" or "-" in front, within 1..65535.
std::optional<int> lire_port(std::string_view texte) {
    std::string_view chiffres = texte;
    bool negatif = false;
    if (!chiffres.empty() && (chiffres.front() == '+' || chiffres.front() == '-')) {
        negatif = chiffres.front() == '-';
        chiffres.remove_prefix(1);
    }
    // Twelve characters at most always fit a long long. Leading zeros count towards that limit:
    // "0080" gives 80, but the same number padded to thirteen digits is refused.
    if (chiffres.empty() || chiffres.size() > 12) return std::nullopt;
    long long valeur = 0;
    auto [fin, erreur] =
        std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), valeur);
    // from_chars stops at the first character it cannot use, so "80a" parses as 80 with `fin` on
    // the "a". Requiring `fin` at the end refuses it.
    if (erreur != std::errc() || fin != chiffres.data() + chiffres.size()) return std::nullopt;
    // from_chars takes a minus sign of its own, so "+-5" arrives here as -5 and falls to the lower
    // bound; "--5" also has `negatif` set.
    if (negatif || valeur < 1 || valeur > 65535) return std::nullopt;
    return int(valeur);
}

std::string nom_option(const std::string& cle) {
    return cle.size() == 1 ? "-" + cle : "--" + cle;
}

LigneCommande refus(std::string_view programme, const std::string& erreur) {
    // The options stay at their defaults, since a refused line is not run. The usage text ends
    // with a line break, which puts the error on its own line.
    return {LigneCommande::Issue::refus,
            {},
            usage(programme) + std::string(programme) + " : erreur : " + erreur + "\n"};
}

}  // namespace

LigneCommande lire_ligne_commande(const std::vector<std::string>& arguments,
                                  std::string_view programme) {
    // Must outlive `lues`, which keeps a pointer to it.
    const auto options = description();
    po::parsed_options lues(&options);
    try {
        // Without a positional description, stray arguments come back as
        // options with no name, so that no hidden option exists to be reached
        // by a prefix.
        lues = po::command_line_parser(arguments)
                   .options(options)
                   .style(po::command_line_style::default_style)
                   .run();
    } catch (const po::unknown_option& e) {
        return refus(programme, "option inconnue : " + e.get_option_name());
    } catch (const po::ambiguous_option& e) {
        std::string noms;
        // A prefix shared by several options lands here: "--sans" lists both --sans-navigateur and
        // --sans-fenetre.
        for (const auto& n : e.alternatives()) noms += (noms.empty() ? "" : ", ") + nom_option(n);
        return refus(programme, "option ambiguë : " + e.get_option_name() + " (" + noms + ")");
    } catch (const po::invalid_command_line_syntax& e) {
        const std::string nom = e.get_option_name();
        switch (e.kind()) {
            // The first is "--port" with nothing after it, the second "--port=" with nothing after
            // the sign.
            case po::invalid_syntax::missing_parameter:
            case po::invalid_syntax::empty_adjacent_parameter:
                return refus(programme, "l'option " + nom + " attend une valeur");
            case po::invalid_syntax::extra_parameter:
                return refus(programme, "l'option " + nom + " ne prend pas de valeur");
            default:
                return refus(programme, "option mal formée : " + nom);
        }
    } catch (const po::error& e) {
        // The exceptions caught above derive from po::error, so this clause has to stay last.
        return refus(programme, "ligne de commande invalide");
    }

    LigneCommande resultat;
    for (const auto& option : lues.options) {
        const std::string& cle = option.string_key;
        // Named options carry position_key -1; stray arguments are numbered from 0 and have an
        // empty key.
        if (option.position_key >= 0 || cle.empty()) {
            const std::string valeur = option.value.empty() ? "" : option.value.front();
            return refus(programme, "argument inattendu : " + valeur);
        }
        // Boost has already replaced "-h" and shortened forms by the full long name, so "--po 80"
        // arrives as "port". Help wins only over what follows it: "--port x --help" is refused for
        // the port, while an unknown option anywhere was refused during parsing.
        if (cle == "help") {
            std::ostringstream aide;
            aide << usage(programme) << '\n' << NOM << "\n\n" << options;
            return {LigneCommande::Issue::aide, {}, aide.str()};
        }
        if (cle == "port") {
            const std::string valeur = option.value.empty() ? "" : option.value.back();
            auto port = lire_port(valeur);
            if (!port)
                return refus(programme, "--port : « " + valeur +
                                            " » n'est pas un port valide (entier de 1 à 65535)");
            // Each occurrence is checked before it overwrites the last: "--port 80 --port 90"
            // gives 90, but "--port x --port 90" is refused.
            resultat.options.port = *port;
        } else if (cle == "sans-navigateur") {
            resultat.options.sans_navigateur = true;
        } else if (cle == "enregistrements") {
            const std::string valeur = option.value.empty() ? "" : option.value.back();
            // An empty string in Options means the default folder, so an explicit empty value is
            // refused instead of silently passing for an absent option.
            if (valeur.empty())
                return refus(programme, "l'option --enregistrements attend une valeur");
            resultat.options.dossier_enregistrements = valeur;
        } else if (cle == "sans-fenetre") {
            resultat.options.sans_fenetre = true;
        } else if (cle == "certificats-stricts") {
            resultat.options.certificats_stricts = true;
        }
    }
    return resultat;
}

}  // namespace kova
