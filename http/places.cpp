/*
 * Keeps a mutex-guarded list of raw pointers to places their callers own; when it is full, a
 * newcomer displaces the longest idle one.
 */
#include "http/places.hpp"

#include <algorithm>

#include "http/attente.hpp"

namespace kova {

void Places::Place::oisive(bool oui) noexcept {
    std::lock_guard garde(places_.verrou_);
    oisive_ = oui;
    depuis_ = std::chrono::steady_clock::now();
}

void Places::Place::liberer() noexcept {
    std::lock_guard garde(places_.verrou_);
    auto& v = places_.places_;
    // Not finding itself is normal: `prendre` may have evicted this place, or an earlier call
    // removed it.
    if (const auto i = std::find(v.begin(), v.end(), this); i != v.end()) v.erase(i);
}

std::unique_ptr<Places::Place> Places::prendre(std::uintptr_t poignee) {
    std::lock_guard garde(verrou_);
    if (places_.size() >= max_) {
        Place* plus_ancienne = nullptr;
        for (auto* p : places_)
            if (p->oisive_ && (!plus_ancienne || p->depuis_ < plus_ancienne->depuis_))
                plus_ancienne = p;
        if (!plus_ancienne) return nullptr;
        // Under the lock: its owner cannot have closed the socket yet.
        plateforme::couper(plus_ancienne->poignee_);
        // Only the pointer goes; the evicted object lives on with its owner. With a bound of 256,
        // the count drops to 255 before the newcomer is added.
        places_.erase(std::find(places_.begin(), places_.end(), plus_ancienne));
    }
    std::unique_ptr<Place> place(new Place(*this, poignee));
    places_.push_back(place.get());
    return place;
}

std::size_t Places::prises() const {
    std::lock_guard garde(verrou_);
    return places_.size();
}

}  // namespace kova
