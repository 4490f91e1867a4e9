// Failure types shared by every layer, and the French wording of the system
// errors that users actually meet.
#pragma once

#include <string>
#include <system_error>

namespace kova {

// Why a connection failed, decided where the error is seen: callers act on
// it without looking at error codes again.
enum class CauseEchec {
    tls,      // the TLS set-up (certificate, handshake, an answer that is not TLS)
    delai,    // one blocking step exceeded its limit
    rupture,  // the peer reset or broke the connection
    autre,
};

// The one reading of socket errors, for every caller: time-outs are `delai`;
// a reset, a broken pipe or a connection aborted (what Windows reports when
// the peer vanishes) mean the peer went away, `rupture`; anything else is
// `autre`.
CauseEchec cause_de(const std::error_code& code) noexcept;

// A system failure with a complete French description as what(), the code
// kept for callers that look at it (a folder that cannot be made, a server
// that cannot listen).
class EchecSysteme : public std::system_error {
  public:
    EchecSysteme(std::error_code code, std::string message);
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// "connexion refusée", "délai dépassé", … ; "erreur N (catégorie)" for the
// rare codes that have no wording here.
std::string texte_erreur(const std::error_code& code);

}  // namespace kova
