#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "base/journal.hpp"
#include "app/principal.hpp"

int main(int argc, char** argv) {
    int statut;
    try {
        statut = kova::principal(argc, argv);
    } catch (const std::exception& echec) {
        std::cerr << "Erreur inattendue :\n" << kova::journal::rapport(echec) << std::flush;
        statut = 1;
    }
    std::cout.flush();
    std::fflush(nullptr);
    // The serve loop and connection threads are never waited for: end now,
    // without running static destructors under their feet.
    std::quick_exit(statut);
}
