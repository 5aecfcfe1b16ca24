#include "app/key_repeat.h"

namespace vandrel {

void KeyRepeat::release(unsigned long stamp, double at) { _held = Held{stamp, at}; }

bool KeyRepeat::repeats(unsigned long stamp) {
    if (!_held || stamp == 0 || stamp != _held->stamp) {
        return false;
    }
    _held.reset();
    return true;
}

std::optional<double> KeyRepeat::settle(std::optional<double> now) {
    // Without a stamp no press can show a repeat: nothing to wait for.
    if (!_held || (now && _held->stamp != 0 && *now - _held->at < GRACE)) {
        return std::nullopt;
    }
    const double at = _held->at;
    _held.reset();
    return at;
}

}  // namespace vandrel
