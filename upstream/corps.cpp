/*
 * Counts body bytes as they arrive, against the reader's limit and any announced length; reading
 * everything goes through the piecewise read, so both fail alike.
 */
#include "upstream/corps.hpp"

#include <algorithm>

namespace kova {

CorpsTropVolumineux::CorpsTropVolumineux(std::uint64_t plafond)
    : std::runtime_error("corps trop volumineux"), plafond_(plafond) {}

CorpsInterrompu::CorpsInterrompu(std::uint64_t recus, std::uint64_t annoncee)
    : std::runtime_error("corps interrompu (" + std::to_string(recus) + " octets sur " +
                         std::to_string(annoncee) + ")"),
      recus_(recus),
      annoncee_(annoncee) {}

// Bytes read earlier count towards both the limit and the announced length.
LecteurCorps::LecteurCorps(ReponseAmont& reponse, std::uint64_t plafond, std::uint64_t deja_lus)
    : reponse_(reponse), plafond_(plafond), annoncee_(reponse.longueur()), recus_(deja_lus) {
    if ((annoncee_ && *annoncee_ > plafond_) || recus_ > plafond_)
        throw CorpsTropVolumineux(plafond_);
}

std::size_t LecteurCorps::lire(char* dest, std::size_t n) {
    // One byte past the limit is enough to know it is passed.
    const auto permis = plafond_ - std::min(recus_, plafond_) + 1;
    // With a limit of 10 and 8 received, at most 3 are asked for; all 3 make 11 and throw.
    const auto k = reponse_.lire(dest, std::size_t(std::min<std::uint64_t>(n, permis)));
    recus_ += k;
    if (recus_ > plafond_) throw CorpsTropVolumineux(plafond_);
    // Without n > 0, a request for no bytes would pass for a cut-short body.
    if (k == 0 && n > 0 && annoncee_ && recus_ < *annoncee_)
        throw CorpsInterrompu(recus_, *annoncee_);
    return k;
}

std::string LecteurCorps::lire_tout() {
    constexpr std::size_t PAS = std::size_t(1) << 20;
    std::string tout;
    if (annoncee_ && *annoncee_ > recus_) tout.reserve(std::size_t(*annoncee_ - recus_));
    for (;;) {
        const auto deja = tout.size();
        // Cut back below to the bytes that came, so the final pass leaves no padding.
        tout.resize(deja + PAS);
        const auto k = lire(tout.data() + deja, PAS);
        tout.resize(deja + k);
        if (k == 0) return tout;
    }
}

}  // namespace kova
