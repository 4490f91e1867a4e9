// Address splitting, reassembly and resolution of relative references, and the
// relay path that every relayed address becomes.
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
std::string resoudre(std::string_view base, std::string_view reference);

// Resolution against one base, split once, for the many references of a list.
// `resoudre` above is a convenience over this. Not copyable: it keeps views
// into its own copy of the base.
class Resolveur {
  public:
    // Throws EchecAdresse when `base` cannot be split.
    explicit Resolveur(std::string_view base);
    Resolveur(const Resolveur&) = delete;
    Resolveur& operator=(const Resolveur&) = delete;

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

// Appends `octets` percent-encoded: ASCII letters, digits, "-", ".", "_" and
// "~" stay, every other byte becomes "%" and two upper-case hex digits.
void encoder_pourcent(std::string_view octets, std::string& sortie);

// The relay path of an address: "/p?u=" and the address percent-encoded as
// above, so that one decoding gives it back exactly. Never fails.
std::string via_relais(std::string_view url);

}  // namespace kova
