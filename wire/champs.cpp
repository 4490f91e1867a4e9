/*
 * Finds a header's value by linear scan; the returned view points into the caller's list.
 */
#include "wire/champs.hpp"

namespace kova::wire {

std::optional<std::string_view> chercher(const Champs& champs, std::string_view nom) noexcept {
    for (const auto& c : champs)
        if (egal_sans_casse(c.nom, nom)) return std::string_view(c.valeur);
    return std::nullopt;
}

}  // namespace kova::wire
