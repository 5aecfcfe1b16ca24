#pragma once
// Requests per second per client address, as a token bucket: a client may burst to twice its
// rate and is then held to the rate.

#include <mutex>
#include <string>
#include <unordered_map>

namespace relay {

class RateLimiter {
public:
    // `per_second` 0 or less lets everything through.
    explicit RateLimiter(double per_second);

    // True when the client may make one more request at `now` (seconds, any monotonic origin).
    bool allow(const std::string& client, double now);

private:
    struct Allowance {
        double tokens;
        double stamp;
    };

    const double _rate;
    const double _burst;
    std::mutex _mutex;
    std::unordered_map<std::string, Allowance> _clients;
};

}  // namespace relay
