// The upstream client against real loopback origins: the exact request form,
// answer heads and bodies, redirects, time-outs and failure kinds.
#include "upstream/amont.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/pairs.hpp"

namespace kova {
namespace {

using namespace std::chrono_literals;
using essai::couper;
using essai::envoyer;
using essai::goutte;
using essai::Origine;
using essai::pause;
using G = EchecAmont::Genre;

constexpr auto COURT = 400ms;  // stands for DELAI in these tests

const std::string OK = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Runs `f` and returns the failure it throws.
template <class F>
EchecAmont echec_de(F&& f) {
    try {
        f();
    } catch (const EchecAmont& e) {
        return e;
    }
    ADD_FAILURE() << "aucun échec";
    return EchecAmont(G::protocole, "aucun");
}

std::string tete_attendue(const std::string& cible, const std::string& hote) {
    return "GET " + cible + " HTTP/1.1\r\nAccept-Encoding: identity\r\nHost: " + hote +
           "\r\nUser-Agent: " + std::string(AGENT) + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

TEST(Amont, LaRequeteEstExactementLaFormeFixe) {
    Origine o(
        {{"/chemin/a?x=1&y=%41", {envoyer(OK)}}, {"/", {envoyer(OK)}}, {"/?q=2", {envoyer(OK)}}});
    const auto port = std::to_string(o.port());
    struct Cas {
        std::string adresse, cible, hote, finale;
    } cas[] = {
        // Trimmed; fragment never sent; Host as written, case included.
        {" \t http://LOCALHOST:" + port + "/chemin/a?x=1&y=%41#frag \r\n", "/chemin/a?x=1&y=%41",
         "LOCALHOST:" + port, "http://LOCALHOST:" + port + "/chemin/a?x=1&y=%41#frag"},
        {"http://127.0.0.1:" + port, "/", "127.0.0.1:" + port, "http://127.0.0.1:" + port},
        {"\xC2\xA0http://127.0.0.1:" + port + "?q=2", "/?q=2", "127.0.0.1:" + port,
         "http://127.0.0.1:" + port + "?q=2"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.adresse);
        auto r = ouvrir(c.adresse, false, COURT);
        EXPECT_EQ(r.adresse_finale(), c.finale);
        EXPECT_EQ(r.lire_tout(), "ok");
        EXPECT_EQ(o.recues().back(), tete_attendue(c.cible, c.hote));
    }
    EXPECT_EQ(o.recues().size(), 3u);  // a new connection per request
}

TEST(Amont, EnTetesEtLecturesDuCorps) {
    Origine o(
        {{"/",
          {envoyer("HTTP/1.0 203 Non-Authoritative\r\nX-Double: premier\r\nx-double: second\r\n"
                   "X-Vide:\r\nContent-Type: text/plain; charset=\xE9t\xE9\r\n"
                   "Content-Length: 26\r\n\r\n"),
           pause("0.05"), envoyer("abcdefghijklm"), pause("0.05"), envoyer("nopqrstuvwxyz")}}});
    auto r = ouvrir(o.base() + "/", false, COURT);
    EXPECT_EQ(r.statut(), 203);
    EXPECT_EQ(r.entete("X-DOUBLE"), "premier");
    EXPECT_EQ(r.entete("x-vide"), "");
    EXPECT_EQ(r.entete("x-absent"), std::nullopt);
    EXPECT_EQ(r.entete("x-absent", "défaut"), "défaut");
    EXPECT_EQ(r.entete("content-type", ""), "text/plain; charset=\xC3\xA9t\xC3\xA9");  // Latin-1
    // Exactly n bytes across the pieces the server sent.
    EXPECT_EQ(r.lire(4), "abcd");
    EXPECT_EQ(r.lire(15), "efghijklmnopqrs");
    EXPECT_EQ(r.lire(100), "tuvwxyz");
    EXPECT_EQ(r.lire(1), "");
    r.fermer();
    r.fermer();
    EXPECT_EQ(r.lire(1), "");
    EXPECT_EQ(r.lire_tout(), "");
}

TEST(Amont, CadragesDuCorps) {
    const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01\x00\x00\xff\xff", 15);
    struct Cas {
        std::string nom, reponse, corps;
    } cas[] = {
        {"longueur", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", "abc"},
        {"longueur_invalide", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nabcdef", "abcdef"},
        {"fermeture", "HTTP/1.1 200 OK\r\n\r\nbis zum Ende", "bis zum Ende"},
        {"morceaux",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Length: 2\r\n\r\n"
         "5;nom=val\r\nhello\r\nA\r\n, world!!!\r\n0\r\nX-Fin: 1\r\n\r\nreste",
         "hello, world!!!"},
        {"morceaux_sans_remorque",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n", "abc"},
        {"vide_204", "HTTP/1.1 204 No Content\r\n\r\nignoré", ""},
        {"compresse_tel_quel",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 15\r\n\r\n" + gzip, gzip},
        {"continue_puis_200",
         "HTTP/1.1 100 Continue\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz", "z"},
        // Closed after a complete status line: the close ends the head, and
        // an unfinished line is dropped.
        {"statut_puis_fermeture", "HTTP/1.0 200 OK\r\n", ""},
        {"champ_puis_fermeture", "HTTP/1.0 200 OK\r\nContent-Type: x\r\n", ""},
        {"champ_coupe", "HTTP/1.1 200 OK\r\nContent-Le", ""},
    };
    essai::Scenario sc;
    for (const auto& c : cas) sc["/" + c.nom] = {envoyer(c.reponse)};
    Origine o(sc);
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        auto r = ouvrir(o.base() + "/" + c.nom, false, COURT);
        EXPECT_EQ(r.lire_tout(), c.corps);
        auto r2 = ouvrir(o.base() + "/" + c.nom, false, COURT);
        std::string par_octet;
        for (auto b = r2.lire(1); !b.empty(); b = r2.lire(1)) par_octet += b;
        EXPECT_EQ(par_octet, c.corps);
    }
    EXPECT_EQ(ouvrir(o.base() + "/champ_puis_fermeture", false, COURT).entete("content-type"), "x");
}

TEST(Amont, GenresDEchec) {
    std::string lignes_99, lignes_100;
    for (int i = 0; i < 99; ++i) lignes_99 += "X-" + std::to_string(i) + ": v\r\n";
    lignes_100 = lignes_99 + "X-100: v\r\n";
    struct Cas {
        std::string nom;
        std::vector<essai::Action> actions;
        G genre;
        int code = 0;
    } cas[] = {
        {"icy", {envoyer("ICY 200 OK\r\nicy-name: radio\r\n\r\n")}, G::protocole},
        {"http2", {envoyer("HTTP/2 200\r\n\r\n")}, G::protocole},
        {"statut_99", {envoyer("HTTP/1.1 099 Bas\r\n\r\n")}, G::protocole},
        {"statut_texte", {envoyer("HTTP/1.1 2OO OK\r\n\r\n")}, G::protocole},
        {"ligne_trop_longue",
         {envoyer("HTTP/1.1 200 OK\r\nX: " + std::string(65534, 'a') + "\r\n\r\n")},
         G::protocole},
        {"lignes_100", {envoyer("HTTP/1.1 200 OK\r\n" + lignes_100 + "\r\n")}, G::protocole},
        {"ferme_avant", {}, G::connexion},
        {"ferme_en_cours", {envoyer("HTTP/1.1 200 O")}, G::connexion},
        {"continue_puis_fermeture", {envoyer("HTTP/1.1 100 Continue\r\n")}, G::connexion},
        {"coupe_avant", {couper()}, G::connexion},
        {"silence", {pause("2")}, G::connexion},
        {"introuvable",
         {envoyer("HTTP/1.1 404 Pas trouv\xE9\r\nX-Raison: a\r\n\r\n")},
         G::statut_erreur,
         404},
        {"indice_103",
         {envoyer("HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n")},
         G::statut_erreur,
         103},
        {"non_modifie", {envoyer("HTTP/1.1 304 Not Modified\r\n\r\n")}, G::statut_erreur, 304},
        {"choix_300",
         {envoyer("HTTP/1.1 300 Multiple\r\nLocation: /\r\n\r\n")},
         G::statut_erreur,
         300},
    };
    essai::Scenario sc;
    for (const auto& c : cas) sc["/" + c.nom] = c.actions;
    sc["/lignes_99"] = {envoyer("HTTP/1.1 200 OK\r\n" + lignes_99 + "\r\n")};
    Origine o(sc);
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        auto e = echec_de([&] { ouvrir(o.base() + "/" + c.nom, true, COURT); });
        EXPECT_EQ(e.genre(), c.genre) << e.what();
        EXPECT_NE(e.cause(), CauseEchec::tls);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ((e.cause() == CauseEchec::delai), c.nom == "silence");
        EXPECT_EQ((e.cause() == CauseEchec::rupture), c.nom == "coupe_avant");
    }
    EXPECT_EQ(ouvrir(o.base() + "/lignes_99", false, COURT).entete("X-98", ""), "v");

    auto e = echec_de([&] { ouvrir(o.base() + "/introuvable", true, COURT); });
    EXPECT_EQ(e.raison(), "Pas trouv\xC3\xA9");
    EXPECT_NE(std::string(e.what()).find("404 Pas trouv\xC3\xA9"), std::string::npos);
    ASSERT_EQ(e.entetes().size(), 1u);
    EXPECT_EQ(e.entetes()[0].nom, "X-Raison");
}

TEST(Amont, CorpsInterrompu) {
    Origine o(
        {{"/court", {envoyer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")}},
         {"/morceau_coupe",
          {envoyer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab")}},
         {"/taille_invalide",
          {envoyer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nzz\r\n")}},
         {"/lent", {envoyer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab"), pause("2")}}});
    // Read whole, a short body is a fault; read in pieces, it simply ends.
    EXPECT_EQ(echec_de([&] { ouvrir(o.base() + "/court", false, COURT).lire_tout(); }).genre(),
              G::protocole);
    {
        auto r = ouvrir(o.base() + "/court", false, COURT);
        EXPECT_EQ(r.lire(4), "abc");
        EXPECT_EQ(r.lire(4), "");
    }
    for (const char* chemin : {"/morceau_coupe", "/taille_invalide"}) {
        SCOPED_TRACE(chemin);
        EXPECT_EQ(echec_de([&] { ouvrir(o.base() + chemin, false, COURT).lire_tout(); }).genre(),
                  G::protocole);
        auto r = ouvrir(o.base() + chemin, false, COURT);
        EXPECT_EQ(r.lire(2), "ab");
        EXPECT_EQ(echec_de([&] { r.lire(2); }).genre(), G::protocole);
        EXPECT_EQ(r.lire(2), "");
    }
    // A body that stalls past the limit: a connection failure.
    auto r = ouvrir(o.base() + "/lent", false, COURT);
    EXPECT_EQ(r.lire(2), "ab");
    EXPECT_EQ(echec_de([&] { r.lire(3); }).genre(), G::connexion);
}

TEST(Amont, UnServeurQuiDegoutteNestJamaisCoupe) {
    // Each wait stays under the limit while the whole exchange lasts far longer.
    Origine o({{"/",
                {goutte("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n", "0.005"),
                 goutte("abcdef", "0.25")}}});
    const auto debut = std::chrono::steady_clock::now();
    auto r = ouvrir(o.base() + "/", false, COURT);
    EXPECT_EQ(r.lire_tout(), "abcdef");
    EXPECT_GT(std::chrono::steady_clock::now() - debut, 1s);
}

// The head, though, must be whole within FACTEUR_LIMITE_TETE step limits,
// however the server spreads it: interim answers without end, or header
// lines a byte at a time. And a whole-exchange limit, when asked, ends a
// body that trickles.
TEST(Amont, TeteEtEchangeBornesDansLeurEnsemble) {
    std::vector<essai::Action> continuer;
    for (int i = 0; i < 200; ++i) {
        continuer.push_back(envoyer("HTTP/1.1 100 Continue\r\n\r\n"));
        continuer.push_back(pause("0.05"));
    }
    continuer.push_back(envoyer(OK));
    Origine o({{"/100", continuer},
               {"/lignes", {goutte("HTTP/1.1 200 OK\r\nX-Lent: " + std::string(200, 'a') +
                                       "\r\nContent-Length: 2\r\n\r\nok",
                                   "0.05")}},
               {"/corps", {envoyer("HTTP/1.1 200 OK\r\n\r\n"), goutte(std::string(200, 'x'), "0.05")}}});
    for (const char* chemin : {"/100", "/lignes"}) {
        SCOPED_TRACE(chemin);
        const auto e = echec_de([&] { ouvrir(o.base() + chemin, false, COURT); });
        EXPECT_EQ(e.genre(), G::connexion) << e.what();
        EXPECT_EQ(e.cause(), CauseEchec::delai) << e.what();
    }
    // Without a whole limit the trickle is never cut; with one, it is.
    OptionsOuverture options;
    options.delai = COURT;
    options.limite_totale = 1s;
    auto r = ouvrir(o.base() + "/corps", options);
    const auto e = echec_de([&] { r.lire_tout(); });
    EXPECT_EQ(e.cause(), CauseEchec::delai) << e.what();
}

TEST(Amont, Redirections) {
    essai::Scenario sc;
    auto redirige = [](int code, const std::string& champ) {
        return std::vector<essai::Action>{envoyer("HTTP/1.1 " + std::to_string(code) +
                                                  " Ailleurs\r\n" + champ +
                                                  "\r\nContent-Length: 4\r\n\r\ncorp")};
    };
    sc["/dossier/depart"] = redirige(302, "Location: ../cible avec espace\xE9?q");
    sc["/cible%20avec%20espace%E9?q"] = {envoyer(OK)};
    sc["/uri"] = redirige(301, "URI: /fin");
    sc["/fin"] = {envoyer(OK)};
    sc["/sans_cible"] = {envoyer("HTTP/1.1 307 Temporary\r\nContent-Length: 0\r\n\r\n")};
    sc["/fichier"] = redirige(308, "Location: file:///etc/passwd");
    sc["/ftp"] = redirige(303, "Location: ftp://127.0.0.1/x");
    sc["/boucle"] = redirige(302, "Location: /boucle");
    for (int i = 0; i <= 11; ++i)
        sc["/c" + std::to_string(i)] =
            redirige(i == 9 ? 307 : 303, "Location: /c" + std::to_string(i + 1));
    sc["/c10"] = {envoyer(OK)};
    sc["/d0"] = redirige(302, "Location: /c0");
    sc["/morceaux"] = {
        envoyer("HTTP/1.1 302 Found\r\nLocation: /fin\r\nTransfer-Encoding: chunked\r\n\r\n"
                "3\r\nabc\r\n0\r\n\r\n")};
    Origine o(sc);
    const auto b = o.base();

    auto r = ouvrir(b + "/dossier/depart", false, COURT);
    EXPECT_EQ(r.adresse_finale(), b + "/cible%20avec%20espace%E9?q");
    EXPECT_EQ(o.recues().back(), tete_attendue("/cible%20avec%20espace%E9?q",
                                               "127.0.0.1:" + std::to_string(o.port())));
    EXPECT_EQ(ouvrir(b + "/uri", false, COURT).adresse_finale(), b + "/fin");
    EXPECT_EQ(ouvrir(b + "/morceaux", false, COURT).lire_tout(), "ok");
    // 10 redirects are followed; an 11th is refused with its own code.
    EXPECT_EQ(ouvrir(b + "/c0", false, COURT).adresse_finale(), b + "/c10");
    EXPECT_EQ(echec_de([&] { ouvrir(b + "/d0", false, COURT); }).code(), 307);

    const auto avant = o.recues().size();
    auto e = echec_de([&] { ouvrir(b + "/boucle", false, COURT); });
    EXPECT_EQ(e.code(), 302);
    EXPECT_EQ(o.recues().size() - avant, 5u);  // 4 followed, the 5th refused

    for (auto [chemin, code] : {std::pair{"/sans_cible", 307}, {"/fichier", 308}, {"/ftp", 303}}) {
        SCOPED_TRACE(chemin);
        auto f = echec_de([&] { ouvrir(b + chemin, false, COURT); });
        EXPECT_EQ(f.genre(), G::statut_erreur);
        EXPECT_EQ(f.code(), code);
    }
}

TEST(Amont, RedirectionSuivieQuelQueSoitSonCorps) {
    // Nobody reads a redirect's body: one cut short, badly chunked or never
    // ending does not stop the fetch.
    const std::string vers_fin = "HTTP/1.1 302 Found\r\nLocation: /fin\r\n";
    Origine o(
        {{"/court", {envoyer(vers_fin + "Content-Length: 10\r\n\r\nabc")}},
         {"/morceaux_invalides",
          {envoyer(vers_fin + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n")}},
         {"/morceau_coupe", {envoyer(vers_fin + "Transfer-Encoding: chunked\r\n\r\n5\r\nab")}},
         {"/sans_fin", {envoyer(vers_fin + "Content-Length: 100\r\n\r\nabc"), pause("2")}},
         {"/fin", {envoyer(OK)}}});
    for (const char* chemin : {"/court", "/morceaux_invalides", "/morceau_coupe", "/sans_fin"}) {
        SCOPED_TRACE(chemin);
        auto r = ouvrir(o.base() + chemin, false, COURT);
        EXPECT_EQ(r.adresse_finale(), o.base() + "/fin");
        EXPECT_EQ(r.lire_tout(), "ok");
    }
}

TEST(Amont, RedirectionAbsolueSansChemin) {
    Origine fin({{"/", {envoyer(OK)}}});
    Origine o(
        {{"/",
          {envoyer("HTTP/1.1 301 Moved\r\nLocation: " + fin.base("localhost") + "\r\n\r\n")}}});
    auto r = ouvrir(o.base() + "/", false, COURT);
    EXPECT_EQ(r.adresse_finale(), fin.base("localhost") + "/");
    EXPECT_EQ(fin.recues().at(0), tete_attendue("/", "localhost:" + std::to_string(fin.port())));
}

TEST(Amont, AdressesRefusees) {
    struct Cas {
        std::string adresse;
        G genre;
    } cas[] = {
        {"http://[::1/x", G::adresse},
        {"http://127.0.0.1:8o/", G::adresse},
        {"http://127.0.0.1:99999/", G::adresse},
        {"http://127.0.0.1/caf\xC3\xA9", G::adresse},
        {"http://127.0.0.1/a b", G::adresse},
        {"http://127.0.0.1/?a=\x01", G::adresse},
        {"http://h\xC5\x93te/", G::adresse},  // beyond Latin-1
        {"http://h te/", G::adresse},
        // A bracketed host is an IPv6 address (with or without a zone) or
        // IPvFuture, never a name to resolve.
        {"http://[localhost]:1/", G::adresse},
        {"http://[127.0.0.1]:1/", G::adresse},
        {"http://[::1%]:1/", G::adresse},
        {"http://[v1.fe80::1]:1/", G::connexion},  // no lookup: nothing can reach it
        {"http://[::1%1]:1/", G::connexion},
        {"ftp://127.0.0.1/", G::adresse},
        {"http:///chemin", G::connexion},
        {"http://127.0.0.1:1/", G::connexion},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.adresse);
        auto e = echec_de([&] { ouvrir(c.adresse, true, COURT); });
        EXPECT_EQ(e.genre(), c.genre) << e.what();
        EXPECT_FALSE(std::string(e.what()).empty());
    }
}

TEST(Amont, AppelsSimultanes) {
    Origine o({{"/", {pause("0.1"), envoyer(OK)}}});
    std::vector<std::thread> fils;
    std::atomic<int> reussis = 0;
    // Eight calls at once against one Python origin: on a loaded machine its
    // answers may take longer than the short step, which is not what this tests.
    for (int i = 0; i < 8; ++i)
        fils.push_back(essai::fil([&] {
            if (ouvrir(o.base() + "/", false, 20s).lire_tout() == "ok") ++reussis;
        }));
    for (auto& f : fils) f.join();
    EXPECT_EQ(reussis, 8);
}

// ------------------------------------------------------------------ TLS

class AmontTls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { essai::certificats(); }  // before any TLS configuration
};

TEST_F(AmontTls, CertificatSigneParUneAutoriteDeConfiance) {
    const auto& c = essai::certificats();
    Origine o({{"/", {envoyer(OK)}}}, c.localhost, c.localhost_cle);
    for (const char* hote : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(hote);
        auto r = ouvrir(o.base(hote) + "/", false, COURT);
        EXPECT_EQ(r.lire_tout(), "ok");
        EXPECT_EQ(o.recues().back(),
                  tete_attendue("/", std::string(hote) + ":" + std::to_string(o.port())));
    }
}

TEST_F(AmontTls, MauvaisNomOuCertificatAutosigne) {
    const auto& c = essai::certificats();
    Origine ailleurs({{"/", {envoyer(OK)}}}, c.ailleurs, c.ailleurs_cle);
    Origine auto_signe({{"/", {envoyer(OK)}}}, c.autosigne, c.autosigne_cle);
    for (const Origine* o : {&ailleurs, &auto_signe}) {
        auto e = echec_de([&] { ouvrir(o->base("localhost") + "/", false, COURT); });
        EXPECT_EQ(e.genre(), G::connexion) << e.what();
        EXPECT_EQ(e.cause(), CauseEchec::tls);
        // Tolerant: one retry without checks, which succeeds; the server saw
        // one request (the failed handshakes carry none).
        auto r = ouvrir(o->base("localhost") + "/", true, COURT);
        EXPECT_EQ(r.lire_tout(), "ok");
        // The answer says it came unchecked, and why.
        EXPECT_EQ(r.certificat_non_verifie(), e.what());
        const auto recues = o->recues();
        EXPECT_EQ(std::count_if(recues.begin(), recues.end(), [](auto& r) { return !r.empty(); }),
                  1);
        // An address with a login is never retried unchecked.
        const auto login = "https://moi:secret@localhost:" + std::to_string(o->port()) + "/";
        EXPECT_EQ(echec_de([&] { ouvrir(login, true, COURT); }).cause(), CauseEchec::tls);
        const auto apres = o->recues();  // handshakes, no further request
        EXPECT_EQ(std::count_if(apres.begin(), apres.end(), [](auto& r) { return !r.empty(); }),
                  1);
    }
    Origine bon({{"/", {envoyer(OK)}}}, c.localhost, c.localhost_cle);
    EXPECT_EQ(ouvrir(bon.base("localhost") + "/", true, COURT).certificat_non_verifie(), "");
}

TEST(Amont, RepriseTolerantePermise) {
    for (const auto& [url, permise] : std::initializer_list<std::pair<const char*, bool>>{
             {"https://a/x", true},
             {" https://a:8443/x?u=b@c", true},
             {"https://moi:secret@a/x", false},
             {"https://moi@a/x", false},
             {"https://@a/x", false},
             {"https://[::1/x", false},
         }) {
        SCOPED_TRACE(url);
        EXPECT_EQ(reprise_tolerante_permise(url), permise);
    }
}

TEST_F(AmontTls, LaReprise_RepartDuDebut_UneSeuleFois) {
    const auto& c = essai::certificats();
    Origine securise({{"/", {envoyer(OK)}}}, c.autosigne, c.autosigne_cle);
    Origine clair({{"/",
                    {envoyer("HTTP/1.1 302 Found\r\nLocation: " + securise.base("localhost") +
                             "/\r\n\r\n")}}});
    auto r = ouvrir(clair.base() + "/", true, COURT);
    EXPECT_EQ(r.lire_tout(), "ok");
    EXPECT_EQ(clair.recues().size(), 2u);  // the retry starts from the caller's address

    // https on a plain port: both attempts fail; the retry's failure is told.
    auto e = echec_de(
        [&] { ouvrir("https://127.0.0.1:" + std::to_string(clair.port()) + "/", true, COURT); });
    EXPECT_EQ(e.cause(), CauseEchec::tls) << e.what();
    EXPECT_EQ(clair.recues().size(), 4u);

    // No retry for other failures.
    Origine introuvable({{"/", {envoyer("HTTP/1.1 404 Not Found\r\n\r\n")}}}, c.localhost,
                        c.localhost_cle);
    EXPECT_EQ(echec_de([&] { ouvrir(introuvable.base("localhost") + "/", true, COURT); }).code(),
              404);
    EXPECT_EQ(introuvable.recues().size(), 1u);
}

TEST_F(AmontTls, LeDelaiDeNegociationNEstPasUnEchecTls) {
    // A listening socket that nobody serves: the connection completes in the
    // backlog, the handshake never does.
    const int ecoute = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adr{};
    adr.sin_family = AF_INET;
    adr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(ecoute, reinterpret_cast<sockaddr*>(&adr), sizeof adr), 0);
    ASSERT_EQ(listen(ecoute, 8), 0);
    socklen_t taille = sizeof adr;
    getsockname(ecoute, reinterpret_cast<sockaddr*>(&adr), &taille);
    const auto url = "https://localhost:" + std::to_string(ntohs(adr.sin_port)) + "/";
    auto e = echec_de([&] { ouvrir(url, true, COURT); });
    EXPECT_EQ(e.genre(), G::connexion);
    EXPECT_NE(e.cause(), CauseEchec::tls) << e.what();
    EXPECT_EQ(e.cause(), CauseEchec::delai);
    close(ecoute);
}

TEST_F(AmontTls, UneConnexionCoupeeEnCoursDeCorpsEstUneRupture) {
    const auto& c = essai::certificats();
    const essai::Scenario sc{
        {"/",
         {envoyer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), pause("0.1"), couper()}}};
    Origine clair(sc);
    Origine securise(sc, c.localhost, c.localhost_cle);
    for (const Origine* o : {&clair, &securise}) {
        for (bool entier : {true, false}) {
            SCOPED_TRACE(o->base("localhost") + (entier ? " entier" : " par morceaux"));
            auto e = echec_de([&] {
                auto r = ouvrir(o->base("localhost") + "/", false, COURT);
                if (entier) r.lire_tout();
                while (!r.lire(2).empty()) {
                }
            });
            EXPECT_EQ(e.genre(), G::connexion) << e.what();
            EXPECT_EQ(e.cause(), CauseEchec::rupture);
            EXPECT_NE(e.cause(), CauseEchec::delai);
            EXPECT_NE(e.cause(), CauseEchec::tls);
        }
    }
}

// What a failure says reaches the user (the relay's answers, the log): the
// system's and the TLS library's English never shows through.
TEST_F(AmontTls, TextesDEchecEnFrancais) {
    const auto& c = essai::certificats();
    const essai::Scenario sc{
        {"/",
         {envoyer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), pause("0.1"), couper()}},
        {"/tronque", {envoyer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")}}};
    Origine clair(sc);
    Origine securise(sc, c.localhost, c.localhost_cle);
    const auto lire = [](const std::string& url) {
        return std::string(echec_de([&] { ouvrir(url, false, COURT).lire_tout(); }).what());
    };
    const struct {
        std::string url, attendu;
    } cas[] = {
        {"https://127.0.0.1:" + std::to_string(clair.port()) + "/", "ne parle pas TLS"},
        {clair.base("localhost") + "/", "connexion interrompue par l'autre côté"},
        {securise.base("localhost") + "/", "connexion interrompue par l'autre côté"},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.url);
        const auto texte = lire(k.url);
        EXPECT_NE(texte.find(k.attendu), std::string::npos) << texte;
        for (const char* anglais : {"reset by peer", "truncated", "wrong version", "unexpected eof",
                                    "alert", "error:", "packet length"})
            EXPECT_EQ(texte.find(anglais), std::string::npos) << texte;
    }
}

bool ipv6_en_boucle() {
    const int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in6 adr{};
    adr.sin6_family = AF_INET6;
    adr.sin6_addr = in6addr_loopback;
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&adr), sizeof adr) == 0;
    close(s);
    return ok;
}

TEST_F(AmontTls, AdresseIPv6AvecOuSansZone) {
    if (!ipv6_en_boucle()) GTEST_SKIP() << "pas d'IPv6 en boucle locale";
    const auto& c = essai::certificats();
    Origine bon({{"/", {envoyer(OK)}}}, c.localhost, c.localhost_cle, "::1");
    Origine ailleurs({{"/", {envoyer(OK)}}}, c.ailleurs, c.ailleurs_cle, "::1");
    for (const char* hote : {"[::1]", "[::1%1]"}) {
        SCOPED_TRACE(hote);
        // The zone is no part of the identity that the certificate must name.
        EXPECT_EQ(ouvrir(bon.base(hote) + "/", false, COURT).lire_tout(), "ok");
        auto e = echec_de([&] { ouvrir(ailleurs.base(hote) + "/", false, COURT); });
        EXPECT_EQ(e.genre(), G::connexion) << e.what();
        EXPECT_EQ(e.cause(), CauseEchec::tls);
    }
}

}  // namespace
}  // namespace kova
