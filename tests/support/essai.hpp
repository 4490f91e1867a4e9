// Helpers shared by the tests of every module.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kova::essai {

// An empty folder of its own under the test's temporary folder (emptied if
// a previous run left it).
std::filesystem::path dossier_vide(const std::string& nom);

// Calls `f(debut, fin)` for every cut of `octets` in two, from an empty
// `debut` to an empty `fin`: a reader must give the same result however its
// input arrives.
template <class F>
void a_chaque_coupure(std::string_view octets, F&& f) {
    for (std::size_t i = 0; i <= octets.size(); ++i) f(octets.substr(0, i), octets.substr(i));
}

}  // namespace kova::essai
