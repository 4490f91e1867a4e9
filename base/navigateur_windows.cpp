// windows.h must come first: shellapi.h relies on its types.
#include <windows.h>

#include <shellapi.h>

#include <filesystem>

#include "base/navigateur.hpp"
#include "base/systeme.hpp"

namespace kova {

bool ouvrir_navigateur(const std::string& adresse) noexcept {
    try {
        const std::wstring large = chemin_utf8(adresse).wstring();
        const auto resultat =
            ShellExecuteW(nullptr, L"open", large.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        // ShellExecuteW reports success with a value above 32.
        return reinterpret_cast<INT_PTR>(resultat) > 32;
    } catch (...) {
        return false;
    }
}

}  // namespace kova
