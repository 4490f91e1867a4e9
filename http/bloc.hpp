// When the relay's block goes out to the browser while a stream flows.
// Pure: sizes and instants in, a decision out.
//
// A block goes out once it is full, or once bytes wait in it and either no
// more have come for a short pause, or the first of them has waited long
// enough. The pause alone would not do: a stream that trickles steadily (a
// 240 kbit/s channel sending one TS packet every 6 ms) never pauses, and its
// bytes would wait for a whole block, seconds long. A stream faster than
// the block fills it before either delay and keeps full blocks.
#pragma once

#include <chrono>
#include <cstddef>

namespace kova {

// Why 10 ms: the packets of one burst of the server (one write of any size)
// reach us back to back, far less than 10 ms apart on any link that carries
// video; a live stream sends a burst per frame or per audio packet, 20 to
// 40 ms apart. So a burst goes out whole, as one write, and a frame leaves as
// soon as it is complete.
inline constexpr std::chrono::milliseconds PAUSE_BLOC{10};
// Why 50 ms: a byte never waits longer than that for the rest of its block,
// well under what a player notices (a frame at 20 fps), while a steady
// trickle still goes out in writes of a few kilobytes, not packet by packet.
inline constexpr std::chrono::milliseconds ATTENTE_BLOC{50};

class RegleBloc {
  public:
    using Horloge = std::chrono::steady_clock;
    using Instant = Horloge::time_point;

    explicit RegleBloc(std::size_t taille, std::chrono::milliseconds pause = PAUSE_BLOC,
                       std::chrono::milliseconds attente = ATTENTE_BLOC)
        : taille_(taille), pause_(pause), attente_(attente) {}

    // `n` bytes came at `t`.
    void arrivee(std::size_t n, Instant t) {
        if (n == 0) return;
        if (en_attente_ == 0) premiere_ = t;
        derniere_ = t;
        en_attente_ += n;
    }
    // Whether what waits goes out at `t`.
    bool partir(Instant t) const {
        return en_attente_ > 0 && (en_attente_ >= taille_ || t >= echeance());
    }
    // The instant the waiting bytes go out unless the block fills before;
    // meaningful only while bytes wait.
    Instant echeance() const {
        const auto par_pause = derniere_ + pause_;
        const auto par_attente = premiere_ + attente_;
        return par_pause < par_attente ? par_pause : par_attente;
    }
    // The block went out.
    void vider() { en_attente_ = 0; }
    std::size_t en_attente() const { return en_attente_; }
    std::size_t taille() const { return taille_; }

  private:
    std::size_t taille_;
    std::chrono::milliseconds pause_, attente_;
    std::size_t en_attente_ = 0;
    Instant premiere_{}, derniere_{};
};

}  // namespace kova
