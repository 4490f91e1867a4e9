// The stream relay's settings (the relay itself is Gestionnaire::relais).
#pragma once

#include <chrono>
#include <cstddef>

namespace kova {

inline constexpr std::size_t PREMIERS_OCTETS = 2048;  // first read of a body
inline constexpr std::size_t BLOC_RELAIS = 65536;     // each further read when streaming
// Bodies read whole are bounded: beyond these, 502 without reading the rest.
inline constexpr std::size_t PLAFOND_HLS = std::size_t(16) << 20;
inline constexpr std::size_t PLAFOND_BRUT = std::size_t(128) << 20;

// Limit of each blocking step of the relay's upstream fetches; DELAI unless
// changed (tests shorten it). Set before serving, read by every relay.
std::chrono::milliseconds delai_relais();
void regler_delai_relais(std::chrono::milliseconds delai);

}  // namespace kova
