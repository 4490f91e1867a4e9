// HTTP dates: the IMF-fixdate form we send ("Sun, 06 Nov 1994 08:49:37 GMT")
// and the forms that clients send back in If-Modified-Since.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kova {

// IMF-fixdate in GMT, cut to whole seconds.
std::string date_http(std::chrono::system_clock::time_point instant);

// Reads an HTTP date: IMF-fixdate, the obsolete RFC 850 and asctime forms,
// and the RFC 5322 variants around them (weekday optional, two-digit years,
// zones "GMT", "UT", "UTC", "Z", "+0000", "-0000" or none). A value that
// cannot be read or that names any other zone gives nothing.
std::optional<std::chrono::sys_seconds> lire_date_http(std::string_view texte);

}  // namespace kova
