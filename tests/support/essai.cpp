#include "support/essai.hpp"

#include <gtest/gtest.h>

namespace kova::essai {

namespace fs = std::filesystem;

fs::path dossier_vide(const std::string& nom) {
    const auto d = fs::path(::testing::TempDir()) / nom;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

}  // namespace kova::essai
