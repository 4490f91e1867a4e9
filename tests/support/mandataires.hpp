// Proxies for the tests: Debian's tinyproxy on loopback, and the proxy
// variables of this process set for one test.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/processus.hpp"

namespace kova::essai {

using Env = std::map<std::string, std::string>;

// Sets the proxy variables of this process to `valeurs` alone (every other
// one unset); the destructor puts back what was there.
class Variables {
  public:
    explicit Variables(const Env& valeurs);
    ~Variables();
    Variables(const Variables&) = delete;
    Variables& operator=(const Variables&) = delete;

  private:
    Env avant_;
};

// tinyproxy on 127.0.0.1, in a mount namespace of its own where the names
// ailleurs.test and origine.test stand for 127.0.0.1: loopback addresses are
// never proxied, so origins behind it are asked for by name. Needs root (the
// tests run as root). Killed by the destructor.
class Tinyproxy {
  public:
    Tinyproxy();
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    // "http://127.0.0.1:<port>"
    std::string adresse() const;
    // Its log so far (one line per request it received).
    std::string journal() const;

  private:
    std::filesystem::path dossier_;
    int port_;
    std::unique_ptr<Processus> p_;
};

}  // namespace kova::essai
