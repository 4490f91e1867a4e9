#include "wire/requete.hpp"

#include <gtest/gtest.h>

#include "support/essai.hpp"

#include <string>

namespace kova::wire {
namespace {

struct Cas {
    const char* nom;
    std::string octets;
    Etat etat;
    int code = 0;
};

// One row per behaviour; each head is also fed in two pieces cut at every
// byte, which must give the same answer once the whole head has come.
const Cas CAS[] = {
    {"simple", "GET /a?b=1 HTTP/1.1\r\nHost: x\r\n\r\n", Etat::complete},
    {"lf seuls", "GET / HTTP/1.0\nHost: x\n\n", Etat::complete},
    {"sans champs", "GET / HTTP/1.1\r\n\r\n", Etat::complete},
    {"ligne vide", "\r\n", Etat::vide},
    {"ligne de blancs", " \t \r\n", Etat::vide},
    {"deux mots", "GET /\r\n\r\n", Etat::malformee, 400},
    {"quatre mots", "GET / x HTTP/1.1\r\n\r\n", Etat::malformee, 400},
    {"version minuscule", "GET / http/1.1\r\n\r\n", Etat::malformee, 400},
    {"version sans point", "GET / HTTP/1\r\n\r\n", Etat::malformee, 400},
    {"http2", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", Etat::malformee, 505},
    {"http3", "GET / HTTP/3.0\r\n\r\n", Etat::malformee, 505},
    {"methode non token", "G(T / HTTP/1.1\r\n\r\n", Etat::malformee, 400},
    {"controle dans la cible", std::string("GET /\x01 HTTP/1.1\r\n\r\n"), Etat::malformee, 400},
    {"champ sans deux-points", "GET / HTTP/1.1\r\nHost\r\n\r\n", Etat::malformee, 400},
    {"blanc avant deux-points", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", Etat::malformee, 400},
    {"ligne repliee", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", Etat::malformee, 400},
    {"nul dans une valeur", std::string("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 26), Etat::malformee,
     400},
    {"transfer-encoding", "POST / HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n", Etat::malformee,
     400},
    {"content-length invalide", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Etat::malformee,
     400},
    {"content-length contradictoires",
     "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", Etat::malformee, 400},
    {"content-length repetes egaux",
     "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n", Etat::complete},
};

LectureRequete lire_en_deux(const std::string& octets, std::size_t coupe) {
    // The first piece alone must never be taken for more than it is.
    const auto debut = lire_requete(std::string_view(octets).substr(0, coupe));
    if (debut.etat != Etat::incomplete) return debut;
    return lire_requete(octets);
}

TEST(LireRequete, TableDesCasEtCoupesAChaqueOctet) {
    for (const auto& cas : CAS) {
        SCOPED_TRACE(cas.nom);
        const auto l = lire_requete(cas.octets);
        EXPECT_EQ(l.etat, cas.etat);
        EXPECT_EQ(l.code, cas.code);
        if (cas.etat == Etat::malformee) {
            EXPECT_FALSE(l.message.empty());
        }
        essai::a_chaque_coupure(cas.octets, [&](std::string_view debut, std::string_view) {
            const auto coupe = debut.size();
            const auto p = lire_en_deux(cas.octets, coupe);
            EXPECT_EQ(p.etat, l.etat) << "coupe " << coupe;
            EXPECT_EQ(p.code, l.code) << "coupe " << coupe;
            EXPECT_EQ(p.consommes, l.consommes) << "coupe " << coupe;
        });
    }
}

// One reader fed the head a byte at a time, as a slow peer sends it.
LectureRequete lire_octet_par_octet(std::string_view octets, const LimitesRequete& limites = {}) {
    LecteurRequete lecteur(limites);
    LectureRequete l;
    for (std::size_t n = 1; n <= octets.size(); ++n)
        if ((l = lecteur.lire(octets.substr(0, n))).etat != Etat::incomplete) break;
    return l;
}

TEST(LecteurRequete, OctetParOctetCommeEnUneFois) {
    for (const auto& cas : CAS) {
        SCOPED_TRACE(cas.nom);
        const auto l = lire_requete(cas.octets);
        const auto p = lire_octet_par_octet(cas.octets);
        EXPECT_EQ(p.etat, l.etat);
        EXPECT_EQ(p.code, l.code);
        EXPECT_EQ(p.consommes, l.consommes);
        EXPECT_EQ(p.requete.cible, l.requete.cible);
        EXPECT_EQ(p.requete.champs.size(), l.requete.champs.size());
    }
    // A large head in small pieces: every field arrives whole.
    std::string tete = "GET /gros HTTP/1.1\r\n";
    for (int i = 0; i < 90; ++i)
        tete += "X-" + std::to_string(i) + ": " + std::string(10000, char('a' + i % 26)) + "\r\n";
    tete += "\r\n";
    LecteurRequete lecteur(LimitesRequete{.entete = std::size_t(1) << 20});
    LectureRequete l;
    for (std::size_t n = 7;; n += 7) {
        l = lecteur.lire(std::string_view(tete).substr(0, std::min(n, tete.size())));
        if (l.etat != Etat::incomplete || n >= tete.size()) break;
    }
    ASSERT_EQ(l.etat, Etat::complete);
    EXPECT_EQ(l.consommes, tete.size());
    ASSERT_EQ(l.requete.champs.size(), 90u);
    EXPECT_EQ(l.requete.champs[89].nom, "X-89");
    EXPECT_EQ(l.requete.champs[89].valeur, std::string(10000, 'l'));
}

TEST(LecteurRequete, EnteteEntierBorne) {
    const LimitesRequete l{.ligne = 40, .champs = 100, .entete = 100};
    const std::string champ = "X-Champ: " + std::string(20, 'v') + "\r\n";  // 31 bytes
    const std::string debut = "GET / HTTP/1.1\r\n";                         // 16 bytes
    EXPECT_EQ(lire_requete(debut + champ + champ + "\r\n", l).etat, Etat::complete);
    // Every line within its own limit, the whole over 100 bytes: refused
    // before the head ends, fed whole or a byte at a time.
    const auto trop = debut + champ + champ + champ + champ;
    EXPECT_EQ(lire_requete(trop, l).code, 431);
    EXPECT_EQ(lire_octet_par_octet(trop, l).code, 431);
    // An over-long request line is still told apart.
    EXPECT_EQ(lire_octet_par_octet("GET /" + std::string(200, 'a'), l).code, 414);
    // What follows the head (a body) does not count.
    EXPECT_EQ(lire_requete(debut + "Content-Length: 300\r\n\r\n" + std::string(300, 'b'), l).etat,
              Etat::complete);
}

TEST(LireRequete, ChampsEtCorpsDansLOrdre) {
    const std::string tete =
        "POST //x/%2e?q=1#f HTTP/1.0\r\nHost:  a \r\ncontent-length: 5\r\nX-Vide:\r\n\r\n";
    const auto l = lire_requete(tete + "hello" + "GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(l.etat, Etat::complete);
    EXPECT_EQ(l.consommes, tete.size());  // the body and what follows are not the head's
    const auto& r = l.requete;
    EXPECT_EQ(r.methode, "POST");
    EXPECT_EQ(r.cible, "//x/%2e?q=1#f");
    EXPECT_EQ(r.majeure, 1);
    EXPECT_EQ(r.mineure, 0);
    EXPECT_EQ(r.longueur_corps, 5u);
    ASSERT_EQ(r.champs.size(), 3u);
    EXPECT_EQ(r.champs[0].nom, "Host");
    EXPECT_EQ(r.champs[0].valeur, "a");
    EXPECT_EQ(r.champs[2].nom, "X-Vide");
    EXPECT_EQ(r.champs[2].valeur, "");
}

TEST(LireRequete, OctetsLatin1GardesTelsQuels) {
    const auto l = lire_requete("GET /caf\xe9 HTTP/1.1\r\nX: \xe9t\xe9\r\n\r\n");
    ASSERT_EQ(l.etat, Etat::complete);
    EXPECT_EQ(l.requete.cible, "/caf\xe9");
    EXPECT_EQ(l.requete.champs[0].valeur, "\xe9t\xe9");
}

TEST(LireRequete, Limites) {
    const LimitesRequete petites{.ligne = 20, .champs = 2};
    // Over-long heads are refused before their end arrives, whether they come
    // whole or a byte at a time, so that a peer cannot make us buffer
    // without bound.
    const struct {
        std::string octets;
        int code;
    } refus[] = {
        {"GET /" + std::string(30, 'a'), 414},
        {"GET / HTTP/1.1\r\nA: " + std::string(30, 'a'), 431},
        {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n", 431},
        {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", 431},
    };
    for (const auto& c : refus) {
        SCOPED_TRACE(c.octets);
        EXPECT_EQ(lire_requete(c.octets, petites).code, c.code);
        EXPECT_EQ(lire_octet_par_octet(c.octets, petites).code, c.code);
    }
    EXPECT_EQ(lire_octet_par_octet("GET /\r\nHost: x", petites).code, 400);
    EXPECT_EQ(lire_requete("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\n", petites).etat, Etat::complete);
    // Exactly at the limit, CR LF included, still fits.
    const std::string ligne = "GET /" + std::string(6, 'a') + " HTTP/1.1";
    ASSERT_EQ(ligne.size(), 20u);
    EXPECT_EQ(lire_requete(ligne + "\r", petites).etat, Etat::incomplete);
    EXPECT_EQ(lire_requete(ligne + "\r\n\r\n", petites).etat, Etat::complete);
}

}  // namespace
}  // namespace kova::wire
