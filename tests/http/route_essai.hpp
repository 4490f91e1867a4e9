// The real server with the list's sources of PlaylistTest: a route test
// speaks to it over loopback. The server is made again whenever the sources
// change, since the services it is given are fixed for its life.
#pragma once

#include <memory>
#include <thread>

#include "channels/playlist_essai.hpp"
#include "http/serveur.hpp"
#include "http/services.hpp"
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

    std::unique_ptr<Serveur> serveur_;
    std::thread boucle_;
};

}  // namespace kova::essai
