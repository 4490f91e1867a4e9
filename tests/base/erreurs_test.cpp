#include "base/erreurs.hpp"

#include <gtest/gtest.h>

#include <boost/system/error_code.hpp>
#include <cerrno>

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
    // Every caller (the browser side, the upstream client, splice) reads
    // socket errors here: the codes as the system gives them and as Asio
    // hands them over must agree.
    struct Cas {
        int erreur;
        CauseEchec cause;
    } const cas[] = {
        {ETIMEDOUT, CauseEchec::delai},
        {ECONNRESET, CauseEchec::rupture},
        {EPIPE, CauseEchec::rupture},
        // What Windows says when the peer vanished: the peer went away too.
        {ECONNABORTED, CauseEchec::rupture},
        {ECONNREFUSED, CauseEchec::autre},
        {ENOMEM, CauseEchec::autre},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.erreur);
        EXPECT_EQ(cause_de(std::error_code(c.erreur, std::generic_category())), c.cause);
        EXPECT_EQ(cause_de(std::error_code(c.erreur, std::system_category())), c.cause);
        EXPECT_EQ(cause_de(boost::system::error_code(c.erreur, boost::system::system_category())),
                  c.cause);
    }
}

}  // namespace
}  // namespace kova
