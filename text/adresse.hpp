// Addresses: splitting, reassembly, IP literals, and the two ways of
// resolving a reference: the rules of media lists (as browsers and players
// read them) and plain RFC 3986 (for redirects).
//
// Everything here is pure: text in, text out, no I/O and no shared state.
// Addresses are UTF-8 text; all the delimiters are ASCII, so the work is done
// on bytes without ever cutting a multi-byte character.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

namespace detail {
// The parts of an address as views into one cleaned text (see `decouper`).
struct VueAdresse {
    bool a_schema = false, a_reseau = false, a_requete = false, a_fragment = false;
    std::string_view schema, reseau, chemin, requete, fragment;
};

// The path of an address split as `decouper` does, without its bracket checks
// (they never change the path). May point into `tampon`. Never throws.
std::string_view chemin_adresse(std::string_view adresse, std::string& tampon);
}  // namespace detail

// An address that cannot be split (unbalanced brackets, or a bracketed host
// that is no IPv6 or IPvFuture literal). The message is French and names the
// address.
class EchecAdresse : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The five parts of an address. A part that is absent is told apart from an
// empty one, so that reassembling gives back every character: "a?" keeps its
// "?", "//" keeps an empty network location.
struct Adresse {
    std::optional<std::string> schema;    // lower case, without ":"
    std::optional<std::string> reseau;    // user information, host, port; without "//"
    std::string chemin;                   // may be empty
    std::optional<std::string> requete;   // without "?"
    std::optional<std::string> fragment;  // without "#"

    bool operator==(const Adresse&) const = default;
};

// Splits an address. Leading characters U+0000 to U+0020 are dropped and every
// TAB, CR and LF is removed first. The scheme is recognised only when it starts
// with an ASCII letter and holds letters, digits, "+", "-" and "."; the network
// location follows a leading "//" up to the first "/", "?" or "#"; the fragment
// follows the first "#", the query the first "?" before it.
// Throws EchecAdresse when the network location holds an unbalanced "[" or "]",
// or when the bracketed host is neither an IPv6 address (zone allowed) nor an
// IPvFuture literal (an IPv4 address in brackets is refused too).
Adresse decouper(std::string_view adresse);

// Writes the parts back: "schema:", "//reseau", chemin, "?requete", "#fragment",
// each only when present. A non-empty path that does not begin with "/" gets one
// when a network location precedes it.
std::string reassembler(const Adresse& adresse);

// Resolves `reference` against `base` (RFC 3986 section 5.2, with the
// departures that keep what servers actually write working):
// - a reference whose scheme differs from the base's comes back exactly as
//   given, untouched;
// - a reference with a network location keeps its dot segments;
// - a relative path joined to the base's directory loses its inner empty
//   segments ("a//b" becomes "a/b") before dot segments are removed;
// - ".." never climbs above the root;
// - a reference made of only a query and/or a fragment keeps the base's path
//   (and its query when it has none); the base's fragment is never carried over.
// Nothing else changes: no percent-escape is decoded or added, only the scheme
// is lowered, hosts and ports are left as written.
// Throws EchecAdresse when either address cannot be split.
std::string resoudre_liste(std::string_view base, std::string_view reference);

// Resolution against one base, split once, for the many references of a list.
// `resoudre_liste` above is a convenience over this. Not copyable: it keeps views
// into its own copy of the base.
class ResolveurListe {
  public:
    // Throws EchecAdresse when `base` cannot be split.
    explicit ResolveurListe(std::string_view base);
    ResolveurListe(const ResolveurListe&) = delete;
    ResolveurListe& operator=(const ResolveurListe&) = delete;

    // Replaces the contents of `sortie` with the resolved address; `sortie`'s
    // capacity is reused, so resolving many references allocates little.
    // Throws EchecAdresse when `reference` cannot be split.
    void resoudre(std::string_view reference, std::string& sortie);

    // The absolute directory that relative paths land in ("https://h/a/b/"
    // for the base "https://h/a/b/c?q"); most resolved addresses of a list
    // begin with it, which lets callers cache whatever they derive from it.
    std::string_view dossier() const { return dossier_; }

  private:
    void ecrire_tete(std::string& sortie) const;
    void ecrire_chemin_normalise(std::string_view chemin, bool depuis_base, std::string& sortie);

    std::string base_;    // cleaned copy of the base; views below point into it
    std::string schema_;  // the base's scheme, lower case
    detail::VueAdresse b_;
    std::string prefixe_;          // the base's directory, normalised, ending with "/"
    std::string dossier_;          // the same with the base's scheme and network location
    bool prefixe_racine_ = false;  // the joined path starts at the root
    bool dossier_vide_ = false;    // the base's path holds no "/" at all
    std::vector<std::string_view> pile_base_;  // segments of that directory
    std::vector<std::string_view> pile_;       // scratch, reused across references
    std::string nettoyee_;                     // scratch for references holding TAB/CR/LF
};

// Plain RFC 3986 resolution (section 5.2, dot segments removed as 5.2.4
// says, nothing else normalised), as a redirect's Location is read. Never
// fails: what cannot be split is taken as a relative path.
std::string resoudre_rfc3986(std::string_view base, std::string_view reference);

// The scheme of an address (RFC 3986 syntax: a letter, then letters, digits,
// "+", "-", "."), lower case; empty when there is none.
std::string schema_de(std::string_view adresse);

// The parts of an address as views into it, split as `decouper` does but
// without cleaning nor checks: the scheme (as written) is recognised only
// before any "/", "?" or "#", the network location follows "//".
detail::VueAdresse decouper_brut(std::string_view adresse) noexcept;

// A request target split as address syntax does it, without decoding.
struct PartiesCible {
    std::string_view debut;    // "scheme://host:port" of an absolute-form target, else empty
    std::string_view chemin;   // up to the first "?" or "#"
    std::string_view suite;    // from that "?" or "#" on
    std::string_view requete;  // after "?", before "#"; empty when "#" comes first
};
PartiesCible decouper_cible(std::string_view cible) noexcept;

// The components of a decoded path, normalised lexically from the root:
// empty and "." components go, ".." removes the one before it and is dropped
// at the root. The views point into `chemin`.
std::vector<std::string_view> composants_normalises(std::string_view chemin);

// IP literals. IPv4: a dotted quad of four decimal numbers up to 255, without
// leading zeros (a leading zero reads as octal to some resolvers).
bool est_ipv4(std::string_view texte) noexcept;
// IPv6 text form (RFC 4291), optionally followed by "%" and a non-empty zone.
bool est_ipv6(std::string_view texte) noexcept;
// RFC 3986 IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" ).
bool est_ipvfutur(std::string_view texte) noexcept;

}  // namespace kova
