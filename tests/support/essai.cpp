#include "support/essai.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace kova::essai {

namespace fs = std::filesystem;

fs::path dossier_vide(const std::string& nom) {
    // The process's number in the name: the same test run at the same time
    // from another build tree must not empty this one's folder.
    const auto d = fs::path(::testing::TempDir()) / (nom + "." + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

}  // namespace kova::essai
