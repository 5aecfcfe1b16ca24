/*
 * Keeps one token bucket per client under one mutex, refilled from the time since that client's
 * last request rather than by a timer.
 */
#include "rate_limiter.h"

#include <algorithm>

namespace relay {

namespace {
// Beyond this many remembered clients, the ones back at a full allowance are forgotten.
constexpr std::size_t MAX_CLIENTS = 10000;
}  // namespace

RateLimiter::RateLimiter(double per_second) : _rate(per_second), _burst(2.0 * per_second) {}

bool RateLimiter::allow(const std::string& client, double now) {
    if (_rate <= 0) return true;
    std::lock_guard lock(_mutex);
    // An entry that would be back at a full burst behaves like a fresh one, so dropping it changes
    // no answer.
    if (_clients.size() > MAX_CLIENTS) {
        std::erase_if(_clients, [&](const auto& entry) {
            return entry.second.tokens + (now - entry.second.stamp) * _rate >= _burst;
        });
    }
    auto [found, fresh] = _clients.try_emplace(client, Allowance{_burst, now});
    Allowance& allowance = found->second;
    if (!fresh) {
        allowance.tokens = std::min(_burst, allowance.tokens + (now - allowance.stamp) * _rate);
        allowance.stamp = now;
    }
    if (allowance.tokens < 1.0) return false;
    allowance.tokens -= 1.0;
    return true;
}

}  // namespace relay
