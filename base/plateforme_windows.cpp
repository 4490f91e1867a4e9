#include <windows.h>

#include "base/plateforme.hpp"

namespace kova::plateforme {

std::tm heure_locale(std::time_t t) {
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

std::FILE* ouvrir_en_ajout(const std::filesystem::path& chemin) {
    // "N": not inherited by the programs we start (the browser).
    return _wfopen(chemin.c_str(), L"abN");
}

bool reutiliser_adresse() noexcept {
    return false;
}

void fermer_a_l_execution(std::uintptr_t poignee) noexcept {
    SetHandleInformation(reinterpret_cast<HANDLE>(poignee), HANDLE_FLAG_INHERIT, 0);
}

std::string_view fin_de_ligne() noexcept {
    return "\r\n";
}

// MSVC already gives readable names ("class kova::Echec").
std::string nom_type(const std::type_info& type) {
    return type.name();
}

}  // namespace kova::plateforme
