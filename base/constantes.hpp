// Program-wide constants, fixed at load and only read afterwards.
#pragma once

#include <string_view>

namespace kova {

// Display name: window and message-box titles, data folder name, and the
// body of the signature route by which a second launch recognises us.
inline constexpr std::string_view NOM = "KOVA IPTV";
inline constexpr int PORT = 5042;
inline constexpr std::string_view SIGNATURE = "/__kova_iptv";

}  // namespace kova
