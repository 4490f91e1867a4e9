/*
 * Keeps an append-only recording file through Win32 calls. Opening cuts the file to the length the
 * caller vouches for, or keeps its own if shorter, and leaves the pointer at that end for the
 * writes that follow. The handle is stored as an integer in f_ and turned back at each use.
 * Written bytes count in taille_ at once, but only synchroniser() asks the system to flush them.
 */
#include <algorithm>
#include <system_error>

#include <windows.h>

#include "enregistreur/fichier.hpp"

namespace kova::enregistreur {

namespace {

[[noreturn]] void echouer(const char* quoi) {
    throw std::system_error(int(GetLastError()), std::system_category(), quoi);
}

HANDLE poignee(std::intptr_t f) {
    return reinterpret_cast<HANDLE>(f);
}

}  // namespace

FichierAjout::FichierAjout(const std::filesystem::path& chemin, std::uint64_t longueur) {
    const HANDLE h = CreateFileW(chemin.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) echouer("ouverture du fichier d'enregistrement");
    f_ = reinterpret_cast<std::intptr_t>(h);
    LARGE_INTEGER taille{};
    if (!GetFileSizeEx(h, &taille)) echouer("taille du fichier d'enregistrement");
    taille_ = std::min<std::uint64_t>(longueur, std::uint64_t(taille.QuadPart));
    LARGE_INTEGER position{};
    position.QuadPart = LONGLONG(taille_);
    // SetEndOfFile cuts at the current pointer, so the move must come first.
    if (!SetFilePointerEx(h, position, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
        echouer("troncature du fichier d'enregistrement");
}

FichierAjout::~FichierAjout() {
    if (f_ != -1) CloseHandle(poignee(f_));
}

void FichierAjout::ecrire(std::string_view octets) {
    while (!octets.empty()) {
        DWORD ecrits = 0;
        // WriteFile takes a 32-bit length: 3 GiB goes out as three writes of 1 GiB.
        const DWORD n = DWORD(std::min<std::size_t>(octets.size(), 1u << 30));
        if (!WriteFile(poignee(f_), octets.data(), n, &ecrits, nullptr))
            echouer("écriture du fichier d'enregistrement");
        octets.remove_prefix(ecrits);
        taille_ += ecrits;
    }
}

void FichierAjout::synchroniser() {
    if (!FlushFileBuffers(poignee(f_))) echouer("synchronisation du fichier d'enregistrement");
}

}  // namespace kova::enregistreur
