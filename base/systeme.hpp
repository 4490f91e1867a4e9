// What the program asks of the system it runs on; one file per system
// (systeme_linux.cpp, systeme_macos.cpp, systeme_windows.cpp, with the POSIX
// parts shared in environnement_posix.cpp) implements it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kova {

// The three families whose folder conventions differ.
enum class Systeme { windows, macos, autre };

namespace systeme {

// The system this build runs on.
Systeme courant() noexcept;

// The value of an environment variable as UTF-8; nullopt when it is unset.
std::optional<std::string> variable(const std::string& nom);

// The user's home folder (HOME, else the password database; USERPROFILE on
// Windows). Empty when none can be found.
std::filesystem::path maison();

// The running program's own file, as the system reports it (not yet
// canonical). Throws std::system_error when the system cannot say.
std::filesystem::path chemin_executable();

}  // namespace systeme

// A path from UTF-8 text, and the UTF-8 text of a path, on every system.
std::filesystem::path chemin_utf8(std::string_view texte);
std::string texte_utf8(const std::filesystem::path& chemin);

}  // namespace kova
