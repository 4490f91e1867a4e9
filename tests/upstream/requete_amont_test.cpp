// The request prepared for an address, and the address a redirect leads to:
// pure, so tested here without any socket.
#include "upstream/requete_amont.hpp"

#include <gtest/gtest.h>

#include "upstream/amont.hpp"

namespace kova {
namespace {

using G = EchecAmont::Genre;

TEST(RequeteAmont, PreparationDesAdresses) {
    // The port to connect to and the Host text are kept apart: "081" gives port "81" but stays
    // "h:081" in the header. Brackets leave the host and stay in the header, credentials and the
    // fragment go nowhere, and a bare query gets "/" in front. A non-ASCII host stays UTF-8 for
    // the connection and turns Latin-1 for the header, so C3 A9 becomes the single byte E9.
    const struct {
        const char* adresse;
        RequeteAmont attendue;
    } cas[] = {
        {"http://h", {false, "h", "80", "h", "/"}},
        {"HTTPS://H:8443/a/b?x=1&y=%41#frag", {true, "H", "8443", "H:8443", "/a/b?x=1&y=%41"}},
        {"http://u:mdp@h:081?q", {false, "h", "81", "h:081", "/?q"}},
        {"http://[::1]:8080/", {false, "::1", "8080", "[::1]:8080", "/"}},
        {"http://[fe80::1%25eth0]/x", {false, "fe80::1%25eth0", "80", "[fe80::1%25eth0]", "/x"}},
        {"https://caf\xC3\xA9.fr/", {true, "caf\xC3\xA9.fr", "443", "caf\xE9.fr", "/"}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.adresse);
        const auto r = preparer_requete(c.adresse);
        EXPECT_EQ(r.https, c.attendue.https);
        EXPECT_EQ(r.hote, c.attendue.hote);
        EXPECT_EQ(r.port, c.attendue.port);
        EXPECT_EQ(r.hote_entete, c.attendue.hote_entete);
        EXPECT_EQ(r.cible, c.attendue.cible);
    }
}

TEST(RequeteAmont, AdressesRefusees) {
    // The kind separates text that cannot form a request from an address that splits well but
    // gives no host to connect to. "[v1.x]" is of the second sort: its brackets pass the check,
    // yet it is no IPv6 address. Ports outside 1 to 65535 are refused, as is U+0153 in a host,
    // which Latin-1 lacks.
    const struct {
        const char* adresse;
        G genre;
    } cas[] = {
        {"ftp://h/", G::adresse},
        {"//h/", G::adresse},
        {"http://[::1/x", G::adresse},
        {"http://[::1]x/", G::adresse},
        {"http://[h]/", G::adresse},
        {"http://[127.0.0.1]/", G::adresse},
        {"http://h:8o/", G::adresse},
        {"http://h:0/", G::adresse},
        {"http://h:65536/", G::adresse},
        {"http://h/a b", G::adresse},
        {"http://h/caf\xC3\xA9", G::adresse},
        {"http://h\xC5\x93te/", G::adresse},
        {"http:///x", G::connexion},
        {"http:h/x", G::connexion},  // no "//": no host
        {"http://[v1.x]/", G::connexion},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.adresse);
        try {
            preparer_requete(c.adresse);
            // Reached only when nothing was thrown. It records the failure without throwing, so
            // the next rows still run.
            ADD_FAILURE() << "acceptée";
        } catch (const EchecAmont& e) {
            EXPECT_EQ(e.genre(), c.genre) << e.what();
            EXPECT_EQ(e.cause(), CauseEchec::autre);
        }
    }
}

TEST(RequeteAmont, FormeFixe) {
    EXPECT_EQ(texte_requete(preparer_requete("http://H:81/a?b")),
              "GET /a?b HTTP/1.1\r\nAccept-Encoding: identity\r\nHost: H:81\r\nUser-Agent: " +
                  std::string(AGENT) + "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

TEST(RequeteAmont, Redirections) {
    const struct {
        const char* adresse;
        const char* location;
        const char* attendue;
    } cas[] = {
        // RFC 3986 section 5.4, through a redirect.
        {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "//g", "http://g/"},  // a host without path gets "/"
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "g/./h", "http://a/b/c/g/h"},
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
        {"http://a/b", "https://h?x", "https://h/?x"},
        {"http://a/b", "/nouveau chemin/é", "http://a/nouveau%20chemin/%C3%A9"},
        {"http://a/b", "HTTPS://H", "HTTPS://H/"},
    };
    // Dot segments beyond the root are dropped, so "../../../g" from /b/c/ gives "/g". Unlike the
    // address given first, a location may hold raw blanks and UTF-8: each such byte is
    // percent-encoded, é giving %C3%A9.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(suivre_redirection(c.adresse, c.location), c.attendue);
    }
}

}  // namespace
}  // namespace kova
