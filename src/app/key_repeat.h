#pragma once
// Tells a key's auto-repeat from real presses where the platform does not. X11 repeats a
// held key as a release and a press with the same server time stamp; when the toolkit does
// not see the press in time it passes both on as real ones, which would cut the element.
// A release is therefore held back until a press with its stamp shows it was a repeat, or
// until GRACE has passed without one.

#include <optional>

namespace vandrel {

class KeyRepeat {
public:
    // Seconds a release waits for its repeat press; X sends the two together.
    static constexpr double GRACE = 0.012;

    // A release stamped `stamp` (0: the platform gives no stamp) at time `at`.
    void release(unsigned long stamp, double at);
    // A press stamped `stamp`: true when it repeats the release held back, which it then
    // drops; otherwise the held release stays for settle.
    bool repeats(unsigned long stamp);
    // The time of the release held back, once it is due (GRACE after it at `now`, at once
    // when it had no stamp) or, with `now` absent, at once; it is then no longer held.
    std::optional<double> settle(std::optional<double> now = std::nullopt);

private:
    struct Held {
        unsigned long stamp;
        double at;
    };
    std::optional<Held> _held;
};

}  // namespace vandrel
