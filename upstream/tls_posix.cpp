#include <system_error>

#include "upstream/tls.hpp"

namespace kova {

void charger_racines_systeme(boost::asio::ssl::context& contexte) {
    // The TLS library's default locations; SSL_CERT_FILE and SSL_CERT_DIR
    // override them.
    boost::system::error_code ec;
    contexte.set_default_verify_paths(ec);
}

}  // namespace kova
