// The program's entry: the start-up order, then the command line, the single
// instance, the local service and the mode of running.
#pragma once

#include <string>

namespace kova {

// Exit status when the program cannot even load (data folder, log file, TLS
// configuration); nothing can be logged then, so the reason goes to stderr.
inline constexpr int STATUT_CHARGEMENT = 1;
// Exit status when the port is held by another program.
inline constexpr int STATUT_PORT_OCCUPE = 1;

// "http://127.0.0.1:<port>/", what the browser is opened on.
std::string adresse_locale(int port);

// The two lines (no final line break) telling that `port` is taken.
std::string message_port_occupe(int port);

// Sets up the data folder, the missing console streams, the log and the TLS
// configurations, then runs. Returns the exit status; in windowed mode
// without a window it serves and never returns.
int principal(int argc, char** argv);

}  // namespace kova
