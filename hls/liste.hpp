// Reading an HLS list (RFC 8216) for what a client needs to reach its media:
// the variants of a multivariant list, the segments of a media list with the
// key and initialisation section that apply to each.
//
// Pure: no I/O, nothing kept between calls. Addresses are given as written
// in the list; the caller resolves them against the list's own address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

struct VarianteHls {
    std::string uri;
    int largeur = 0, hauteur = 0;  // RESOLUTION, 0 when not given
    std::uint64_t debit = 0;       // BANDWIDTH
};

struct CleHls {
    std::string methode = "NONE";  // NONE, AES-128, SAMPLE-AES…
    std::string uri;
    std::optional<std::array<unsigned char, 16>> iv;
};

struct SegmentHls {
    std::string uri;
    std::uint64_t sequence = 0;  // its media sequence number
    CleHls cle;
    std::string carte;  // URI of the EXT-X-MAP in force, empty without one
    double duree = 0;   // EXTINF, in seconds
    // EXT-X-BYTERANGE: length and offset within the resource (an absent
    // offset follows the previous range of the same resource).
    struct Plage {
        std::uint64_t longueur = 0, debut = 0;
    };
    std::optional<Plage> plage;
    bool discontinuite = false;  // EXT-X-DISCONTINUITY before it
};

struct ListeHls {
    std::vector<VarianteHls> variantes;  // not empty: a multivariant list
    std::vector<SegmentHls> segments;
    bool finie = false;  // EXT-X-ENDLIST: a recording, not a live window
    double duree_cible = 0;  // EXT-X-TARGETDURATION, in seconds (0 when absent)
};

// Lines end at LF or CR; tags and addresses are stripped of white space; a
// list without "#EXTM3U" is read the same (the caller decides whether it is
// one). Never throws.
ListeHls lire_liste_hls(std::string_view texte);

// The value of attribute `nom` in an attribute list ("A=1,B=\"x,y\""),
// without its quotes; nullopt when absent.
std::optional<std::string_view> attribut_hls(std::string_view attributs, std::string_view nom);

// "1080p" for the tallest variant that gives a resolution; empty otherwise.
std::string meilleure_resolution(const ListeHls& liste);

}  // namespace kova
