#include "base/erreurs.hpp"

#include <gtest/gtest.h>

namespace kova {
namespace {

TEST(TexteErreur, FrancaisOuCodeNomme) {
    EXPECT_EQ(texte_erreur(std::make_error_code(std::errc::connection_reset)),
              "connexion interrompue par l'autre côté");
    EXPECT_EQ(texte_erreur(std::make_error_code(std::errc::timed_out)), "délai dépassé");
    // No wording here: the code is named, never the system's English.
    EXPECT_EQ(texte_erreur(std::error_code(4242, std::system_category())), "erreur 4242 (system)");
    EXPECT_EQ(texte_erreur(std::make_error_code(std::errc::bad_message)),
              "erreur " + std::to_string(int(std::errc::bad_message)) + " (generic)");
}

TEST(CauseEchec, DitesParLeCodeSysteme) {
    EXPECT_EQ(cause_de(std::make_error_code(std::errc::timed_out)), CauseEchec::delai);
    EXPECT_EQ(cause_de(std::make_error_code(std::errc::connection_reset)), CauseEchec::rupture);
    EXPECT_EQ(cause_de(std::make_error_code(std::errc::broken_pipe)), CauseEchec::rupture);
    // Aborted by the system: reported, not taken for the browser going away.
    EXPECT_EQ(cause_de(std::make_error_code(std::errc::connection_aborted)), CauseEchec::autre);
}

}  // namespace
}  // namespace kova
