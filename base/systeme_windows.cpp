/*
 * Answers questions about the environment and the program's location through wide-character calls,
 * so that names and paths do not pass through the ANSI code page. Text becomes UTF-8 only where a
 * string is returned.
 */
#include <windows.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/systeme.hpp"

namespace kova::systeme {

Systeme courant() noexcept {
    return Systeme::windows;
}

std::optional<std::string> variable(const std::string& nom) {
    const std::wstring nom_large = chemin_utf8(nom).wstring();
    const wchar_t* valeur = _wgetenv(nom_large.c_str());
    if (!valeur) return std::nullopt;
    return texte_utf8(valeur);
}

std::filesystem::path maison() {
    if (const wchar_t* profil = _wgetenv(L"USERPROFILE"); profil && *profil) return profil;
    const wchar_t* lecteur = _wgetenv(L"HOMEDRIVE");
    const wchar_t* chemin = _wgetenv(L"HOMEPATH");
    // A HOMEPATH that starts with a backslash keeps the drive: "C:" and "\Users\x" give
    // "C:\Users\x".
    if (lecteur && chemin) return std::filesystem::path(lecteur) / chemin;
    return {};
}

std::filesystem::path chemin_executable() {
    std::vector<wchar_t> tampon(MAX_PATH);
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, tampon.data(), DWORD(tampon.size()));
        if (n == 0)
            throw std::system_error(int(GetLastError()), std::system_category(),
                                    "chemin du programme");
        // A path that does not fit fills the whole buffer, so only a smaller n proves it complete.
        if (n < tampon.size()) return std::filesystem::path(std::wstring(tampon.data(), n));
        tampon.resize(tampon.size() * 2);  // truncated: try a larger buffer
    }
}

}  // namespace kova::systeme
