// A gateway whose mesh leg is MeshCoreTransport on the fake-radio program: its simulated mesh
// brings every packet straight and through a repeater, and the radio hears its own sends.
#include <gtest/gtest.h>

#include <algorithm>

#include "eventually.h"
#include "line_collector.h"
#include "listening_process.h"
#include "radio/meshcore_transport.h"
#include "scratch_dir.h"
#include "transports/cell_transport.h"
#include "transports/gateway_transport.h"

namespace {

using namespace mesh_sync;
using test_support::eventually;

std::size_t count(LineCollector& collector, const std::string& line) {
    const auto lines = collector.lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(GatewayOverFakeRadio, LinesCrossOnceBetweenRadioMeshAndRelay) {
    ScratchDir dir;
    test_support::RelayServerProcess relay(RELAY_SERVER_BIN, dir / "relay.db");
    test_support::ListeningProcess radio(
        {FAKE_RADIO_BIN, "--tcp", "0", "--name", "Gateway", "--channel", "1:Race", "--verbose"});

    constexpr HttpTiming FAST{.poll = 0.1, .batch_max = 25, .batch_wait = 0.2};
    auto mesh = std::make_shared<MeshCoreTransport>(MeshCoreOptions{
        .channel_name = "Race", .tcp_host = "127.0.0.1", .tcp_port = std::to_string(radio.port)});
    auto cell = std::make_shared<CellTransport>(CellOptions{.agency = "NPS",
                                                            .event = "Spring Relay",
                                                            .station = "Gateway",
                                                            .url = relay.url(),
                                                            .timing = FAST});
    GatewayTransport gateway(cell, mesh);
    CellTransport remote({.agency = "NPS",
                          .event = "Spring Relay",
                          .station = "Remote",
                          .url = relay.url(),
                          .timing = FAST});
    LineCollector at_gateway, at_remote;
    gateway.on_receive = at_gateway.sink();
    remote.on_receive = at_remote.sink();
    gateway.start();
    remote.start();
    ASSERT_NE(gateway.mesh_as<MeshCoreTransport>(), nullptr);
    EXPECT_EQ(gateway.mesh_as<MeshCoreTransport>()->channel, 1);

    // A field station says the same check-in three times; the mesh repeats each.
    const std::string check_in = "v1|Aid 1|1|1700000000|12|Aid 1|08:00|||";
    for (int i = 0; i < 3; ++i) radio.write_line("say Aid1 Race " + check_in);
    ASSERT_TRUE(eventually([&] { return count(at_remote, check_in) == 1; }, 20));

    // A relay station's chat goes out on the radio once; the radio's echo does not come back.
    const std::string chat = "chat1|Remote|Aid 1|r1|road closed";
    remote.send(chat);
    ASSERT_TRUE(eventually([&] { return count(at_gateway, chat) == 1; }, 20));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(count(at_gateway, check_in), 1u);
    EXPECT_EQ(count(at_remote, check_in), 1u);
    EXPECT_EQ(count(at_gateway, chat), 1u);
    EXPECT_EQ(count(at_remote, chat), 0u);
    // The radio was handed the chat once (its frames are printed in hex).
    const std::string chat_hex = "726f616420636c6f736564";  // "road closed"
    const auto frames = radio.log();
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                            [&](const std::string& line) {
                                return line.find(chat_hex) != std::string::npos;
                            }),
              1);

    remote.stop();
    gateway.stop();
}

}  // namespace
