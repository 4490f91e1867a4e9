// Loopback peers for the upstream client's tests: the scripted origin of
// tests/peers/origine.py, plain or TLS, and certificates made by openssl.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/essai.hpp"

namespace kova::essai {

// One step of an origin's answer: {"envoyer", text}, {"pause", "0.2"},
// {"goutte", text, "0.1"}, {"couper"} (a reset).
struct Action {
    std::string genre, texte, duree;
};
using Scenario = std::map<std::string, std::vector<Action>>;

inline Action envoyer(std::string texte) {
    return {"envoyer", std::move(texte), ""};
}
inline Action pause(std::string secondes) {
    return {"pause", "", std::move(secondes)};
}
inline Action goutte(std::string texte, std::string secondes) {
    return {"goutte", std::move(texte), std::move(secondes)};
}
// Sends `texte` `fois` times over, in one go.
inline Action repeter(std::string texte, std::size_t fois) {
    return {"repeter", std::move(texte), std::to_string(fois)};
}
inline Action couper() {
    return {"couper", "", ""};
}
// Answers 403 and stops unless the request holds the header line `ligne`.
inline Action exiger(std::string ligne) {
    return {"exiger", std::move(ligne), ""};
}

// A fresh empty folder under the system's temporary folder.
std::filesystem::path dossier_temporaire();

// A running origin, listening on `ecoute` (127.0.0.1 or ::1); killed by the
// destructor.
class Origine {
  public:
    explicit Origine(const Scenario& scenario, const std::filesystem::path& cert = {},
                     const std::filesystem::path& cle = {},
                     const std::string& ecoute = "127.0.0.1");
    ~Origine();
    Origine(const Origine&) = delete;
    Origine& operator=(const Origine&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https).
    std::string base(const std::string& hote = "127.0.0.1") const;
    // What each connection sent, in order of arrival.
    std::vector<std::string> recues() const;

  private:
    std::filesystem::path dossier_;
    int pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
};

// Certificates made once per process; SSL_CERT_FILE then names the test CA.
struct Certificats {
    std::filesystem::path dossier;
    std::filesystem::path ca;                        // the test authority
    std::filesystem::path localhost, localhost_cle;  // signed by it: localhost, 127.0.0.1, ::1
    std::filesystem::path ailleurs, ailleurs_cle;    // signed by it: ailleurs.test only
    std::filesystem::path autosigne, autosigne_cle;  // self-signed, localhost
    std::filesystem::path expire, expire_cle;        // signed by it: localhost, out of date
    std::filesystem::path inconnu, inconnu_cle;      // localhost, from an authority nobody trusts
};
const Certificats& certificats();

}  // namespace kova::essai
