/*
 * Reads a request head step by step and checks it strictly, answering each fault with an HTTP
 * status and a French message. The reader remembers where the current line starts, how far it has
 * searched for a LF, and the fields gathered so far. Each call must therefore pass all the bytes
 * from the start of the head, not just the new ones. The first line is parsed as the request line,
 * the following ones as fields, and the empty line hands the finished request over.
 */
#include "wire/requete.hpp"

#include <algorithm>

namespace kova::wire {

namespace {

// RFC 9110 token characters: method and header names.
bool est_tchar(unsigned char c) noexcept {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            // Blanks, control characters, the colon and bytes from 0x80 up all end here.
            return false;
    }
}

// Tab counts as a control character: the target check refuses it, while the field value check
// exempts it.
bool est_controle(unsigned char c) noexcept {
    return c < 0x20 || c == 0x7f;
}

bool tout_tchar(std::string_view s) noexcept {
    // Without this test an empty name would pass the loop, and a line such as ": x" would become a
    // field.
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!est_tchar(c)) return false;
    return true;
}

// 1 to 9 decimal digits.
std::optional<int> entier_court(std::string_view s) noexcept {
    // Nine digits reach 999999999 at most, which fits a 32-bit int, so the loop needs no overflow
    // check.
    if (s.empty() || s.size() > 9) return std::nullopt;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::optional<std::uint64_t> longueur(std::string_view s) noexcept {
    // Nineteen digits stay below 10^19, under the 64-bit limit of about 1.8 * 10^19, so the sum
    // cannot wrap. Leading zeros count towards the nineteen.
    if (s.empty() || s.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
    }
    return n;
}

std::string_view sans_blancs(std::string_view s) noexcept {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Sets only the state, code and message; the result's other members keep their defaults.
LectureRequete refus(int code, std::string message) {
    LectureRequete l;
    l.etat = Etat::malformee;
    l.code = code;
    l.message = std::move(message);
    return l;
}

// Parses "METHOD SP target SP HTTP/x.y" into `r`; nothing when it is fine,
// otherwise the refusal.
std::optional<LectureRequete> lire_ligne_requete(std::string_view ligne, Requete& r) {
    const auto e1 = ligne.find(' ');
    // When there is no first space the second search is skipped, because npos + 1 wraps to 0 and
    // would search the line from its start.
    const auto e2 = e1 == std::string_view::npos ? e1 : ligne.find(' ', e1 + 1);
    // Exactly two spaces are allowed: "GET  / HTTP/1.1", with a doubled one, is refused.
    if (e2 == std::string_view::npos || ligne.find(' ', e2 + 1) != std::string_view::npos)
        return refus(400, "Ligne de requête mal formée");
    const auto methode = ligne.substr(0, e1);
    const auto cible = ligne.substr(e1 + 1, e2 - e1 - 1);
    const auto version = ligne.substr(e2 + 1);
    if (!tout_tchar(methode)) return refus(400, "Méthode mal formée");
    if (cible.empty()) return refus(400, "Cible de requête vide");
    for (unsigned char c : cible)
        if (est_controle(c)) return refus(400, "Caractère de contrôle dans la cible de requête");
    if (version.substr(0, 5) != "HTTP/") return refus(400, "Version HTTP mal formée");
    // In "HTTP/1.1" the dot is at index 6, giving "1" on each side. With "HTTP/1.1.1" the minor
    // part would be "1.1", which is refused as not all digits.
    const auto point = version.find('.', 5);
    if (point == std::string_view::npos) return refus(400, "Version HTTP mal formée");
    const auto majeure = entier_court(version.substr(5, point - 5));
    const auto mineure = entier_court(version.substr(point + 1));
    if (!majeure || !mineure) return refus(400, "Version HTTP mal formée");
    // A well-formed version that is too new gets 505 rather than 400; majors 0 and 1 pass.
    if (*majeure >= 2)
        return refus(505, "Version HTTP non prise en charge : " + std::string(version));
    // `r` is filled only after every check has passed, so a refused line leaves it unchanged.
    r.methode = methode;
    r.cible = cible;
    r.majeure = *majeure;
    r.mineure = *mineure;
    return std::nullopt;
}

}  // namespace

LectureRequete LecteurRequete::lire(std::string_view octets) {
    // Refers to the member, so fields read in one call are still there in the next.
    Requete& r = requete_;
    while (true) {
        // Resumes after the bytes already searched, so a line that trickles in is not scanned
        // again from its start. The max matters once a line is done, when its end may lie beyond
        // the last search mark.
        const auto lf = octets.find('\n', std::max(debut_ligne_, cherche_));
        if (lf == std::string_view::npos) {
            // The line test that follows allows one byte over the limit, because the last byte may
            // be a CR that does not count: with a limit of 100, 101 pending bytes can still be a
            // valid line.
            cherche_ = octets.size();
            // An unfinished line already past the limit will never fit.
            if (octets.size() - debut_ligne_ > limites_.ligne + 1)
                return premiere_ ? refus(414, "Ligne de requête trop longue")
                                 : refus(431, "Ligne d'en-tête trop longue");
            if (!premiere_ && octets.size() > limites_.entete)
                return refus(431, "En-tête de requête trop volumineux");
            return LectureRequete{};
        }
        auto ligne = octets.substr(debut_ligne_, lf - debut_ligne_);
        if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
        // Also the number of bytes used so far, request line included, which is what the total
        // size limit and the consumed count rely on.
        debut_ligne_ = lf + 1;
        if (ligne.size() > limites_.ligne)
            return premiere_ ? refus(414, "Ligne de requête trop longue")
                             : refus(431, "Ligne d'en-tête trop longue");
        if (!premiere_ && debut_ligne_ > limites_.entete)
            return refus(431, "En-tête de requête trop volumineux");
        if (premiere_) {
            premiere_ = false;
            // A line of nothing but blanks asks for nothing either.
            if (sans_blancs(ligne).empty()) {
                // A blank first line is consumed and reported as a state of its own, not as a
                // fault.
                LectureRequete vide;
                vide.etat = Etat::vide;
                vide.consommes = debut_ligne_;
                return vide;
            }
            if (auto echec = lire_ligne_requete(ligne, r)) return std::move(*echec);
            continue;
        }
        if (ligne.empty()) break;  // end of the head
        // Tested before adding, so exactly `limites_.champs` fields are accepted.
        if (r.champs.size() >= limites_.champs) return refus(431, "Trop de champs d'en-tête");
        const auto deux_points = ligne.find(':');
        if (deux_points == std::string_view::npos) return refus(400, "Champ d'en-tête sans « : »");
        const auto nom = ligne.substr(0, deux_points);
        // Also refuses folded lines and a blank before the colon, both of
        // which are classic ways to smuggle a field past a proxy.
        if (!tout_tchar(nom)) return refus(400, "Nom de champ d'en-tête mal formé");
        const auto valeur = sans_blancs(ligne.substr(deux_points + 1));
        // Only one CR before the LF was removed, so a stray CR elsewhere in the value is refused
        // here, as is a NUL.
        for (unsigned char c : valeur)
            if (c != '\t' && est_controle(c))
                return refus(400, "Caractère de contrôle dans un champ d'en-tête");
        // With this field refused, Content-Length alone decides the body's size.
        if (egal_sans_casse(nom, "Transfer-Encoding"))
            return refus(400, "Transfer-Encoding n'est pas accepté dans une requête");
        if (egal_sans_casse(nom, "Content-Length")) {
            const auto n = longueur(valeur);
            if (!n) return refus(400, "Content-Length invalide");
            // Repeats are compared as numbers: "5" with "05" is accepted, "5" with "6" is refused.
            if (longueur_annoncee_ && *longueur_annoncee_ != *n)
                return refus(400, "Content-Length contradictoires");
            longueur_annoncee_ = n;
        }
        r.champs.push_back(Champ{std::string(nom), std::string(valeur)});
    }
    // A request that announces no length is taken to have no body.
    r.longueur_corps = longueur_annoncee_.value_or(0);
    LectureRequete lecture;
    lecture.etat = Etat::complete;
    lecture.consommes = debut_ligne_;
    // Moves the gathered request out of the reader, whose position is not reset here, so it is not
    // ready to read another head as it stands.
    lecture.requete = std::move(r);
    return lecture;
}

// Uses a fresh reader each time, so nothing is remembered: after an unfinished head, the next call
// parses again from the first byte.
LectureRequete lire_requete(std::string_view octets, const LimitesRequete& limites) {
    return LecteurRequete(limites).lire(octets);
}

}  // namespace kova::wire
