/*
 * Implements the platform services with POSIX calls and the C++ ABI's demangler. The functions
 * share no state.
 */
#include <cxxabi.h>
#include <fcntl.h>

#include <cstdlib>
#include <memory>

#include "base/plateforme.hpp"

namespace kova::plateforme {

std::tm heure_locale(std::time_t t) {
    std::tm tm{};
    // Fills the caller's own structure, unlike localtime, whose result is shared between threads.
    localtime_r(&t, &tm);
    return tm;
}

std::FILE* ouvrir_en_ajout(const std::filesystem::path& chemin) {
    // "e": close-on-exec, so that programs we start (the browser) never
    // inherit the log.
    return std::fopen(chemin.c_str(), "abe");
}

bool reutiliser_adresse() noexcept {
    return true;
}

void fermer_a_l_execution(std::uintptr_t poignee) noexcept {
    const int fd = static_cast<int>(poignee);
    // The present flags are read first so that setting close-on-exec keeps the others.
    const int drapeaux = fcntl(fd, F_GETFD);
    if (drapeaux != -1) fcntl(fd, F_SETFD, drapeaux | FD_CLOEXEC);
}

std::string_view fin_de_ligne() noexcept {
    return "\n";
}

std::string nom_type(const std::type_info& type) {
    int etat = 0;
    // The demangled name is allocated with malloc, hence std::free as deleter.
    std::unique_ptr<char, decltype(&std::free)> nom(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &etat), &std::free);
    return (etat == 0 && nom) ? std::string(nom.get()) : std::string(type.name());
}

}  // namespace kova::plateforme
