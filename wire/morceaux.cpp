/*
 * Decodes a chunked body as a state machine whose phase and count of outstanding payload bytes
 * survive from one call to the next. A chunk goes through size line, data and line ending, then
 * back to a size line; a size of zero leads to the trailer lines instead, and the empty line after
 * them ends the stream. The caller drops the consumed bytes after each call and offers the rest
 * again with new bytes behind it. The finished and malformed phases are final.
 */
#include "wire/morceaux.hpp"

#include <algorithm>

#include "text/pourcent.hpp"
#include "wire/reponse.hpp"

namespace kova::wire {

namespace {

constexpr bool blanc(char c) noexcept {
    return c == ' ' || c == '\t';
}

// "1a;ext=x" → 26; false when there is no hexadecimal number or it overflows.
bool lire_taille(std::string_view ligne, std::uint64_t& taille) noexcept {
    // The extension goes before the blanks are trimmed, so "1a ;ext=x" becomes "1a " and then
    // "1a".
    if (auto pv = ligne.find(';'); pv != std::string_view::npos) ligne = ligne.substr(0, pv);
    while (!ligne.empty() && blanc(ligne.front())) ligne.remove_prefix(1);
    while (!ligne.empty() && blanc(ligne.back())) ligne.remove_suffix(1);
    if (ligne.empty()) return false;
    std::uint64_t n = 0;
    for (char c : ligne) {
        const int d = valeur_hex(c);
        // Checked before the shift, so no high bits are lost: sixteen F digits pass, a seventeenth
        // is refused, and leading zeros cost nothing.
        if (d < 0 || n > (std::numeric_limits<std::uint64_t>::max() >> 4)) return false;
        // For "1a", n is 1, then 1 * 16 + 10 = 26.
        n = (n << 4) | std::uint64_t(d);
    }
    taille = n;
    return true;
}

}  // namespace

// Storing the phase makes the fault stick: later calls answer malformed at once, consume nothing
// and keep this description.
DecodeurMorceaux::Pas DecodeurMorceaux::echec(std::string erreur, std::size_t consommes) {
    phase_ = Phase::malforme;
    erreur_ = std::move(erreur);
    return {Etat::malforme, consommes};
}

DecodeurMorceaux::Pas DecodeurMorceaux::decoder(std::string_view entree, std::string& sortie,
                                                std::size_t max) {
    std::size_t pos = 0;
    std::size_t produits = 0;
    for (;;) {
        switch (phase_) {
            case Phase::malforme:
                return {Etat::malforme, pos};
            case Phase::fini:
                return {Etat::fini, pos};
            case Phase::taille:
            case Phase::remorque: {
                const auto lf = entree.find('\n', pos);
                if (lf == std::string_view::npos) {
                    // With 65536 bytes pending and no LF among them, the finished line would
                    // exceed the limit, so waiting is pointless.
                    if (entree.size() - pos >= LIGNE_MAX)
                        return echec("ligne de morceau de plus de 65536 octets", pos);
                    return {Etat::encore, pos};
                }
                if (lf + 1 - pos > LIGNE_MAX)
                    return echec("ligne de morceau de plus de 65536 octets", pos);
                auto ligne = entree.substr(pos, lf - pos);
                if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
                pos = lf + 1;
                if (phase_ == Phase::remorque) {
                    // Other trailer lines are consumed and dropped; only an empty one ends the
                    // body.
                    if (ligne.empty()) phase_ = Phase::fini;
                    break;
                }
                std::uint64_t taille = 0;
                if (!lire_taille(ligne, taille)) return echec("taille de morceau invalide", pos);
                if (taille == 0) {
                    phase_ = Phase::remorque;
                } else {
                    reste_ = taille;
                    phase_ = Phase::donnees;
                }
                break;
            }
            case Phase::donnees: {
                // Stop at the output bound, so that what follows (perhaps a
                // fault) belongs to the next call.
                if (produits == max) return {Etat::encore, pos};
                const std::size_t dispo = entree.size() - pos;
                // The result never exceeds the input left or the output room, so the casts to
                // size_t below lose nothing.
                const std::uint64_t n = std::min<std::uint64_t>(
                    {reste_, std::uint64_t(dispo), std::uint64_t(max - produits)});
                sortie.append(entree.substr(pos, std::size_t(n)));
                pos += std::size_t(n);
                produits += std::size_t(n);
                reste_ -= n;
                // Input or output room ran out inside the chunk: of a 10-byte chunk with 4 bytes
                // at hand, 4 are taken and 6 stay due.
                if (reste_ > 0) return {Etat::encore, pos};
                phase_ = Phase::fin_donnees;
                if (produits == max) return {Etat::encore, pos};
                break;
            }
            case Phase::fin_donnees: {
                if (pos >= entree.size()) return {Etat::encore, pos};
                if (entree[pos] == '\n') {
                    ++pos;
                } else if (entree[pos] == '\r') {
                    // A CR at the end of the input stays unconsumed, since the byte after it
                    // decides whether this is a line ending.
                    if (pos + 1 >= entree.size()) return {Etat::encore, pos};
                    if (entree[pos + 1] != '\n') return echec("morceau mal terminé", pos);
                    pos += 2;
                } else {
                    return echec("morceau plus long que sa taille annoncée", pos);
                }
                phase_ = Phase::taille;
                break;
            }
        }
    }
}

}  // namespace kova::wire
