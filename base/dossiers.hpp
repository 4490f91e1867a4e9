// Where the program keeps its own data and where it finds the files that
// ship with it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "base/erreurs.hpp"

#include "base/systeme.hpp"

namespace kova {

// Looks up an environment variable; nullopt when it is unset.
using Environnement = std::function<std::optional<std::string>(const std::string&)>;

// The per-user folder the data folder goes in: APPDATA (else the home
// folder) on Windows, ~/Library/Application Support on macOS, an absolute
// XDG_DATA_HOME (else ~/.local/share) elsewhere. Pure: nothing is created.
std::filesystem::path base_donnees(Systeme systeme, const Environnement& environnement,
                                   const std::filesystem::path& maison);

// base_donnees / NOM, created with its parents. Throws EchecSysteme when it
// cannot be created or something that is not a folder stands at its path.
std::filesystem::path dossier_donnees(Systeme systeme, const Environnement& environnement,
                                      const std::filesystem::path& maison);

// The same for this process's system, environment and home folder.
std::filesystem::path dossier_donnees();

// The log file, data folder / "kova_iptv.log". Worked out (and the data
// folder created) on the first call, then fixed for the run; a call that
// throws leaves it unset.
const std::filesystem::path& JOURNAL();

// The folder holding the executable `programme`, symbolic links resolved,
// joined with "www". Does not check that it exists.
std::filesystem::path dossier_www(const std::filesystem::path& programme);

// The resource folder beside the running program.
std::filesystem::path dossier_www();

}  // namespace kova
