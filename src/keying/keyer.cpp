/*
 * Runs a paddle keyer as a state machine in integer sample time. lever() and release_all() record
 * debounced lever edges, and step() advances the clock to a limit, returning each key-down or
 * key-up edge as it falls due. An element goes from sounding through a one-dit gap to idle, where
 * _choose_next picks what follows from the held and remembered levers according to the mode. Speed
 * and mode are staged in _next_dit and _next_mode and take effect only when an element starts, so
 * one in progress keeps its timing.
 */
#include "keying/keyer.h"

#include <algorithm>
#include <cmath>

namespace cw {

namespace {

Paddle opposite(Paddle p) { return p == Paddle::dit ? Paddle::dah : Paddle::dit; }

char element_char(Paddle p) { return p == Paddle::dit ? '.' : '-'; }

}  // namespace

Keyer::Keyer(KeyerMode mode, double wpm, int rate)
    : _mode(mode), _next_mode(mode), _rate(rate), _bounce(std::llround(BOUNCE * rate)) {
    set_wpm(wpm);
    // The staged speed is copied at once so the first element already has a dit length.
    _dit = _next_dit;
}

void Keyer::set_wpm(double wpm) {
    // A dit is 1.2 / wpm seconds in samples, at least one: at 20 WPM and 48000 samples a second,
    // 0.06 s is 2880 samples. Speeds below 1 count as 1.
    _next_dit = std::max<std::int64_t>(1, std::llround(1.2 / std::max(wpm, 1.0) * _rate));
}

void Keyer::lever(Paddle paddle, bool closed, std::int64_t t) {
    // A time earlier than the keyer's clock acts at the current time, so the clock never runs
    // back.
    t = std::max(t, _now);
    Lever& l = _lever(paddle);
    l.raw = closed;
    // An edge inside the quiet time is bounce; when it ends, step() takes the lever as it is.
    if (t >= l.quiet_until && l.closed != closed) _accept(paddle, closed, t);
}

void Keyer::release_all(std::int64_t t) {
    t = std::max(t, _now);
    for (Paddle p : {Paddle::dit, Paddle::dah}) {
        Lever& l = _lever(p);
        l.raw = false;
        // Clearing remembered presses drops any element owed, so after the release only what is
        // already sounding finishes.
        l.remembered = false;
        if (l.closed) _accept(p, false, t);
    }
    _squeezed = false;
    _squeeze_owed = false;
}

void Keyer::_accept(Paddle p, bool closed, std::int64_t t) {
    Lever& l = _lever(p);
    l.closed = closed;
    l.quiet_until = t + _bounce;
    if (!closed) {
        // Opening the lever of a bug's dah ends that open-ended element now.
        if (_phase == Phase::sounding && _open_ended && p == _element) _phase_end = t;
        return;
    }
    l.closed_at = t;
    if (_phase == Phase::idle) return;  // step() starts the element at once
    // Latched on the press, so a tap shorter than the element still counts. A single lever
    // ignores the second lever of a squeeze altogether; a bug's dah sounds only while held.
    const bool squeeze = _both_closed();
    const bool ignored = (squeeze && _mode == KeyerMode::single_lever) ||
                         (_mode == KeyerMode::bug && p == Paddle::dah);
    if (!ignored) l.remembered = true;
    // A squeeze seen while an element sounds is noted; in iambic B it later owes one more element
    // of the other paddle.
    if (squeeze && _phase == Phase::sounding) _squeezed = true;
}

std::int64_t Keyer::_next_due() const {
    std::int64_t due = _phase == Phase::idle ? NEVER : _phase_end;
    for (const Lever& l : _levers) {
        // A lever whose raw state differs from the accepted one settles when its quiet time ends,
        // never earlier than now.
        if (l.raw != l.closed) due = std::min(due, std::max(l.quiet_until, _now));
    }
    return due;
}

std::optional<KeyEdge> Keyer::step(std::int64_t until) {
    for (;;) {
        if (_phase == Phase::idle) {
            const std::optional<Paddle> next = _choose_next();
            _squeeze_owed = false;
            if (next) return _start(*next);
        }
        const std::int64_t due = _next_due();
        // Nothing is due by until: the clock moves to until and the caller can step again later.
        if (due > until) {
            _now = std::max(_now, until);
            return std::nullopt;
        }
        _now = due;
        bool settled = false;
        for (Paddle p : {Paddle::dit, Paddle::dah}) {
            Lever& l = _lever(p);
            if (l.raw != l.closed && l.quiet_until <= _now) {
                _accept(p, l.raw, _now);
                settled = true;
            }
        }
        // A settled lever may start an element or end a bug's dah, so the state is looked at again
        // from the top.
        if (settled) continue;
        if (_phase == Phase::sounding && _phase_end <= _now) {
            _phase = Phase::gap;
            // A bug's dah is the operator's own timing, so nothing holds back what follows.
            _phase_end = _now + (_open_ended ? 0 : _dit);
            return KeyEdge{false, element_char(_element), _now};
        }
        if (_phase == Phase::gap && _phase_end <= _now) {
            _phase = Phase::idle;
            _phase_end = NEVER;
            // Iambic B owes the extra element after a squeeze even when both levers are already
            // open; _squeeze_owed is cleared at the next idle check, whether or not an element
            // starts.
            _squeeze_owed = _mode == KeyerMode::iambic_b && _squeezed;
        }
    }
}

std::optional<Paddle> Keyer::_choose_next() {
    const Paddle last = _element;
    const Paddle other = opposite(last);
    const auto held = [&](Paddle p) { return _lever(p).closed; };
    const auto remembered = [&](Paddle p) { return _lever(p).remembered; };
    const auto wanted = [&](Paddle p) { return held(p) || remembered(p); };
    // On equal closing times dit counts as closed first.
    const auto closed_first = [&] {
        return _lever(Paddle::dit).closed_at <= _lever(Paddle::dah).closed_at ? Paddle::dit
                                                                              : Paddle::dah;
    };
    switch (_mode) {
        case KeyerMode::iambic_a:
        case KeyerMode::iambic_b:
            // Iambic modes alternate: the other paddle wins whenever it is held, remembered or
            // owed, so a held squeeze gives dit-dah-dit-dah.
            if (wanted(other) || _squeeze_owed) return other;
            if (wanted(last)) return last;
            return std::nullopt;
        case KeyerMode::ultimatic:
            if (remembered(other)) return other;
            // With both levers held, ultimatic repeats the one closed last.
            if (_both_closed()) return opposite(closed_first());
            if (wanted(last)) return last;
            if (held(other)) return other;
            return std::nullopt;
        case KeyerMode::single_lever:
            // With both levers held, a single lever keeps sounding the one closed first.
            if (_both_closed()) return closed_first();
            if (remembered(other)) return other;
            if (wanted(last)) return last;
            if (held(other)) return other;
            return std::nullopt;
        case KeyerMode::bug:
            // The dah lever is a straight key: it sounds only while held.
            if (held(Paddle::dah)) return Paddle::dah;
            if (wanted(Paddle::dit)) return Paddle::dit;
            return std::nullopt;
    }
    return std::nullopt;
}

KeyEdge Keyer::_start(Paddle p) {
    _mode = _next_mode;
    _dit = _next_dit;
    // The press that chose this element is used up here.
    _lever(p).remembered = false;
    _element = p;
    _phase = Phase::sounding;
    _open_ended = _mode == KeyerMode::bug && p == Paddle::dah;
    // A dah lasts three dits, 8640 samples with a 2880-sample dit; a bug's dah has no end until
    // its lever opens.
    _phase_end = _open_ended ? NEVER : _now + (p == Paddle::dit ? _dit : 3 * _dit);
    // A squeeze already held at the start counts as one for iambic B.
    _squeezed = _both_closed();
    return KeyEdge{true, element_char(p), _now};
}

}  // namespace cw
