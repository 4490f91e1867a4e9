#include <system_error>

#include "channels/tls.hpp"

namespace kova {

std::optional<std::filesystem::path> paquet_racines() {
    // Beside the executable; where /proc is missing, there is no bundle.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    auto chemin = exe.parent_path() / "racines.pem";
    if (!std::filesystem::is_regular_file(chemin, ec)) return std::nullopt;
    return chemin;
}

void charger_racines_systeme(boost::asio::ssl::context& contexte) {
    // The TLS library's default locations; SSL_CERT_FILE and SSL_CERT_DIR
    // override them.
    boost::system::error_code ec;
    contexte.set_default_verify_paths(ec);
}

}  // namespace kova
