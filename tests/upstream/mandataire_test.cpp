// Proxies from the environment: the choice of proxy as a table, then real
// exchanges through Debian's tinyproxy and through a proxy that wants
// credentials.
#include "upstream/mandataire.hpp"

#include <gtest/gtest.h>

#include <map>

#include "upstream/amont.hpp"
#include "support/mandataires.hpp"
#include "support/pairs.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using essai::envoyer;
using essai::Origine;

constexpr auto COURT = 2s;  // stands for DELAI: tinyproxy adds its own steps
const std::string OK = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::optional<Mandataire> pour(const std::string& url, std::map<std::string, std::string> env) {
    return mandataire_pour(preparer_requete(url), [&](const std::string& nom) {
        const auto i = env.find(nom);
        return i == env.end() ? std::nullopt : std::optional<std::string>(i->second);
    });
}

TEST(Mandataire, ChoixSelonLesVariables) {
    const std::map<std::string, std::string> http{{"http_proxy", "http://mand:3128"}};
    struct Cas {
        std::string url;
        std::map<std::string, std::string> env;
        std::string attendu;  // host:port of the proxy, empty to go direct
    };
    const std::vector<Cas> cas = {
        {"http://a.test/", {}, ""},
        {"http://a.test/", http, "mand:3128"},
        {"https://a.test/", http, ""},  // https has its own variable
        {"https://a.test/", {{"https_proxy", "http://tls:8080/"}}, "tls:8080"},
        {"http://a.test/", {{"HTTP_PROXY", "http://haut:1"}}, "haut:1"},
        {"http://a.test/", {{"HTTP_PROXY", "http://haut:1"}, {"http_proxy", "http://bas:2"}}, "bas:2"},
        {"http://a.test/", {{"HTTP_PROXY", "http://haut:1"}, {"http_proxy", " "}}, "haut:1"},
        {"http://a.test/", {{"http_proxy", "sans-schema:3128"}}, "sans-schema:3128"},
        {"http://a.test/", {{"http_proxy", "http://sans-port"}}, "sans-port:1080"},
        {"http://a.test/", {{"http_proxy", "http://[::2]:9"}}, "[::2]:9"},
        // Loopback is never proxied.
        {"http://localhost:5042/", http, ""},
        {"http://LocalHost./", http, ""},
        {"http://x.localhost/", http, ""},
        {"http://127.0.0.1:5042/__kova_iptv", http, ""},
        {"http://127.9.9.9/", http, ""},
        {"http://[::1]/", http, ""},
        {"http://[::ffff:127.0.0.1]/", http, ""},
        {"http://128.0.0.1/", http, "mand:3128"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.url + " " + (c.env.empty() ? "" : c.env.begin()->second));
        const auto m = pour(c.url, c.env);
        EXPECT_EQ(m ? m->nom : "", c.attendu);
    }
}

TEST(Mandataire, ListeSansMandataire) {
    struct Cas {
        std::string hote, port, liste;
        bool direct;
    };
    const std::vector<Cas> cas = {
        {"a.example.com", "80", "example.com", true},
        {"example.com", "80", "example.com", true},
        {"EXAMPLE.com.", "80", "Example.COM", true},
        {"a.example.com", "80", ".example.com", true},
        {"example.com", "80", ".example.com", true},
        {"a.example.com", "80", "*.example.com", true},
        {"notexample.com", "80", "example.com", false},
        {"example.com.evil", "80", "example.com", false},
        {"b.test", "80", "a.test, b.test", true},
        {"b.test", "80", "a.test b.test", true},
        {"b.test", "80", "a.test,,", false},
        {"tout.test", "443", "*", true},
        {"a.test", "8080", "a.test:8080", true},
        {"a.test", "80", "a.test:8080", false},
        {"10.1.2.3", "80", "10.0.0.0/8", true},
        {"11.1.2.3", "80", "10.0.0.0/8", false},
        {"192.168.1.7", "80", "192.168.1.0/25", true},
        {"192.168.1.200", "80", "192.168.1.0/25", false},
        {"fd00::5", "80", "fd00::/16", true},
        {"fd00::5", "80", "fd00::5", true},
        {"fd00::5", "80", "[fd00::5]:80", true},
        {"fd00::5", "81", "[fd00::5]:80", false},
        {"10.1.2.3", "80", "10.1.2.3", true},
        {"10.1.2.3", "80", "1.2.3", false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.hote + ":" + c.port + " dans « " + c.liste + " »");
        EXPECT_EQ(hors_mandataire(c.hote, c.port, c.liste), c.direct);
    }
    // no_proxy, lower case first as for the proxies.
    EXPECT_FALSE(pour("http://a.test/", {{"http_proxy", "m:1"}, {"NO_PROXY", "a.test"}}));
    EXPECT_TRUE(pour("http://a.test/",
                     {{"http_proxy", "m:1"}, {"NO_PROXY", "a.test"}, {"no_proxy", "b.test"}}));
}

