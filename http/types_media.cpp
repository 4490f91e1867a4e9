/*
 * Finds a file's Content-Type from its name alone; the content is never opened. type_contenu takes
 * the last extension in lower case and looks it up in TYPES, then in TYPES_COURANTS, so an entry
 * in the first wins over one in the second. Both maps are constant, so connection threads can read
 * them at once without a lock.
 */
#include "http/types_media.hpp"

#include "base/systeme.hpp"
#include "text/casse.hpp"

namespace kova {

// External linkage comes from the `extern` declaration in the header; a namespace-scope const
// would otherwise be private to this file. Keys need their dot and lower case to be found.
const std::map<std::string_view, std::string_view> TYPES = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".json", "application/json"},
    {".m3u8", "application/vnd.apple.mpegurl"},
};

namespace {

// Common media types, compressed files included, for what TYPES leaves out.
const std::map<std::string_view, std::string_view> TYPES_COURANTS = {
    {".aac", "audio/aac"},
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".bz2", "application/x-bzip2"},
    {".csv", "text/csv"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".m3u", "application/vnd.apple.mpegurl"},
    {".m4a", "audio/mp4"},
    {".m4s", "video/iso.segment"},
    {".map", "application/json"},
    {".mjs", "text/javascript"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".mpd", "application/dash+xml"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".otf", "font/otf"},
    {".pdf", "application/pdf"},
    {".tar", "application/x-tar"},
    {".tgz", "application/gzip"},
    {".ts", "video/mp2t"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain"},
    {".vtt", "text/vtt"},
    {".wasm", "application/wasm"},
    {".wav", "audio/x-wav"},
    {".webm", "video/webm"},
    {".webmanifest", "application/manifest+json"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xml", "text/xml"},
    {".xz", "application/x-xz"},
    {".zip", "application/zip"},
};

}  // namespace

// The view returned points to a string literal, not to `nom` or `extension`, so it stays valid
// after the call.
std::string_view type_contenu(const std::filesystem::path& chemin) {
    const auto nom = texte_utf8(chemin.filename());
    const auto point = nom.rfind('.');
    // Only the last dot counts: "a.tar.gz" is looked up as ".gz". A name that starts with its only
    // dot (".html") or ends with one ("notes.") has no extension.
    if (point != std::string::npos && point != 0 && point + 1 != nom.size()) {
        const auto extension = minuscules_ascii(std::string_view(nom).substr(point));
        if (auto t = TYPES.find(extension); t != TYPES.end()) return t->second;
        if (auto t = TYPES_COURANTS.find(extension); t != TYPES_COURANTS.end()) return t->second;
    }
    return "application/octet-stream";
}

}  // namespace kova
