// Helpers shared by the tests of every module.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace kova::essai {

// An empty folder of its own under the test's temporary folder (emptied if
// a previous run of the same process number left it).
std::filesystem::path dossier_vide(const std::string& nom);

// Calls `f(debut, fin)` for every cut of `octets` in two, from an empty
// `debut` to an empty `fin`: a reader must give the same result however its
// input arrives.
template <class F>
void a_chaque_coupure(std::string_view octets, F&& f) {
    for (std::size_t i = 0; i <= octets.size(); ++i) f(octets.substr(0, i), octets.substr(i));
}

// std::cerr captured for one test, safe to read while server threads write.
class FluxCapture : public std::streambuf {
  public:
    FluxCapture() : ancien_(std::cerr.rdbuf(this)) {}
    ~FluxCapture() override { std::cerr.rdbuf(ancien_); }
    std::string texte() {
        std::lock_guard g(v_);
        return texte_;
    }

  protected:
    int overflow(int c) override {
        std::lock_guard g(v_);
        if (c != EOF) texte_ += char(c);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard g(v_);
        texte_.append(s, std::size_t(n));
        return n;
    }

  private:
    std::streambuf* ancien_;
    std::mutex v_;
    std::string texte_;
};

// A thread whose escaping failure is a failure of the test that started it,
// never an abort of the whole test executable.
template <class F>
std::thread fil(F&& f) {
    return std::thread([f = std::forward<F>(f)]() mutable {
        try {
            f();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "échec dans un fil : " << e.what();
        } catch (...) {
            ADD_FAILURE() << "échec inconnu dans un fil";
        }
    });
}

}  // namespace kova::essai
