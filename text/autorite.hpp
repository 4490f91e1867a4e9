// The network location of an address ("user@host:port"), or a Host field:
// the one reading of hosts, ports and brackets, for the address splitter,
// the upstream client and the local server's guard. Pure.
#pragma once

#include <string_view>

namespace kova {

struct Autorite {
    enum class Defaut {
        aucun,
        crochet,       // a "[" without its "]", or a bracket outside "[host]"
        apres_crochet  // something else than ":port" after "]"
    };

    Defaut defaut = Defaut::aucun;
    bool a_utilisateur = false;    // an "@" was written
    std::string_view utilisateur;  // before the last "@"
    bool crochets = false;         // the host was written in brackets
    std::string_view hote;         // without its brackets
    bool a_port = false;           // a ":" follows the host
    std::string_view port;         // after that ":", as written (may be empty)
};

// Splits without judging the host or the port: the user information runs up
// to the last "@"; a host that starts with "[" runs to the first "]", which
// only ":" and a port may follow; any other host runs to the first ":".
// Views into `reseau`. Never throws.
Autorite decouper_autorite(std::string_view reseau) noexcept;

}  // namespace kova