TEST(Mandataire, IdentifiantsEnvoyesAuMandataireSeulementEtJamaisMontres) {
    const auto m = pour("http://a.test:81/x?y#z", {{"http_proxy", "http://moi:m%40t+de%3Apasse@mand:3128"}});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->nom, "mand:3128");
    EXPECT_EQ(m->autorisation, "Basic bW9pOm1AdCtkZTpwYXNzZQ==");  // moi:m@t+de:passe
    EXPECT_EQ(texte_requete_mandataire(preparer_requete("http://a.test:81/x?y#z"), *m),
              "GET http://a.test:81/x?y HTTP/1.1\r\nAccept-Encoding: identity\r\n"
              "Host: a.test:81\r\nUser-Agent: " + std::string(AGENT) +
                  "\r\nAccept: */*\r\nConnection: close\r\n"
                  "Proxy-Authorization: Basic bW9pOm1AdCtkZTpwYXNzZQ==\r\n\r\n");
    // A value that cannot be used: a connection failure naming the variable,
    // never its value.
    for (const std::string valeur :
         {"socks5://moi:secret@m:1080", "http://moi:secret@m:port", "http://moi:secret@:1"}) {
        SCOPED_TRACE(valeur);
        try {
            pour("https://a.test/", {{"https_proxy", valeur}});
            ADD_FAILURE() << "accepté";
        } catch (const EchecAmont& e) {
            EXPECT_EQ(e.genre(), EchecAmont::Genre::connexion);
            EXPECT_NE(std::string(e.what()).find("https_proxy"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
}

// ------------------------------------------------- through a real proxy

class AvecMandataire : public testing::Test {
  protected:
    static void SetUpTestSuite() { essai::certificats(); }  // before any TLS configuration
};

TEST_F(AvecMandataire, HttpParTinyproxyEtBoucleEnDirect) {
    essai::Tinyproxy t;
    Origine o({{"/x", {envoyer(OK)}}});
    const essai::Variables v(essai::Env{{"http_proxy", t.adresse()}});
    auto r = ouvrir("http://origine.test:" + std::to_string(o.port()) + "/x", false, COURT);
    EXPECT_EQ(r.lire_tout(), "ok");
    EXPECT_NE(t.journal().find("GET http://origine.test:" + std::to_string(o.port()) + "/x"),
              std::string::npos) << t.journal();
    EXPECT_NE(o.recues().back().find("tinyproxy"), std::string::npos);  // its Via header
    // Loopback goes direct.
    EXPECT_EQ(ouvrir(o.base() + "/x", false, COURT).lire_tout(), "ok");
    EXPECT_EQ(o.recues().back().find("tinyproxy"), std::string::npos);
}

TEST_F(AvecMandataire, HttpsParTunnelAvecLeCertificatDeLOrigine) {
    const auto& c = essai::certificats();
    essai::Tinyproxy t;
    Origine bon({{"/x", {envoyer(OK)}}}, c.ailleurs, c.ailleurs_cle);
    Origine autre({{"/x", {envoyer(OK)}}}, c.localhost, c.localhost_cle);
    const essai::Variables v(essai::Env{{"https_proxy", t.adresse()}, {"http_proxy", "http://127.0.0.1:1"}});
    auto r = ouvrir("https://ailleurs.test:" + std::to_string(bon.port()) + "/x", false, COURT);
    EXPECT_EQ(r.lire_tout(), "ok");
    EXPECT_NE(t.journal().find("CONNECT ailleurs.test:" + std::to_string(bon.port())),
              std::string::npos) << t.journal();
    // The origin's certificate is checked against the name asked for.
    try {
        ouvrir("https://ailleurs.test:" + std::to_string(autre.port()) + "/x", false, COURT);
        ADD_FAILURE() << "certificat accepté";
    } catch (const EchecAmont& e) {
        EXPECT_EQ(e.cause(), CauseEchec::tls);
        EXPECT_NE(std::string(e.what()).find("certificat non valable pour ce nom"),
                  std::string::npos) << e.what();
    }
}

TEST_F(AvecMandataire, MandataireInjoignableOuQuiVeutDesIdentifiants) {
    const std::string refus = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"essai\"\r\nContent-Length: 0\r\n\r\n";
    Origine exigeant({{"http://loin.test/x", {envoyer(refus)}}, {"loin.test:443", {envoyer(refus)}}});
    const int ferme = essai::port_inutilise();
    const std::string sur = "http://127.0.0.1:" + std::to_string(exigeant.port());
    struct Cas {
        std::string variable, valeur, url, texte;
    };
    const std::vector<Cas> cas = {
        {"http_proxy", "http://127.0.0.1:" + std::to_string(ferme), "http://loin.test/x",
         "Connexion impossible au mandataire 127.0.0.1:" + std::to_string(ferme)},
        {"http_proxy", sur, "http://loin.test/x", "demande une identification (407)"},
        {"https_proxy", sur, "https://loin.test/x", "demande une identification (407)"},
        {"http_proxy", "http://moi:secret@127.0.0.1:" + std::to_string(exigeant.port()),
         "http://loin.test/x", "refuse l'identification donnée (407)"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.variable + " " + c.url);
        const essai::Variables v(essai::Env{{c.variable, c.valeur}});
        try {
            ouvrir(c.url, true, COURT);
            ADD_FAILURE() << "pas d'échec";
        } catch (const EchecAmont& e) {
            EXPECT_EQ(e.genre(), EchecAmont::Genre::connexion);
            EXPECT_NE(e.cause(), CauseEchec::tls);  // no tolerant retry for a proxy's refusal
            EXPECT_NE(std::string(e.what()).find(c.texte), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
    // The credentials go to the proxy, in the request for it.
    EXPECT_NE(exigeant.recues().back().find("Proxy-Authorization: Basic bW9pOnNlY3JldA=="),
              std::string::npos);
}

}  // namespace
}  // namespace kova
