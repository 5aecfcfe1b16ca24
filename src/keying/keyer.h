#pragma once
// A paddle keyer: lever closures in, timed elements out, as the common hardware keyers make
// them (iambic modes A and B, the Ultimatic, single lever, and the semi-automatic bug).
// Time is a count of ticks at a fixed rate: audio samples where it runs inside the stream, so
// every element and gap lasts an exact number of samples. It reads no clock and allocates
// nothing after construction; one thread only.
//
// Contract: before a lever edge at tick t, step(t) has been called until it returned nothing,
// so that everything due before t has happened.

#include <array>
#include <cstdint>
#include <optional>

namespace cw {

enum class KeyerMode { iambic_a, iambic_b, ultimatic, single_lever, bug };
enum class Paddle { dit, dah };

// The keyer's output key closing (down) or opening, with the element it sounds.
struct KeyEdge {
    bool down;
    char element;  // '.' or '-'
    std::int64_t t;
};

class Keyer {
public:
    static constexpr double BOUNCE = 0.005;  // seconds a lever ignores further edges after one

    Keyer(KeyerMode mode, double wpm, int rate);

    // Both take effect at the next element.
    void set_mode(KeyerMode mode) { _next_mode = mode; }
    void set_wpm(double wpm);

    void lever(Paddle paddle, bool closed, std::int64_t t);
    // Opens both levers and forgets what was remembered; the element sounding ends on time.
    void release_all(std::int64_t t);

    // The next output edge at or before `until`, or nothing once the keyer has run to `until`.
    std::optional<KeyEdge> step(std::int64_t until);

    bool sounding() const { return _phase == Phase::sounding; }
    std::int64_t dit_ticks() const { return _dit; }

private:
    enum class Phase { idle, sounding, gap };
    struct Lever {
        bool raw = false;     // as last reported
        bool closed = false;  // as the keyer takes it, bounce removed
        bool remembered = false;
        std::int64_t quiet_until = 0;  // edges before this are bounce
        std::int64_t closed_at = 0;
    };

    static constexpr std::int64_t NEVER = INT64_MAX;

    Lever& _lever(Paddle p) { return _levers[static_cast<int>(p)]; }
    void _accept(Paddle p, bool closed, std::int64_t t);
    std::int64_t _next_due() const;
    std::optional<Paddle> _choose_next();
    KeyEdge _start(Paddle p);
    bool _both_closed() const { return _levers[0].closed && _levers[1].closed; }

    KeyerMode _mode;
    KeyerMode _next_mode;
    int _rate;
    std::int64_t _dit = 0;
    std::int64_t _next_dit = 0;
    std::int64_t _bounce;
    std::array<Lever, 2> _levers{};
    Phase _phase = Phase::idle;
    Paddle _element = Paddle::dit;  // the one sounding, or last sounded
    bool _open_ended = false;       // a bug's dah: sounds until its lever opens
    bool _squeezed = false;         // both levers closed at some moment of this element
    bool _squeeze_owed = false;     // mode B: one more element after a released squeeze
    std::int64_t _phase_end = NEVER;
    std::int64_t _now = 0;
};

}  // namespace cw
