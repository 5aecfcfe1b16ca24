// The check with a real radio and adapter (docs/bluetooth.md); skipped unless
// VANDREL_BLE_RADIO names the radio ("any" for the first one found). It opens the link, starts
// a session, queries the radio, and waits for the radio to be switched off.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cstdlib>
#include <iostream>

#include "meshcore_client/ble_link.h"
#include "meshcore_client/client.h"

namespace meshcore {
namespace {

using namespace std::chrono_literals;

TEST(BleRadioCheck, SessionQueriesAndDisconnect) {
    const char* wanted = std::getenv("VANDREL_BLE_RADIO");
    if (!wanted || !*wanted) GTEST_SKIP() << "set VANDREL_BLE_RADIO to check a real radio";
    std::optional<std::string> address;
    if (std::string(wanted) != "any") address = wanted;

    asio::io_context loop;
    std::optional<std::string> reason;
    std::shared_ptr<Client> client;
    asio::co_spawn(
        loop,
        [&]() -> asio::awaitable<void> {
            const BleOptions ble;
            const OpenOptions options;
            client = co_await Client::open_link(co_await open_ble_link(address, ble), options);
            const auto* name = client->self_info().get<std::string>("name");
            EXPECT_TRUE(name && !name->empty());
            std::cout << "radio: " << (name ? *name : "(no name)") << std::endl;
            const Event battery = co_await client->get_battery();
            EXPECT_FALSE(battery.is_error()) << repr(battery.payload);
            const Event channel = co_await client->get_channel(0);
            EXPECT_FALSE(channel.is_error()) << repr(channel.payload);
            std::cout << "channel 0: " << repr(channel.payload) << "\nnow switch the radio off"
                      << std::endl;
            client->subscribe(EventKind::DISCONNECTED, [&](const Event& event) {
                if (const auto* why = event.payload.get<std::string>("reason")) reason = *why;
                loop.stop();
            });
        },
        [](std::exception_ptr failure) {
            if (failure) std::rethrow_exception(failure);
        });
    loop.run_for(120s);
    EXPECT_EQ(reason, "ble_disconnect");
    client.reset();
}

}  // namespace
}  // namespace meshcore
