/*
 * Formats log records and appends them to one file that is rotated by size. A message model is
 * filled by remplir, which cleans its values; ecrire then has enregistrement build the complete
 * text before taking the lock, rotates through tourner if needed, writes and flushes. The open
 * file, its path and its size counters are shared between threads and guarded by verrou. Failure
 * reports follow the chain of nested exceptions, one line for each.
 */
#include "base/journal.hpp"

#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "base/erreurs.hpp"
#include "base/plateforme.hpp"

namespace kova::journal {

namespace {

struct FermeFichier {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// The log's state lives as long as the process, past the end of main:
// connection threads are detached, and one may still log while the process
// exits. Never destroyed, it is never used after its end (the system closes
// the file, flushed at every record).
struct Etat {
    std::mutex verrou;
    std::unique_ptr<std::FILE, FermeFichier> fichier;
    std::filesystem::path chemin;
    std::uint64_t taille = 0;  // bytes in the file now
    std::uint64_t taille_max = TAILLE_MAX_JOURNAL;
};
Etat& etat = *new Etat;
std::mutex& verrou = etat.verrou;
std::unique_ptr<std::FILE, FermeFichier>& fichier_journal = etat.fichier;
std::filesystem::path& chemin_journal = etat.chemin;
std::uint64_t& taille_journal = etat.taille;
std::uint64_t& taille_max_journal = etat.taille_max;

// Under the lock: sets the full log aside and opens a new one. On failure
// the current file goes on growing rather than losing records.
void tourner() {
    namespace fs = std::filesystem;
    const auto ancien = [](int n) {
        auto p = chemin_journal;
        p += "." + std::to_string(n);
        return p;
    };
    std::error_code ec;
    fs::remove(ancien(ANCIENS_JOURNAUX), ec);
    // Goes from the highest number down so that no rename lands on a file still to be moved: with
    // three kept, .2 becomes .3, then .1 becomes .2, which frees .1. Files that do not exist yet
    // only set ec, which is ignored.
    for (int n = ANCIENS_JOURNAUX - 1; n >= 1; --n) fs::rename(ancien(n), ancien(n + 1), ec);
    fichier_journal.reset();  // Windows renames no open file
    fs::rename(chemin_journal, ancien(1), ec);
    fichier_journal.reset(plateforme::ouvrir_en_ajout(chemin_journal));
    // Read from the disk rather than set to 0, because the old content is still there when the
    // rename failed.
    taille_journal = fs::file_size(chemin_journal, ec);
    if (ec) taille_journal = 0;
}

// Turns the message's own line breaks into the system's line ending.
void ajouter_lignes(std::string& sortie, std::string_view texte) {
    const auto fin = plateforme::fin_de_ligne();
    std::size_t debut = 0;
    while (true) {
        auto lf = texte.find('\n', debut);
        // With no further line break, substr takes the rest. "a\r\nb" gives "a" and "b", each
        // followed by the system's ending; an empty text gives one empty line.
        auto ligne = texte.substr(debut, lf == std::string_view::npos ? lf : lf - debut);
        if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
        sortie += ligne;
        sortie += fin;
        if (lf == std::string_view::npos) break;
        debut = lf + 1;
    }
}

// Calls itself one level deeper for each nested cause, up to depth 16, so a report has at most 17
// lines. Cleaning e.what() keeps each failure on a single line.
void rapporter(const std::exception& e, std::string& sortie, int profondeur) {
    if (profondeur > 0) sortie += "cause : ";
    sortie += plateforme::nom_type(typeid(e));
    sortie += ": ";
    sortie += valeur_sure(e.what());
    sortie += '\n';
    try {
        // Rethrowing is how the nested exception is reached with its real type. A cause not
        // derived from std::exception ends the report without a line.
        std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
        if (profondeur < 16) rapporter(cause, sortie, profondeur + 1);
    } catch (...) {
    }
}

}  // namespace

// The new file is opened before the lock is taken and the state touched, so a failure leaves any
// log already in use as it was.
void configurer(const std::filesystem::path& fichier, std::uint64_t taille_max) {
    std::unique_ptr<std::FILE, FermeFichier> f(plateforme::ouvrir_en_ajout(fichier));
    if (!f) {
        // std::system_error would append the system's English wording.
        const std::error_code code(errno, std::generic_category());
        throw std::runtime_error("ouverture du journal « " + texte_utf8(fichier) +
                                 " » impossible : " + texte_erreur(code));
    }
    std::error_code ec;
    const auto taille = std::filesystem::file_size(fichier, ec);
    std::lock_guard garde(verrou);
    fichier_journal = std::move(f);
    chemin_journal = fichier;
    // Content left by earlier runs counts towards the rotation limit.
    taille_journal = ec ? 0 : taille;
    taille_max_journal = taille_max;
}

std::string valeur_sure(std::string_view v) {
    std::size_t n = v.size();
    if (n > LONGUEUR_MAX_VALEUR) {
        // v[n] is the first byte left out; while it is a continuation byte, the cut moves back. A
        // three-byte character at offsets 1022 to 1024 is thus dropped whole, with n ending at
        // 1022.
        n = LONGUEUR_MAX_VALEUR;
        // Not in the middle of a UTF-8 sequence.
        while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
    }
    std::string r;
    r.reserve(n + 16);
    for (std::size_t i = 0; i < n; ++i) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters below.
        const auto c = static_cast<unsigned char>(v[i]);
        if (c == '\n') {
            r += "\\n";
        } else if (c == '\r') {
            r += "\\r";
        } else if (c == '\t') {
            r += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char x[8];
            std::snprintf(x, sizeof x, "\\x%02x", c);
            r += x;
        } else {
            r += char(c);
        }
    }
    // The limit counts input bytes, not output: escapes can make the result longer. The size given
    // is that of the whole original value.
    if (n < v.size()) r += "… (" + std::to_string(v.size()) + " octets)";
    return r;
}

std::string_view nom_niveau(Niveau niveau) noexcept {
    switch (niveau) {
        case Niveau::debug:
            return "DEBUG";
        case Niveau::info:
            return "INFO";
        case Niveau::warning:
            return "WARNING";
        case Niveau::error:
            return "ERROR";
    }
    return "?";
}

std::string horodatage(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    // floor rounds towards the past, so the milliseconds stay within 0 to 999 even before 1970: a
    // quarter of a second before the epoch gives second -1 and 750 ms.
    const auto secondes = floor<seconds>(instant);
    const auto ms = duration_cast<milliseconds>(instant - secondes).count();
    const std::tm tm = plateforme::heure_locale(system_clock::to_time_t(secondes));
    char tampon[64];
    std::snprintf(tampon, sizeof tampon, "%04d-%02d-%02d %02d:%02d:%02d,%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
    return tampon;
}

// Makes one pass over the model and does not scan inserted values again, so a "%s" inside a value
// stays plain text. "%s : %d%%" with "a" and "5" gives "a : 5%". A marker with no value left is
// copied as it stands, and surplus values are ignored.
std::string remplir(std::string_view modele, const std::vector<std::string>& valeurs) {
    std::string sortie;
    sortie.reserve(modele.size() + 64);
    std::size_t suivante = 0;
    for (std::size_t i = 0; i < modele.size(); ++i) {
        const char c = modele[i];
        if (c == '%' && i + 1 < modele.size()) {
            const char n = modele[i + 1];
            if (n == '%') {
                sortie += '%';
                ++i;
                continue;
            }
            if ((n == 's' || n == 'd') && suivante < valeurs.size()) {
                sortie += valeur_sure(valeurs[suivante++]);
                ++i;
                continue;
            }
        }
        sortie += c;
    }
    return sortie;
}

std::string rapport(const std::exception& echec) {
    std::string sortie;
    rapporter(echec, sortie, 0);
    return sortie;
}

std::string rapport_encadre(std::string_view contexte, const std::exception* echec) {
    const std::string tirets(40, '-');
    std::string r = tirets + "\n";
    r += contexte;
    r += '\n';
    r += echec ? rapport(*echec) : std::string("échec d'un type inconnu\n");
    r += tirets + "\n";
    return r;
}

void vers_erreurs(std::string_view texte) noexcept {
    try {
        std::cerr.write(texte.data(), std::streamsize(texte.size()));
        std::cerr.flush();
    } catch (...) {
    }
}

std::string enregistrement(std::chrono::system_clock::time_point instant, Niveau niveau,
                           std::string_view message, const std::exception* echec) {
    std::string sortie = horodatage(instant);
    sortie += ' ';
    sortie += nom_niveau(niveau);
    sortie += ' ';
    ajouter_lignes(sortie, message);
    if (echec) {
        auto r = rapport(*echec);
        r.pop_back();  // the last line break comes back as the system's ending
        ajouter_lignes(sortie, r);
    }
    return sortie;
}

void ecrire(Niveau niveau, std::string_view message, const std::exception* echec) {
    if (niveau < SEUIL) return;
    const auto texte = enregistrement(std::chrono::system_clock::now(), niveau, message, echec);
    std::lock_guard garde(verrou);
    if (!fichier_journal) return;
    // An empty file is not rotated, so a record larger than the limit is still written, whole.
    // With a limit of 100 and 90 bytes present, a record of 10 fits and one of 11 rotates first.
    if (taille_journal > 0 && taille_journal + texte.size() > taille_max_journal) tourner();
    // tourner leaves no file when the reopening failed.
    if (!fichier_journal) return;
    taille_journal += texte.size();
    std::FILE* f = fichier_journal.get();
    const bool ecrit = std::fwrite(texte.data(), 1, texte.size(), f) == texte.size();
    // fwrite may only have filled the buffer, so a full disk can show up here first.
    const bool vide = std::fflush(f) == 0;
    if (!ecrit || !vide) {
        // The record is lost; say so where someone may see it and go on.
        const int err = errno;
        std::clearerr(f);
        std::cerr << "journal : écriture impossible (" << std::generic_category().message(err)
                  << "), enregistrement perdu\n"
                  << std::flush;
    }
}

}  // namespace kova::journal
