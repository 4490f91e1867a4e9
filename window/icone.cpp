#include "window/icone.hpp"

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kova {

namespace {

constexpr int COTE = 48;       // pixels
constexpr double UNITES = 64;  // the SVG's view box
constexpr int ECHANTILLONS = 4;  // per axis and pixel, for smooth edges

struct Couleur {
    unsigned char r, g, b;
};
constexpr Couleur BLEU{0x0B, 0x3D, 0x91}, AMBRE{0xF0, 0xA8, 0x08};

// The rounded screen: x 4 to 60, y 10 to 50, corner radius 9.
bool ecran(double x, double y) {
    const double cx = std::clamp(x, 13.0, 51.0), cy = std::clamp(y, 19.0, 41.0);
    return x >= 4 && x <= 60 && y >= 10 && y <= 50 && std::hypot(x - cx, y - cy) <= 9;
}

// The play sign: (27,21), (27,39), (42,30).
bool lecture(double x, double y) {
    return x >= 27 && (y - 21) * 15 >= (x - 27) * 9 && (39 - y) * 15 >= (x - 27) * 9;
}

// The stand: from (22,56) to (42,56), 5 wide, round ends.
bool pied(double x, double y) {
    return std::hypot(x - std::clamp(x, 22.0, 42.0), y - 56) <= 2.5;
}

std::vector<unsigned char> dessiner() {
    std::vector<unsigned char> pixels(COTE * COTE * 4, 0);
    const double pas = UNITES / COTE / ECHANTILLONS;
    for (int py = 0; py < COTE; ++py)
        for (int px = 0; px < COTE; ++px) {
            int bleu = 0, ambre = 0;
            for (int i = 0; i < ECHANTILLONS; ++i)
                for (int j = 0; j < ECHANTILLONS; ++j) {
                    const double x = (px * ECHANTILLONS + i + 0.5) * pas;
                    const double y = (py * ECHANTILLONS + j + 0.5) * pas;
                    if (pied(x, y) || (ecran(x, y) && lecture(x, y)))
                        ++ambre;
                    else if (ecran(x, y))
                        ++bleu;
                }
            const int couverts = bleu + ambre;
            if (!couverts) continue;
            auto* p = &pixels[(py * COTE + px) * 4];
            const auto melange = [&](unsigned char Couleur::*c) {
                return static_cast<unsigned char>((BLEU.*c * bleu + AMBRE.*c * ambre) / couverts);
            };
            p[0] = melange(&Couleur::r);
            p[1] = melange(&Couleur::g);
            p[2] = melange(&Couleur::b);
            p[3] = static_cast<unsigned char>(255 * couverts / (ECHANTILLONS * ECHANTILLONS));
        }
    return pixels;
}

}  // namespace

void poser_icone_fenetres() {
    // FLTK copies the image; the pixels only need to live for this call.
    const auto pixels = dessiner();
    const Fl_RGB_Image image(pixels.data(), COTE, COTE, 4);
    Fl_Window::default_icon(&image);
}

}  // namespace kova
