#pragma once
// Opens a Bluetooth LE link on a loop of its own and gives back the error, on a machine
// without a Bluetooth adapter.

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "meshcore_client/ble_link.h"

namespace meshcore {

struct BleOpenOutcome {
    std::optional<std::string> error;  // none: the link opened
    std::chrono::steady_clock::duration took;
};

inline BleOpenOutcome open_ble_and_wait(std::optional<std::string> address) {
    asio::io_context loop;
    BleOpenOutcome outcome;
    const auto began = std::chrono::steady_clock::now();
    asio::co_spawn(loop, open_ble_link(std::move(address)),
                   [&](std::exception_ptr failure, std::shared_ptr<Link> link) {
                       if (link) link->close();
                       try {
                           if (failure) std::rethrow_exception(failure);
                       } catch (const OpenError& error) {
                           outcome.error = error.what();
                       }
                   });
    loop.run_for(std::chrono::seconds(60));
    outcome.took = std::chrono::steady_clock::now() - began;
    return outcome;
}

inline constexpr const char* NO_ADAPTER =
    "No Bluetooth adapter found: connect the radio over USB or WiFi instead";

}  // namespace meshcore
