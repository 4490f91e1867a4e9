// The real server with the list's sources of PlaylistTest: a route test
// speaks to it over loopback. The server is made again whenever the sources
// change, since the services it is given are fixed for its life.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "channels/playlist_essai.hpp"
#include "http/serveur.hpp"
#include "http/services.hpp"
#include "support/client.hpp"
#include "support/essai.hpp"

namespace kova::essai {

class RouteTest : public PlaylistTest {
  protected:
    void SetUp() override {
        PlaylistTest::SetUp();
        demarrer();
    }
    void TearDown() override {
        arreter();
        PlaylistTest::TearDown();
    }
    void regler(const std::string& base, std::chrono::milliseconds delai = 400ms) override {
        PlaylistTest::regler(base, delai);
        arreter();
        demarrer();
    }
    // What a test's server gets besides the files and the list.
    virtual void completer(Services&) {}

    void demarrer() {
        auto services = std::make_shared<Services>();
        services->dossier_www = [www = www_] { return www; };
        services->chaines = liste_;
        completer(*services);
        serveur_ = std::make_unique<Serveur>("127.0.0.1", 0, std::move(services));
        boucle_ = essai::fil([this] { serveur_->servir(); });
    }
    void arreter() {
        serveur_->arreter();
        boucle_.join();
    }

    // curl's status line, headers and body; `options` before the address.
    std::string curl(const std::string& cible, const std::string& options = "") const {
        return essai::curl("-i " + options + " 'http://127.0.0.1:" +
                           std::to_string(serveur_->port()) + cible + "'");
    }
    // `corps` sent with `methode`, by default as the player sends it.
    std::string envoyer_corps(const std::string& methode, const std::string& cible,
                              const std::string& corps,
                              const std::string& entete = "Sec-Fetch-Site: same-origin") const {
        const auto fichier = dossier_ / "corps.json";
        std::ofstream(fichier, std::ios::binary) << corps;
        return curl(cible, "-X " + methode + " --data-binary @'" + fichier.string() + "'" +
                               (entete.empty() ? "" : " -H '" + entete + "'"));
    }
    // The status line, its Latin-1 reason phrase as UTF-8.
    static std::string statut(const std::string& r) {
        std::string ligne;
        for (const unsigned char c : r.substr(0, r.find('\r'))) {
            if (c < 0x80) {
                ligne += char(c);
            } else {
                ligne += char(0xC0 | (c >> 6));
                ligne += char(0x80 | (c & 0x3F));
            }
        }
        return ligne;
    }
    static std::string corps(const std::string& r) { return essai::corps(r); }

    std::unique_ptr<Serveur> serveur_;
    std::thread boucle_;
};

}  // namespace kova::essai
