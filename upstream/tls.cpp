/*
 * Builds the verifying and the tolerant client contexts on first use and hands out references to
 * them from then on. TLS() and TLS_TOLERANT() both pass through charger_tls, whose once_flag
 * guards the two shared pointers. Trusted roots come from racines.pem beside the executable when
 * it exists, else from the system.
 */
#include "upstream/tls.hpp"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <openssl/ssl.h>

#include "base/systeme.hpp"
#include "upstream/echec_amont.hpp"

namespace kova {

namespace ssl = boost::asio::ssl;

namespace {

ssl::context contexte_client() {
    ssl::context c(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(c.native_handle(), TLS1_2_VERSION);
    return c;
}

std::once_flag charge;
std::unique_ptr<ssl::context> verifiant;
std::unique_ptr<ssl::context> tolerant;

}  // namespace

ssl::context _contexte_tls(const std::optional<std::filesystem::path>& paquet) {
    auto c = contexte_client();
    c.set_verify_mode(ssl::verify_peer);
    if (paquet) {
        boost::system::error_code ec;
        c.load_verify_file(paquet->string(), ec);
        // A bundle that is present but cannot be loaded is an error: there is no fallback to the
        // system's roots.
        if (ec)
            throw std::runtime_error("Impossible de charger les certificats racines « " +
                                     paquet->string() + " » : " + ec.message());
    } else {
        charger_racines_systeme(c);
    }
    return c;
}

std::optional<std::filesystem::path> paquet_racines() {
    // Beside the executable, links resolved: the installation's own folder.
    std::filesystem::path exe;
    try {
        exe = systeme::chemin_executable();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::error_code ec;
    // If links cannot be resolved, the path as first found still serves.
    if (auto reel = std::filesystem::canonical(exe, ec); !ec) exe = std::move(reel);
    auto chemin = exe.parent_path() / "racines.pem";
    if (!std::filesystem::is_regular_file(chemin, ec)) return std::nullopt;
    return chemin;
}

ssl::context _contexte_tls() {
    return _contexte_tls(paquet_racines());
}

void charger_tls() {
    std::call_once(charge, [] {
        // Both contexts are finished before either pointer is set. If building one throws, the
        // flag stays unset and the next call tries again; a bad bundle therefore fails
        // TLS_TOLERANT() too.
        auto v = std::make_unique<ssl::context>(_contexte_tls());
        auto t = std::make_unique<ssl::context>(contexte_client());
        t->set_verify_mode(ssl::verify_none);
        verifiant = std::move(v);
        tolerant = std::move(t);
    });
}

ssl::context& TLS() {
    charger_tls();
    return *verifiant;
}

ssl::context& TLS_TOLERANT() {
    charger_tls();
    return *tolerant;
}

}  // namespace kova
