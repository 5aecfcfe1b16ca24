/*
 * Starts socat to link two ptys at paths inside a scratch folder, then polls every 10 ms until
 * both links exist, because socat makes them only after it has started.
 */
#include "pty_pair.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace test_support {

using namespace std::chrono_literals;

// _folder is declared before _socat, so the folder exists when these paths are built.
PtyPair::PtyPair()
    : _socat({"/usr/bin/socat", "pty,raw,echo=0,link=" + radio_end(),
              "pty,raw,echo=0,link=" + app_end()}) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(radio_end()) || !std::filesystem::exists(app_end())) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("socat did not make its ptys");
        }
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace test_support
