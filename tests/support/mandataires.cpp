/*
 * Sets up the proxy side of a test: the proxy variables of this process, and a real tinyproxy run
 * as a child. Both undo their work on destruction. A test can pass Tinyproxy::adresse() to
 * Variables, then read in journal() what went through the proxy.
 */
#include "support/mandataires.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/pairs.hpp"

namespace kova::essai {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr const char* NOMS[] = {"http_proxy", "https_proxy", "no_proxy",
                                "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"};
}

Variables::Variables(const Env& valeurs) {
    for (const char* nom : NOMS) {
        // Copied before unsetenv, which may invalidate the pointer. A name that was not set stays
        // out of avant_, so the destructor leaves it unset.
        if (const char* v = std::getenv(nom)) avant_[nom] = v;
        unsetenv(nom);
    }
    for (const auto& [nom, valeur] : valeurs) setenv(nom.c_str(), valeur.c_str(), 1);
}

Variables::~Variables() {
    for (const char* nom : NOMS) unsetenv(nom);
    for (const auto& [nom, valeur] : avant_) setenv(nom.c_str(), valeur.c_str(), 1);
}

Tinyproxy::Tinyproxy() : dossier_(dossier_temporaire()), port_(port_inutilise()) {
    std::ofstream(dossier_ / "hosts") << "127.0.0.1 localhost ailleurs.test origine.test\n";
    std::ofstream(dossier_ / "tinyproxy.conf")
        << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 20\n";
    // The bind mount hides /etc/hosts only inside the namespace made by unshare -m. exec puts
    // tinyproxy in the shell's place, with no shell left in between.
    const auto script = "mount --bind '" + (dossier_ / "hosts").string() +
                        "' /etc/hosts && exec tinyproxy -d -c '" +
                        (dossier_ / "tinyproxy.conf").string() + "'";
    p_ = std::make_unique<Processus>("/usr/bin/unshare",
                                     std::vector<std::string>{"-m", "sh", "-c", script}, Env{},
                                     dossier_, "tinyproxy");
    if (!p_->attendre_sortie("Accepting connections", 10s))
        throw std::runtime_error("tinyproxy ne démarre pas (root et unshare requis) : " +
                                 p_->sortie() + p_->erreur());
}

Tinyproxy::~Tinyproxy() {
    // The process goes first, as its configuration and hosts file are in the folder. The
    // error_code form keeps remove_all from throwing in a destructor.
    p_.reset();
    std::error_code ec;
    fs::remove_all(dossier_, ec);
}

std::string Tinyproxy::adresse() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string Tinyproxy::journal() const {
    return p_->sortie();
}

}  // namespace kova::essai
