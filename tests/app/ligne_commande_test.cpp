// The command line: what is accepted, what is refused, and what is printed.
#include "app/ligne_commande.hpp"

#include <gtest/gtest.h>

namespace kova {
namespace {

using Issue = LigneCommande::Issue;

// A row gives the arguments and the options they must produce. An option may be cut to a prefix
// that fits it alone: `--c` is enough for --certificats-stricts, while the two --sans- options
// part at `n` and `f`. Port text is decimal with an optional plus sign, so `+80` is 80 and `007`
// is 7; 1 and 65535 are the ends of the range.
TEST(LigneCommande, OptionsAcceptees) {
    struct Cas {
        std::vector<std::string> arguments;
        int port;
        bool sans_navigateur;
        bool sans_fenetre;
        // Has a default so that rows may leave it out.
        bool certificats_stricts = false;
    } cas[] = {
        {{}, 5042, false, false},
        {{"--certificats-stricts"}, 5042, false, false, true},
        {{"--c", "--sans-f"}, 5042, false, true, true},
        {{"--port", "6000"}, 6000, false, false},
        {{"--port=6000"}, 6000, false, false},
        {{"--po", "6000"}, 6000, false, false},
        {{"--p=6001"}, 6001, false, false},
        {{"--port", "+80"}, 80, false, false},
        {{"--port", "1"}, 1, false, false},
        {{"--port", "65535"}, 65535, false, false},
        {{"--port", "007"}, 7, false, false},
        {{"--port=7000", "--port", "7001"}, 7001, false, false},  // the last one counts
        {{"--sans-n"}, 5042, true, false},
        {{"--sans-f", "--sans-navigateur", "--sans-fenetre"}, 5042, true, true},
    };
    for (const auto& c : cas) {
        const auto r = lire_ligne_commande(c.arguments);
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // Ends the test at the first row that is not accepted, since comparing its options would
        // add nothing; r.texte tells why.
        ASSERT_EQ(r.issue, Issue::lancer) << r.texte;
        EXPECT_EQ(r.options.port, c.port);
        EXPECT_EQ(r.options.sans_navigateur, c.sans_navigateur);
        EXPECT_EQ(r.options.sans_fenetre, c.sans_fenetre);
        EXPECT_EQ(r.options.certificats_stricts, c.certificats_stricts);
    }
}

TEST(LigneCommande, DossierDesEnregistrements) {
    // Empty means that no folder was given. The values below come back as typed, even the relative
    // `ici`.
    EXPECT_EQ(lire_ligne_commande({}).options.dossier_enregistrements, "");
    EXPECT_EQ(lire_ligne_commande({"--enregistrements", "/media/tv"}).options.dossier_enregistrements,
              "/media/tv");
    EXPECT_EQ(lire_ligne_commande({"--enr=ici"}).options.dossier_enregistrements, "ici");
    const auto r = lire_ligne_commande({"--enregistrements"});
    EXPECT_EQ(r.issue, Issue::refus);
    EXPECT_NE(r.texte.find("l'option --enregistrements attend une valeur"), std::string::npos);
}

// 0 and 65536 lie just outside the port range, and the twenty-digit number exceeds 64 bits: it
// must be refused, not wrap round to some valid port. A bad value is refused even after a good
// one. The text expected for `--s` ends in a line break, so nothing may follow its two candidates.
TEST(LigneCommande, RefusAvecUsageEtErreurEnFrancais) {
    struct Cas {
        std::vector<std::string> arguments;
        const char* erreur;
    } cas[] = {
        {{"--port", "abc"}, "« abc » n'est pas un port valide"},
        {{"--port"}, "l'option --port attend une valeur"},
        {{"--port="}, "l'option --port attend une valeur"},
        {{"--port", "0"}, "« 0 » n'est pas un port valide"},
        {{"--port=-5"}, "« -5 » n'est pas un port valide"},
        {{"--port", "65536"}, "« 65536 » n'est pas un port valide"},
        {{"--port", "99999999999999999999"}, "n'est pas un port valide"},
        {{"--port", "1e3"}, "« 1e3 » n'est pas un port valide"},
        {{"--port", "6000", "--port", "x"}, "« x » n'est pas un port valide"},
        {{"--sans"}, "option ambiguë : --sans"},
        {{"--s"}, "option ambiguë : --s (--sans-navigateur, --sans-fenetre)\n"},
        {{"--superflu", "x"}, "option inconnue : --superflu"},
        {{"--bogus"}, "option inconnue : --bogus"},
        {{"-x"}, "option inconnue : -x"},
        {{"chaine"}, "argument inattendu : chaine"},
        {{"--", "x"}, "argument inattendu : x"},
        {{"--sans-fenetre=1"}, "l'option --sans-fenetre ne prend pas de valeur"},
    };
    for (const auto& c : cas) {
        const auto r = lire_ligne_commande(c.arguments, "kova-iptv");
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        ASSERT_EQ(r.issue, Issue::refus);
        // rfind from position 0 can match only at the start: the usage comes first, then the error
        // on a line of its own that begins with the program name passed above.
        EXPECT_EQ(r.texte.rfind("usage : kova-iptv [-h] [--port PORT]", 0), 0u) << r.texte;
        EXPECT_NE(r.texte.find("\nkova-iptv : erreur : "), std::string::npos) << r.texte;
        EXPECT_NE(r.texte.find(c.erreur), std::string::npos) << r.texte;
        EXPECT_EQ(r.texte.back(), '\n');
    }
}

// Help wins over a valid option placed before it, and a prefix such as `--he` works here too.
TEST(LigneCommande, Aide) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"--he"}, {"--port", "6000", "-h"}}) {
        const auto r = lire_ligne_commande(arguments, "kova-iptv");
        SCOPED_TRACE(::testing::PrintToString(arguments));
        ASSERT_EQ(r.issue, Issue::aide);
        EXPECT_EQ(r.texte.rfind("usage : kova-iptv", 0), 0u) << r.texte;
        // The line breaks on both sides require the title to stand alone on its line.
        EXPECT_NE(r.texte.find("\nKOVA IPTV\n"), std::string::npos) << r.texte;
        for (const char* option : {"--help", "--port", "--sans-navigateur", "--sans-fenetre",
                                    "--certificats-stricts"})
            EXPECT_NE(r.texte.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace kova
