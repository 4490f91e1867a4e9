// The answer-head reader: what it accepts, what it refuses, and the same
// verdict whatever way the bytes are cut.
#include "wire/reponse.hpp"

#include <gtest/gtest.h>

#include "support/essai.hpp"

namespace kova::wire {
namespace {

using E = LectureReponse::Etat;

// Gives n numbered field lines without the blank line that ends a head; callers add it, or leave
// it out to test an unfinished head.
std::string lignes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "X-" + std::to_string(i) + ": v\r\n";
    return s;
}

struct Cas {
    const char* nom;
    std::string octets;
    E etat;
    int statut = 0;
    std::string raison = {};
};

// The longest line accepted counts 3 bytes for "X: ", 65,531 for the value and 2 for CR LF, 65,536
// in all; one more "a" is refused. Ninety-nine field lines pass and the hundredth is a fault. The
// reason loses its outer blanks but keeps the inner ones.
const Cas CAS[] = {
    {"simple", "HTTP/1.1 200 OK\r\nA: b\r\n\r\ncorps", E::complet, 200, "OK"},
    {"sans_raison", "HTTP/1.0 204\r\n\r\n", E::complet, 204, ""},
    {"raison_a_espaces", "HTTP/1.1 404  Not   Found \r\n\r\n", E::complet, 404, "Not   Found"},
    {"http_0_9", "HTTP/0.9 999 Max\r\n\r\n", E::complet, 999, "Max"},
    {"http_1_x", "HTTP/1.7 100 Continue\r\n\r\n", E::complet, 100, "Continue"},
    {"lf_seuls", "HTTP/1.1 302 Found\nLocation: /a\n\n", E::complet, 302, "Found"},
    {"99_lignes", "HTTP/1.1 200 OK\r\n" + lignes(99) + "\r\n", E::complet, 200, "OK"},
    {"100_lignes", "HTTP/1.1 200 OK\r\n" + lignes(100) + "\r\n", E::malforme},
    {"icy", "ICY 200 OK\r\n\r\n", E::malforme},
    // The status line begins exactly with "HTTP/": no blank before it.
    {"espace_devant", " HTTP/1.1 200 OK\r\n\r\n", E::malforme},
    {"tab_devant", "\tHTTP/1.1 200 OK\r\n\r\n", E::malforme},
    {"http_2", "HTTP/2 200\r\n\r\n", E::malforme},
    {"http_1_sans_point", "HTTP/10 200 OK\r\n\r\n", E::malforme},
    {"statut_99", "HTTP/1.1 099 X\r\n\r\n", E::malforme},
    {"statut_4_chiffres", "HTTP/1.1 2000 X\r\n\r\n", E::malforme},
    {"statut_absent", "HTTP/1.1\r\n\r\n", E::malforme},
    {"ligne_vide", "\r\n\r\n", E::malforme},
    // A line is limited to 65,536 bytes, its CR LF included.
    {"ligne_max", "HTTP/1.1 200 OK\r\nX: " + std::string(65531, 'a') + "\r\n\r\n", E::complet, 200,
     "OK"},
    {"ligne_trop_longue", "HTTP/1.1 200 OK\r\nX: " + std::string(65532, 'a') + "\r\n\r\n",
     E::malforme},
    {"statut_trop_long", "HTTP/1.1 200 " + std::string(65536, 'a') + "\r\n\r\n", E::malforme},
    {"incomplet", "HTTP/1.1 200 OK\r\nA: b\r\n", E::incomplet},
};

TEST(TeteReponse, TableDeCas) {
    for (const auto& c : CAS) {
        SCOPED_TRACE(c.nom);
        auto r = lire_tete_reponse(c.octets);
        ASSERT_EQ(r.etat, c.etat) << r.erreur;
        if (c.etat == E::complet) {
            EXPECT_EQ(r.tete.statut, c.statut);
            EXPECT_EQ(r.tete.raison, c.raison);
            // Only the "simple" row has bytes after its head; in the others the reader must
            // consume everything, blank line included.
            EXPECT_EQ(c.octets.substr(r.consommes), c.nom == std::string("simple") ? "corps" : "");
        }
        if (c.etat == E::malforme) {
            EXPECT_FALSE(r.erreur.empty());
        }
    }
}

// Lookup ignores case, gives the first of two fields with the same name, and tells an empty value
// ("") from an absent field (nullopt). A folded line is joined to the one before by a single
// space, a line without a colon does not spoil the head, and bytes above 0x7F come out
// unconverted.
TEST(TeteReponse, ChampsTelsQueRecus) {
    auto r = lire_tete_reponse(
        "HTTP/1.1 200 OK\r\nContent-Type:  text/html \t\r\nX-Vide:\r\npas un champ\r\n"
        "X-Plie: a\r\n  b\r\nx-double: 1\r\nX-Double: 2\r\nX-Octets: \xE9\xFF\r\n\r\n");
    ASSERT_EQ(r.etat, E::complet);
    EXPECT_EQ(chercher(r.tete.champs, "content-type"), "text/html");
    EXPECT_EQ(chercher(r.tete.champs, "X-VIDE"), "");
    EXPECT_EQ(chercher(r.tete.champs, "x-absent"), std::nullopt);
    EXPECT_EQ(chercher(r.tete.champs, "X-Plie"), "a b");
    EXPECT_EQ(chercher(r.tete.champs, "X-Double"), "1");
    EXPECT_EQ(chercher(r.tete.champs, "X-Octets"), "\xE9\xFF");
}

// Whatever prefix arrives first, the reader says "incomplete" until the
// head is whole, then gives the same head; a fault shows as soon as its line
// is whole, and never later than the whole input.
TEST(TeteReponse, CoupeAToutePosition) {
    for (const auto& c : CAS) {
        // Each prefix is read again from its start, so the cost grows with the square of the size.
        // This leaves out the rows with lines near 65,536 bytes; those with 99 and 100 fields,
        // about 900 bytes, stay in.
        if (c.octets.size() > 2000) continue;
        SCOPED_TRACE(c.nom);
        const auto entier = lire_tete_reponse(c.octets);
        essai::a_chaque_coupure(c.octets, [&](std::string_view debut, std::string_view) {
            const auto i = debut.size();
            const auto r = lire_tete_reponse(debut);
            // In the "simple" row this already happens before "corps" has come: the verdict and
            // the count consumed must not depend on how much body follows.
            if (r.etat == E::complet) {
                EXPECT_EQ(r.consommes, entier.consommes);
                EXPECT_LE(r.consommes, i);
                EXPECT_EQ(r.tete.statut, entier.tete.statut);
                EXPECT_EQ(r.tete.champs.size(), entier.tete.champs.size());
            } else if (r.etat == E::malforme) {
                // Checked one way only: a faulty prefix condemns the whole, while a prefix of a
                // faulty head may still be incomplete because the bad line has not ended.
                EXPECT_EQ(entier.etat, E::malforme);
            }
        });
    }
}

TEST(TeteReponse, UneLigneSansFinEstRefuseeSansAttendre) {
    // One byte under the limit the line end may still come; at 65,536 without one the reader gives
    // up, so a caller that keeps buffering while told "incomplete" stays bounded.
    EXPECT_EQ(lire_tete_reponse(std::string(65535, 'H')).etat, E::incomplet);
    EXPECT_EQ(lire_tete_reponse(std::string(65536, 'H')).etat, E::malforme);
    EXPECT_EQ(lire_tete_reponse("HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a')).etat,
              E::malforme);
    // No blank line follows: the hundredth field is enough for the refusal.
    EXPECT_EQ(lire_tete_reponse("HTTP/1.1 200 OK\r\n" + lignes(100)).etat, E::malforme);
}

TEST(Cadrage, SelonStatutEtChamps) {
    using C = Cadrage::Genre;
    // Statuses 103, 204 and 304 have no body whatever their fields say. Otherwise "chunked", in
    // any case, wins over a length, and a length that is negative, empty, not all digits or too
    // big for 64 bits counts as absent, so the body runs until the connection closes.
    struct Ligne {
        int statut;
        Champs champs;
        C genre;
        std::uint64_t longueur = 0;
    } table[] = {
        {200, {}, C::jusqu_a_fermeture},
        {200, {{"Content-Length", "42"}}, C::longueur, 42},
        {200, {{"content-length", " 0 "}}, C::longueur, 0},
        {200, {{"Content-Length", "-1"}}, C::jusqu_a_fermeture},
        {200, {{"Content-Length", "1e3"}}, C::jusqu_a_fermeture},
        {200, {{"Content-Length", ""}}, C::jusqu_a_fermeture},
        {200, {{"Content-Length", "99999999999999999999999"}}, C::jusqu_a_fermeture},
        {200, {{"Content-Length", "7"}, {"Content-Length", "8"}}, C::longueur, 7},
        {200, {{"Transfer-Encoding", "CHUNKED"}, {"Content-Length", "5"}}, C::morceaux},
        {200, {{"Transfer-Encoding", "gzip, chunked"}, {"Content-Length", "5"}}, C::longueur, 5},
        {204, {{"Content-Length", "5"}}, C::vide},
        {304, {{"Transfer-Encoding", "chunked"}}, C::vide},
        {103, {}, C::vide},
        {404, {{"Content-Length", "3"}}, C::longueur, 3},
    };
    for (const auto& l : table) {
        SCOPED_TRACE(l.statut);
        // Built by hand rather than read from bytes, so " 0 " reaches cadrage with the blanks that
        // lire_tete_reponse would have removed.
        TeteReponse t{"HTTP/1.1", l.statut, "", l.champs};
        const auto c = cadrage(t);
        EXPECT_EQ(c.genre, l.genre);
        // Compared for each kind, so a framing without a length must leave it at 0, as with the
        // "5" ignored for a 204.
        EXPECT_EQ(c.longueur, l.longueur);
    }
}

}  // namespace
}  // namespace kova::wire
