#include "app/base/version.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "app/base/dossiers.hpp"

namespace kova {

namespace {

// Decodes the character starting at `i`; nullopt on an invalid sequence
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<char32_t> decoder(std::string_view s, std::size_t& i) {
    const auto o = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = o(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t n;
    char32_t v;
    char32_t minimum;
    if ((c & 0xE0) == 0xC0) {
        n = 1, v = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2, v = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3, v = c & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    for (std::size_t k = 1; k <= n; ++k) {
        if (i + k >= s.size() || (o(i + k) & 0xC0) != 0x80) return std::nullopt;
        v = (v << 6) | (o(i + k) & 0x3F);
    }
    if (v < minimum || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    i += n + 1;
    return v;
}

// White space as Unicode counts it (what "\s" matches in a Unicode regex).
bool blanc(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string version_de(std::string_view contenu) {
    // Characters decoded, each with the offset of its first byte, so that the
    // value can be cut from the original bytes.
    std::u32string t;
    std::vector<std::size_t> position;
    for (std::size_t i = 0; i < contenu.size();) {
        position.push_back(i);
        auto c = decoder(contenu, i);
        if (!c) return "?";
        t += *c;
    }
    position.push_back(contenu.size());
    const std::u32string_view nom = U"VERSION";
    // The leftmost place where the whole definition matches wins.
    for (auto debut = t.find(nom); debut != t.npos; debut = t.find(nom, debut + 1)) {
        std::size_t i = debut + nom.size();
        while (i < t.size() && blanc(t[i])) ++i;
        if (i >= t.size() || t[i] != U'=') continue;
        ++i;
        while (i < t.size() && blanc(t[i])) ++i;
        if (i >= t.size() || t[i] != U'\'') continue;
        const auto fin = t.find(U'\'', i + 1);
        if (fin == t.npos || fin == i + 1) continue;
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
