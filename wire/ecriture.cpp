/*
 * Builds the head of an HTTP response in memory, as one growing string of bytes that the caller
 * reads out when it is done. Text from the program passes through a UTF-8 to Latin-1 conversion,
 * then a search for line breaks and NUL, and is appended only once both have passed. A refused
 * phrase or field thus leaves the block as it was. The order is the caller's to keep, since no
 * state records it: a status line first, then the fields, then the closing empty line.
 */
#include "wire/ecriture.hpp"

#include <cstdint>

namespace kova::wire {

// The views point at string literals, so they stay valid for the whole run and the caller need not
// copy them.
std::string_view raison(int code) noexcept {
    switch (code) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a Teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Content";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        // Codes without an entry, 299 or 306 for instance, end here: the status line then reads
        // "HTTP/1.1 299 " with nothing after the space.
        default:
            return "";
    }
}

// "é" (C3 A9 in UTF-8) comes out as the single byte E9, while "€" (U+20AC) throws.
std::string en_latin1(std::string_view utf8) {
    auto octets = vers_latin1(utf8);
    if (!octets)
        throw EntetesInvalides(
            "en-tête non représentable en Latin-1 : caractère hors de "
            "U+0000..U+00FF ou UTF-8 invalide");
    // `*octets` is a part of the optional, not a local of its own, so a plain return would copy
    // the string; the move hands its buffer over.
    return std::move(*octets);
}

void BlocEntetes::statut(int code) {
    octets_ += "HTTP/1.1 ";
    octets_ += std::to_string(code);
    octets_ += ' ';
    octets_ += raison(code);
    octets_ += "\r\n";
}

// Unlike the table's phrases, this one comes from the caller, so it is converted and checked
// before the first append.
void BlocEntetes::statut(int code, std::string_view phrase) {
    auto p = en_latin1(phrase);
    // The explicit length 3 keeps the NUL in the searched set; built from the bare literal, the
    // view would stop before it.
    if (p.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw EntetesInvalides("saut de ligne ou NUL dans une ligne d'état");
    octets_ += "HTTP/1.1 ";
    octets_ += std::to_string(code);
    octets_ += ' ';
    octets_ += p;
    octets_ += "\r\n";
}

// An empty value is accepted and gives "name: " and the line end; an empty name is not.
void BlocEntetes::champ(std::string_view nom, std::string_view valeur) {
    auto n = en_latin1(nom);
    auto v = en_latin1(valeur);
    // A line break would let text from elsewhere start a header of its own.
    for (const auto* s : {&n, &v})
        if (s->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw EntetesInvalides("saut de ligne ou NUL dans un en-tête");
    // The first colon ends the name for whoever reads the line: "A:B" with value "c" would arrive
    // as field "A" holding "B: c".
    if (n.empty() || n.find(':') != std::string::npos)
        throw EntetesInvalides("nom d'en-tête invalide : « " + std::string(nom) + " »");
    octets_ += n;
    octets_ += ": ";
    octets_ += v;
    octets_ += "\r\n";
}

// The last line already ended in CR LF, so the block now closes with CR LF CR LF, and a field
// added after this would be read as body.
void BlocEntetes::terminer() {
    octets_ += "\r\n";
}

}  // namespace kova::wire
