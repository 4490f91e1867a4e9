/*
 * Reads an answer's status line and fields from a buffer, then works out from them how the body is
 * delimited. The head reader keeps nothing between calls: while the empty line has not come, it
 * returns an incomplete result and must be given the same bytes again with more behind them. Lines
 * are cut one at a time, the first parsed as the status line and the rest gathered as fields. The
 * framing step expects a complete head and looks only at its status and fields.
 */
#include "wire/reponse.hpp"

#include <limits>

namespace kova::wire {

namespace {

constexpr bool blanc(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The result is a view into the same bytes, valid only as long as they are.
std::string_view rogner(std::string_view s) noexcept {
    while (!s.empty() && blanc(s.front())) s.remove_prefix(1);
    while (!s.empty() && blanc(s.back())) s.remove_suffix(1);
    return s;
}

// The next line of `octets` from `debut`, without its line ending; `fin`
// is where the following line starts. False when no LF has come yet.
bool ligne_suivante(std::string_view octets, std::size_t debut, std::string_view& ligne,
                    std::size_t& fin) noexcept {
    const auto lf = octets.find('\n', debut);
    // `ligne` and `fin` are left untouched here, so callers must not use them after false.
    if (lf == std::string_view::npos) return false;
    fin = lf + 1;
    ligne = octets.substr(debut, lf - debut);
    // Just one CR is dropped, which accepts both CR LF and a bare LF.
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    return true;
}

LectureReponse malforme(std::string erreur) {
    LectureReponse r;
    r.etat = LectureReponse::Etat::malforme;
    r.erreur = std::move(erreur);
    return r;
}

// Splits "VERSION CODE [REASON]"; empty string on success, else the fault.
std::string lire_ligne_statut(std::string_view ligne, TeteReponse& tete) {
    // Exactly "HTTP/" first: a blank before it is no HTTP answer.
    if (!ligne.starts_with("HTTP/")) return "ligne d'état qui ne commence pas par « HTTP/ »";
    // Trims the end of the line, so that the reason phrase carries no trailing blanks.
    ligne = rogner(ligne);
    // Takes one word and the blanks after it, so two calls leave the reason phrase whole:
    // "HTTP/1.1 404 Not Found" gives "HTTP/1.1", "404", and "Not Found" remains.
    auto mot = [&ligne]() {
        std::size_t i = 0;
        while (i < ligne.size() && !blanc(ligne[i])) ++i;
        auto m = ligne.substr(0, i);
        ligne.remove_prefix(i);
        while (!ligne.empty() && blanc(ligne.front())) ligne.remove_prefix(1);
        return m;
    };
    const auto version = mot();
    const auto code = mot();
    if (version.substr(0, 5) != "HTTP/") return "ligne d'état qui ne commence pas par « HTTP/ »";
    // The length test comes first and guards the indexing; "099" and "1000" are both refused.
    if (code.size() != 3 || code[0] < '1' || code[0] > '9' || code[1] < '0' || code[1] > '9' ||
        code[2] < '0' || code[2] > '9')
        return "code d'état qui n'est pas un nombre de 100 à 999";
    if (version != "HTTP/0.9" && version.substr(0, 7) != "HTTP/1.")
        return "version de protocole non prise en charge";
    tete.version = std::string(version);
    tete.statut = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    tete.raison = std::string(ligne);
    return {};
}

}  // namespace

LectureReponse lire_tete_reponse(std::string_view octets) {
    LectureReponse r;
    std::size_t pos = 0;
    std::string_view ligne;
    std::size_t fin = 0;
    const auto trop_longue = "ligne d'en-tête de plus de 65536 octets";

    if (!ligne_suivante(octets, pos, ligne, fin)) {
        // No LF in 65536 bytes means the line, once ended, would be over the limit.
        if (octets.size() >= LIGNE_MAX) return malforme(trop_longue);
        return r;
    }
    if (fin - pos > LIGNE_MAX) return malforme(trop_longue);
    if (auto faute = lire_ligne_statut(ligne, r.tete); !faute.empty()) return malforme(faute);
    pos = fin;

    std::size_t lignes = 0;
    for (;;) {
        if (!ligne_suivante(octets, pos, ligne, fin)) {
            if (octets.size() - pos >= LIGNE_MAX) return malforme(trop_longue);
            // Drops the fields read so far, so an incomplete result never shows half a head.
            r.tete = TeteReponse{};
            return r;
        }
        if (fin - pos > LIGNE_MAX) return malforme(trop_longue);
        pos = fin;
        if (ligne.empty()) break;
        // Counted before the line is looked at, so continuation lines and lines without a colon
        // use up the limit too; the 99th passes and the 100th is refused.
        if (++lignes > CHAMPS_MAX) return malforme("plus de 99 lignes d'en-tête");
        if (blanc(ligne.front())) {
            // Obsolete line folding: the line continues the previous value.
            if (!r.tete.champs.empty()) {
                auto suite = rogner(ligne);
                auto& valeur = r.tete.champs.back().valeur;
                // Pieces are joined by a single space: "a" followed by the line "   b" gives "a
                // b". A blank continuation adds nothing.
                if (!suite.empty()) {
                    if (!valeur.empty()) valeur += ' ';
                    valeur += suite;
                }
            }
            continue;
        }
        // Splits at the first colon, so "Host: a:80" keeps "a:80" as its value.
        const auto deux_points = ligne.find(':');
        if (deux_points == std::string_view::npos) continue;  // not a field: ignored
        auto nom = rogner(ligne.substr(0, deux_points));
        if (nom.empty()) continue;
        r.tete.champs.push_back(
            Champ{std::string(nom), std::string(rogner(ligne.substr(deux_points + 1)))});
    }
    r.etat = LectureReponse::Etat::complet;
    // The empty line is included, so the body starts at this offset.
    r.consommes = pos;
    return r;
}

Cadrage cadrage(const TeteReponse& tete) {
    Cadrage c;
    // Decided by status before any field is read: a 304 that carries a Content-Length still has no
    // body.
    if (tete.statut == 204 || tete.statut == 304 || (tete.statut >= 100 && tete.statut < 200))
        return c;
    // Tested before Content-Length, so chunked framing wins when an answer has both.
    if (auto te = chercher(tete.champs, "Transfer-Encoding");
        te && egal_sans_casse(rogner(*te), "chunked")) {
        c.genre = Cadrage::Genre::morceaux;
        return c;
    }
    if (auto cl = chercher(tete.champs, "Content-Length")) {
        auto texte = rogner(*cl);
        std::uint64_t n = 0;
        bool valide = !texte.empty();
        for (char ch : texte) {
            // Checked before multiplying: any n that passes leaves room for n * 10 + 9 in 64 bits,
            // so the sum below cannot wrap.
            if (ch < '0' || ch > '9' || n > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) {
                valide = false;
                break;
            }
            n = n * 10 + std::uint64_t(ch - '0');
        }
        if (valide) {
            c.genre = Cadrage::Genre::longueur;
            c.longueur = n;
            return c;
        }
    }
    // Reached with no usable length, which includes an empty, non-numeric or overflowing
    // Content-Length.
    c.genre = Cadrage::Genre::jusqu_a_fermeture;
    return c;
}

}  // namespace kova::wire
