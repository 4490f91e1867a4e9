// The process-wide log: one append-only UTF-8 file in the data folder.
//
// A record is "YYYY-MM-DD HH:MM:SS,mmm LEVEL message"; a line break inside the
// message continues the record on an untimestamped line, and an attached
// failure follows on its own lines. Records below INFO are dropped before
// they are formatted. Every record is flushed before the call returns.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/systeme.hpp"

namespace kova::journal {

enum class Niveau { debug, info, warning, error };

inline constexpr Niveau SEUIL = Niveau::info;

// Past this size the log is set aside (kova_iptv.log.1, the older ones
// shifted to .2 and .3, the oldest dropped) and a new one begins.
inline constexpr std::uint64_t TAILLE_MAX_JOURNAL = std::uint64_t(5) << 20;
inline constexpr int ANCIENS_JOURNAUX = 3;
// A value put into a record longer than this is cut (its length said).
inline constexpr std::size_t LONGUEUR_MAX_VALEUR = 1024;

// Opens `fichier` for appending (creating it). Throws std::runtime_error
// (French) when it cannot be opened. Until it is called, records go nowhere.
// `taille_max`: where it rotates (tests make it small).
void configurer(const std::filesystem::path& fichier,
                std::uint64_t taille_max = TAILLE_MAX_JOURNAL);

// "DEBUG", "INFO", "WARNING", "ERROR".
std::string_view nom_niveau(Niveau niveau) noexcept;

// Local time as "YYYY-MM-DD HH:MM:SS,mmm", milliseconds truncated.
std::string horodatage(std::chrono::system_clock::time_point instant);

// Puts the values into a printf-style model: "%s" and "%d" take the next
// value, "%%" gives "%". Values have already been turned into text; they
// come from anywhere (an address, a server's words), so that each is made
// safe first (valeur_sure): no value can begin a record of its own.
std::string remplir(std::string_view modele, const std::vector<std::string>& valeurs);

// A value as it may go into a record: control characters written as
// escapes ("\n", "\r", "\t", "\x1b"), and cut after LONGUEUR_MAX_VALEUR bytes
// (at a character's boundary) with "… (N octets)" after it.
std::string valeur_sure(std::string_view valeur);

// The lines that report a failure attached to a record: its type and text,
// then any nested failures it carries.
std::string rapport(const std::exception& echec);

// A failure report for the error stream (not the log): a line of 40 "-",
// `contexte`, the failure's report (nested causes stand in for the call trace
// that C++ does not give; "échec d'un type inconnu" without a failure), and a
// second line of 40 "-".
std::string rapport_encadre(std::string_view contexte, const std::exception* echec);

// Writes `texte` to the error stream (the log file when the program has no
// console) and flushes it; never throws.
void vers_erreurs(std::string_view texte) noexcept;

// The full text of a record, line ending(s) included.
std::string enregistrement(std::chrono::system_clock::time_point instant, Niveau niveau,
                           std::string_view message, const std::exception* echec = nullptr);

// Writes one record (already filled) under the log's lock.
void ecrire(Niveau niveau, std::string_view message, const std::exception* echec = nullptr);

namespace detail {
inline std::string en_texte(std::string_view s) {
    return std::string(s);
}
inline std::string en_texte(const char* s) {
    return s ? std::string(s) : std::string();
}
inline std::string en_texte(const std::string& s) {
    return s;
}
inline std::string en_texte(const std::filesystem::path& p) {
    return texte_utf8(p);
}
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) std::string en_texte(T v) {
    return std::to_string(v);
}

template <typename... Valeurs>
void consigner(Niveau niveau, const std::exception* echec, std::string_view modele,
               Valeurs&&... valeurs) {
    if (niveau < SEUIL) return;  // dropped before any formatting
    ecrire(niveau, remplir(modele, {en_texte(std::forward<Valeurs>(valeurs))...}), echec);
}
}  // namespace detail

template <typename... V>
void debug(std::string_view modele, V&&... v) {
    detail::consigner(Niveau::debug, nullptr, modele, std::forward<V>(v)...);
}
template <typename... V>
void info(std::string_view modele, V&&... v) {
    detail::consigner(Niveau::info, nullptr, modele, std::forward<V>(v)...);
}
template <typename... V>
void warning(std::string_view modele, V&&... v) {
    detail::consigner(Niveau::warning, nullptr, modele, std::forward<V>(v)...);
}
template <typename... V>
void error(std::string_view modele, V&&... v) {
    detail::consigner(Niveau::error, nullptr, modele, std::forward<V>(v)...);
}
// An ERROR record with the failure being handled attached.
template <typename... V>
void error_echec(const std::exception& echec, std::string_view modele, V&&... v) {
    detail::consigner(Niveau::error, &echec, modele, std::forward<V>(v)...);
}

}  // namespace kova::journal
