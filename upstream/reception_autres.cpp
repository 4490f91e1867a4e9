#include "upstream/reception.hpp"

namespace kova {

// Elsewhere the system's own sizing stays.
void regler_reception(std::uintptr_t) {}

}  // namespace kova
