/*
 * Keeps an append-only recording file through POSIX calls. Opening brings the file back to the
 * length the caller vouches for, and writes then go on from there. taille_ follows the end of what
 * was written, not what has reached the disk: bytes count as durable only once synchroniser() has
 * returned. Failures of these steps surface as std::system_error.
 */
#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "enregistreur/fichier.hpp"

namespace kova::enregistreur {

namespace {

[[noreturn]] void echouer(const char* quoi) {
    throw std::system_error(errno, std::generic_category(), quoi);
}

}  // namespace

FichierAjout::FichierAjout(const std::filesystem::path& chemin, std::uint64_t longueur) {
    const int f = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (f < 0) echouer("ouverture du fichier d'enregistrement");
    f_ = f;
    struct stat etat {};
    if (::fstat(f, &etat) != 0) {
        ::close(f);
        echouer("taille du fichier d'enregistrement");
    }
    // What lies beyond the last synced segment may be torn: it goes.
    if (std::uint64_t(etat.st_size) > longueur && ::ftruncate(f, off_t(longueur)) != 0) {
        ::close(f);
        echouer("troncature du fichier d'enregistrement");
    }
    // With longueur 1000, a file of 1500 bytes was just cut to 1000, while one of 600 stays at 600
    // and appending resumes there.
    taille_ = std::min<std::uint64_t>(longueur, std::uint64_t(etat.st_size));
    // The descriptor opens at offset 0 without O_APPEND, so without this seek new bytes would
    // overwrite the start.
    if (::lseek(f, off_t(taille_), SEEK_SET) < 0) {
        ::close(f);
        echouer("position dans le fichier d'enregistrement");
    }
}

FichierAjout::~FichierAjout() {
    if (f_ >= 0) ::close(int(f_));
}

void FichierAjout::ecrire(std::string_view octets) {
    while (!octets.empty()) {
        const auto n = ::write(int(f_), octets.data(), octets.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            echouer("écriture du fichier d'enregistrement");
        }
        // write() may take only part of the buffer; the rest goes round again.
        octets.remove_prefix(std::size_t(n));
        taille_ += std::uint64_t(n);
    }
}

void FichierAjout::synchroniser() {
    if (::fsync(int(f_)) != 0) echouer("synchronisation du fichier d'enregistrement");
}

}  // namespace kova::enregistreur
