// The channel list handed to the web player: downloaded from its public
// source, kept in the data folder for 6 hours, and otherwise taken from the
// last list received or from the snapshot shipped in the resource folder.
// The list is passed on byte for byte: never parsed, decoded or rewritten.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kova {

inline constexpr std::string_view SOURCE_PLAYLIST =
    "https://raw.githubusercontent.com/Free-TV/IPTV/master/playlist.m3u8";

// A cache younger than this is fresh (strictly: exactly 6 hours is stale).
inline constexpr std::chrono::seconds MAJ_PLAYLIST{21600};

// A source body longer than this is a failed download; the rest is not read.
inline constexpr std::size_t TAILLE_MAX_PLAYLIST = std::size_t(64) << 20;

// Where an answer came from.
inline constexpr std::string_view EN_LIGNE = "en ligne";
inline constexpr std::string_view CACHE = "cache";
inline constexpr std::string_view INSTANTANE = "instantané";

// Data folder / "playlist.m3u8"; worked out (the data folder created) on the
// first call, then fixed for the run.
const std::filesystem::path& CACHE_PLAYLIST();

struct Playlist {
    std::string liste;
    std::string_view provenance;  // EN_LIGNE, CACHE or INSTANTANE
};

// No list anywhere: no cache, the source out of reach, no snapshot.
class PlaylistIndisponible : public std::runtime_error {
  public:
    PlaylistIndisponible();
};

// Whether a cache of this age is fresh; a negative age (a modification time
// in the future) is.
bool cache_frais(std::chrono::duration<double> age) noexcept;

// Whether a downloaded body is a channel list: "#EXTM3U", in that case
// exactly, after any leading ASCII white space.
bool playlist_acceptee(std::string_view corps) noexcept;

// Where the list is taken from and kept.
struct SourcesPlaylist {
    std::string adresse;               // SOURCE_PLAYLIST
    std::filesystem::path cache;       // CACHE_PLAYLIST()
    std::filesystem::path instantane;  // dossier_www() / "playlist.m3u8", read anew each time
    std::chrono::milliseconds delai;   // limit of each blocking step of the download
    // Limit of the whole download: a server that trickles the list never
    // holds it (nor what waits for it) longer; the fallbacks answer then.
    std::chrono::milliseconds limite = std::chrono::seconds(90);
};

// The program's own sources: the public list, the cache in the data folder,
// the snapshot in the resource folder.
SourcesPlaylist sources_programme();

// The channel list's provider: one per set of sources, shared by every
// connection that asks for the list.
class ListeChaines {
  public:
    explicit ListeChaines(SourcesPlaylist sources);
    ListeChaines(const ListeChaines&) = delete;
    ListeChaines& operator=(const ListeChaines&) = delete;

    // The list and its provenance. Holds the provider's lock for the whole
    // operation, the download included, so that one call runs at a time and
    // only one download happens when several requests arrive together.
    // Download and cache-write failures are logged and fall back; throws
    // PlaylistIndisponible when nothing is left.
    Playlist playlist();

  private:
    const SourcesPlaylist sources_;
    std::mutex _verrou_playlist;  // guards every read and write of the cache file
    // When the cache last could not be written (a full disk): until the
    // cache's age allows it again, no list is downloaded for nothing.
    std::optional<std::chrono::steady_clock::time_point> echec_cache_;
};

}  // namespace kova
