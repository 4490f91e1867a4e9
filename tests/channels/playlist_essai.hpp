// Shared by the channel list's tests and its route's: the list's three
// sources pointed at a local TLS origin (trusted through SSL_CERT_FILE), a
// temporary cache whose modification time the test sets, a snapshot.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/journal.hpp"
#include "channels/playlist.hpp"
#include "support/pairs.hpp"

namespace kova::essai {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::string CHEMIN = "/Free-TV/IPTV/master/playlist.m3u8";
inline const std::string NEUVE = "#EXTM3U\n#EXTINF:-1,Neuve\nhttp://a/neuve.m3u8\n";
inline const std::string ANCIENNE = "#EXTM3U\n#EXTINF:-1,Ancienne\nhttp://a/ancienne.m3u8\n";
inline const std::string LIVREE = "#EXTM3U\n#EXTINF:-1,Livree\nhttp://a/livree.m3u8\n";

inline std::string ok(const std::string& corps) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(corps.size()) + "\r\n\r\n" +
           corps;
}

inline std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A loopback port where nothing listens.
inline int port_ferme() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t t = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &t);
    close(s);
    return ntohs(a.sin_port);
}

class PlaylistTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { essai::certificats(); }  // before the first TLS use

    void SetUp() override {
        dossier_ = essai::dossier_temporaire();
        cache_ = dossier_ / "donnees" / "playlist.m3u8";
        fs::create_directories(cache_.parent_path());
        www_ = dossier_ / "www";
        fs::create_directories(www_);
        std::ofstream(www_ / "playlist.m3u8", std::ios::binary) << LIVREE;
        std::ofstream(www_ / "index.html", std::ios::binary) << "<p>lecteur</p>";
        journal_ = dossier_ / "kova_iptv.log";
        journal::configurer(journal_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dossier_, ec);
    }

    SourcesPlaylist sources(const std::string& base, std::chrono::milliseconds delai = 400ms) {
        return {base + CHEMIN, cache_, www_ / "playlist.m3u8", delai};
    }
    // A provider of the list on these sources, in place of the last one.
    virtual void regler(const std::string& base, std::chrono::milliseconds delai = 400ms) {
        liste_ = std::make_shared<ListeChaines>(sources(base, delai));
    }
    Playlist playlist() { return liste_->playlist(); }
    // An origin serving `actions` at the source's path, over TLS.
    static std::unique_ptr<Origine> origine(std::vector<essai::Action> actions) {
        const auto& c = essai::certificats();
        return std::make_unique<Origine>(essai::Scenario{{CHEMIN, std::move(actions)}}, c.localhost,
                                         c.localhost_cle);
    }

    // A cache holding `octets`, last written `age` ago.
    fs::file_time_type poser_cache(const std::string& octets, std::chrono::seconds age) {
        std::ofstream(cache_, std::ios::binary) << octets;
        const auto t = fs::file_time_type::clock::now() - age;
        fs::last_write_time(cache_, t);
        return fs::last_write_time(cache_);
    }

    // What the log received since the last call.
    std::string journal_recent() {
        const auto tout = lire(journal_);
        auto r = tout.substr(std::min(lu_, tout.size()));
        lu_ = tout.size();
        return r;
    }

    // Files of the data folder other than the cache (left-over temporaries).
    std::vector<std::string> autres_fichiers() {
        std::vector<std::string> r;
        for (const auto& e : fs::directory_iterator(cache_.parent_path()))
            if (e.path() != cache_) r.push_back(e.path().filename().string());
        return r;
    }

    fs::path dossier_, cache_, www_, journal_;
    std::shared_ptr<ListeChaines> liste_;
    std::size_t lu_ = 0;
};

}  // namespace kova::essai
