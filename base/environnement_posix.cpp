/*
 * Reads environment variables and looks up the home folder through the C library.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/systeme.hpp"

namespace kova::systeme {

std::optional<std::string> variable(const std::string& nom) {
    const char* valeur = std::getenv(nom.c_str());
    if (!valeur) return std::nullopt;
    return std::string(valeur);
}

std::filesystem::path maison() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long taille = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
    std::vector<char> tampon(taille > 0 ? std::size_t(taille) : 16384);
    passwd entree{};
    passwd* resultat = nullptr;
    // A missing user entry still returns 0, with resultat left null.
    if (getpwuid_r(getuid(), &entree, tampon.data(), tampon.size(), &resultat) == 0 && resultat &&
        resultat->pw_dir)
        return resultat->pw_dir;
    return {};
}

}  // namespace kova::systeme
