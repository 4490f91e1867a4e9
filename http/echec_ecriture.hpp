// A write to the browser that failed.
#pragma once

#include <system_error>

#include "base/erreurs.hpp"

namespace kova {

// cause(): `rupture` when the browser reset, closed or aborted the
// connection, `delai` for a time-out, `autre` for anything else. what() is
// French.
class EchecEcriture : public EchecSysteme {
  public:
    explicit EchecEcriture(std::error_code code);
    CauseEchec cause() const noexcept { return cause_de(code()); }
};

}  // namespace kova
