#pragma once

#include <chrono>
#include <thread>

namespace test_support {

// Waits until `done` holds or `seconds` pass; gives the last answer of `done`.
template <class Check>
bool eventually(Check done, double seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace test_support
