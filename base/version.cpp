/*
 * Extracts the version text from version.js by searching for VERSION, an equals sign and a
 * single-quoted value, with blanks allowed between them. version() finds the folder, the overload
 * taking a folder reads the bytes, and version_de searches them; a failure at these steps gives
 * "?".
 */
#include "base/version.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "base/dossiers.hpp"
#include "text/blancs.hpp"
#include "text/utf8.hpp"

namespace kova {

std::string version_de(std::string_view contenu) {
    // Characters decoded, each with the offset of its first byte, so that the
    // value can be cut from the original bytes.
    std::u32string t;
    std::vector<std::size_t> position;
    for (std::size_t i = 0; i < contenu.size();) {
        position.push_back(i);
        auto c = lire_utf8(contenu, i);
        if (!c) return "?";
        t += *c;
    }
    // One extra entry, the end of the text, so that position is one longer than t.
    position.push_back(contenu.size());
    const std::u32string_view nom = U"VERSION";
    // The leftmost place where the whole definition matches wins.
    for (auto debut = t.find(nom); debut != t.npos; debut = t.find(nom, debut + 1)) {
        std::size_t i = debut + nom.size();
        while (i < t.size() && est_blanc(t[i])) ++i;
        if (i >= t.size() || t[i] != U'=') continue;
        ++i;
        while (i < t.size() && est_blanc(t[i])) ++i;
        if (i >= t.size() || t[i] != U'\'') continue;
        const auto fin = t.find(U'\'', i + 1);
        // An unclosed or empty value is no match, and the search goes on from the next VERSION.
        if (fin == t.npos || fin == i + 1) continue;
        // i is at the opening quote: in "VERSION = '1.2'" i is 10 and fin 14, which cuts the 3
        // bytes from offset 11.
        return std::string(contenu.substr(position[i + 1], position[fin] - position[i + 1]));
    }
    return "?";
}

std::string version(const std::filesystem::path& dossier) {
    try {
        std::ifstream fichier(dossier / "version.js", std::ios::binary);
        if (!fichier) return "?";
        std::string contenu((std::istreambuf_iterator<char>(fichier)),
                            std::istreambuf_iterator<char>());
        if (fichier.bad()) return "?";
        return version_de(contenu);
    } catch (const std::exception&) {
        return "?";
    }
}

std::string version() {
    try {
        return version(dossier_www());
    } catch (const std::exception&) {
        return "?";
    }
}

}  // namespace kova
