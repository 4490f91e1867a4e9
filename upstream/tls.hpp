// The two TLS client configurations shared by every fetch: built once, then
// only read (an SSL_CTX may be used by several threads at once).
#pragma once

#include <filesystem>
#include <optional>

#include <boost/asio/ssl/context.hpp>

namespace kova {

// The verifying configuration: the chain must verify against the shipped root
// bundle when `paquet` names one (and then only it), else against the system's
// store; the host check is made per connection. TLS 1.2 or later, no ALPN.
boost::asio::ssl::context _contexte_tls(const std::optional<std::filesystem::path>& paquet);
// The same with the bundle of this installation, if it has one.
boost::asio::ssl::context _contexte_tls();

// The verifying and the tolerant (no check at all) configurations, built by
// charger_tls() or on first use.
boost::asio::ssl::context& TLS();
boost::asio::ssl::context& TLS_TOLERANT();

// The root bundle shipped beside the program, when the installation has one.
std::optional<std::filesystem::path> paquet_racines();

// Each system's own part (tls_posix.cpp, tls_windows.cpp).
// Loads the system's trusted roots into `contexte`.
void charger_racines_systeme(boost::asio::ssl::context& contexte);

}  // namespace kova
