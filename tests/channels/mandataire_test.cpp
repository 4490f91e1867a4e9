// The channel list through a real proxy (Debian's tinyproxy): the download
// goes through its tunnel like every other fetch.
#include <gtest/gtest.h>

#include <filesystem>

#include "channels/playlist.hpp"
#include "support/mandataires.hpp"
#include "support/pairs.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using essai::envoyer;
using essai::Origine;

constexpr auto COURT = 2s;  // stands for DELAI: tinyproxy adds its own steps

TEST(Mandataire, ListeDesChainesParTinyproxy) {
    const auto& c = essai::certificats();
    essai::Tinyproxy t;
    const std::string corps = "#EXTM3U\n#EXTINF:-1,Par le mandataire\nhttp://a/b.m3u8\n";
    Origine o({{"/liste.m3u8", {envoyer("HTTP/1.1 200 OK\r\nContent-Length: " +
                                        std::to_string(corps.size()) + "\r\n\r\n" + corps)}}},
              c.ailleurs, c.ailleurs_cle);
    const auto dossier = essai::dossier_temporaire();
    ListeChaines liste(SourcesPlaylist{
        "https://ailleurs.test:" + std::to_string(o.port()) + "/liste.m3u8",
        dossier / "playlist.m3u8", dossier / "instantane.m3u8", COURT});
    const essai::Variables v(essai::Env{{"https_proxy", t.adresse()}});
    const auto p = liste.playlist();
    EXPECT_EQ(p.liste, corps);
    EXPECT_EQ(p.provenance, EN_LIGNE);
    EXPECT_NE(t.journal().find("CONNECT ailleurs.test"), std::string::npos) << t.journal();
    fs::remove_all(dossier);
}

}  // namespace
}  // namespace kova
