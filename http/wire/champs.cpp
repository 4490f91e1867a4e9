#include "http/wire/champs.hpp"

namespace kova::wire {

namespace {
constexpr char minuscule(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}
}  // namespace

bool egal_sans_casse(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscule(a[i]) != minuscule(b[i])) return false;
    return true;
}

std::optional<std::string_view> chercher(const Champs& champs, std::string_view nom) noexcept {
    for (const auto& c : champs)
        if (egal_sans_casse(c.nom, nom)) return std::string_view(c.valeur);
    return std::nullopt;
}

}  // namespace kova::wire
