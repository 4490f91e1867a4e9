// The browser connections being served, one thread each, and their bound: a
// flood of connections that send nothing must not become a flood of threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kova {

// At most this many connections are served at once; a player page needs a
// few tens (lists, segments, logos, the guide in parallel).
inline constexpr std::size_t CONNEXIONS_MAX = 256;

class Places {
  public:
    explicit Places(std::size_t max = CONNEXIONS_MAX) : max_(max) {}
    Places(const Places&) = delete;
    Places& operator=(const Places&) = delete;

    // One connection's place; gives it back when destroyed.
    class Place {
      public:
        ~Place() { liberer(); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        // Waiting for a request (the place may then be taken), or not.
        void oisive(bool oui) noexcept;
        // Gives the place back; call it before the socket closes, so that
        // no other thread can still cut it. Harmless twice.
        void liberer() noexcept;

      private:
        friend class Places;
        Place(Places& places, std::uintptr_t poignee) : places_(places), poignee_(poignee) {}
        Places& places_;
        std::uintptr_t poignee_;
        bool oisive_ = false;
        std::chrono::steady_clock::time_point depuis_{};
    };

    // A place for the connection on `poignee`. When all are taken, the
    // connection idle the longest is cut (its socket shut down: its thread
    // ends at once) and gives its place; nullptr when none is idle.
    std::unique_ptr<Place> prendre(std::uintptr_t poignee);
    std::size_t prises() const;

  private:
    std::size_t max_;
    mutable std::mutex verrou_;
    std::vector<Place*> places_;
};

}  // namespace kova
