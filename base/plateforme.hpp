// Small services that each system provides its own way; one file per system
// (plateforme_posix.cpp, plateforme_windows.cpp) implements them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <typeinfo>

namespace kova::plateforme {

// Broken-down local time of `t`.
std::tm heure_locale(std::time_t t);

// The system's line ending for text files: "\n", or "\r\n" on Windows.
std::string_view fin_de_ligne() noexcept;

// Opens a file for appending bytes, creating it; nullptr (errno set) on failure.
std::FILE* ouvrir_en_ajout(const std::filesystem::path& chemin);

// Whether listening and trial sockets set SO_REUSEADDR before binding: yes
// everywhere but on Windows, where it would let another program take a port
// we hold.
bool reutiliser_adresse() noexcept;

// Keeps a socket (its native handle: a descriptor, or a SOCKET on Windows)
// from being inherited by the programs we start: a browser holding our
// listening socket would keep the port after we quit.
void fermer_a_l_execution(std::uintptr_t poignee) noexcept;

// Readable name of a type, for failure reports.
std::string nom_type(const std::type_info& type);

}  // namespace kova::plateforme
