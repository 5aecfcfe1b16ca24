// A routing-log capture made against the fake radio, paused and resumed on the way, read back
// by the coverage report: its figures are those of the packets the fake radio delivered.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "coverage/coverage_report.h"
#include "radio_fixture.h"
#include "scratch_dir.h"

namespace radio_testing {
namespace {

// Each test gets a fresh scratch folder, so the file checks below see only what that test wrote;
// heard is filled from the transport's callback thread and read by the test through Collector's
// lock.
class RoutingCapture : public ::testing::Test {
protected:
    static std::string read(const std::filesystem::path& path) { return read_file(path); }
    // Counts occurrences rather than lines: the search restarts one character past each match, so
    // a needle found twice on one line counts twice.
    static std::size_t count_lines_with(const std::string& text, const std::string& needle) {
        std::size_t count = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++count;
        return count;
    }

    // A transport on the race channel that logs into the folder, and what it passes on.
    std::unique_ptr<mesh_sync::MeshCoreTransport> capturing_transport(const TestRadio& radio) {
        // The channel name matches slot 1 of race_radio, which the start line later reports as
        // channel=1 name='Race'; the route log path only names the file, and capture stays paused
        // until route_resume.
        auto options = radio.transport_options("Race");
        options.route_log_path = (folder / "route.log").string();
        auto transport = std::make_unique<mesh_sync::MeshCoreTransport>(options);
        transport->on_receive = [this](const std::string& line) { heard.add(line); };
        return transport;
    }

    ScratchDir scratch;
    // Declared after scratch so it binds to a path that already exists; moving it above scratch
    // would bind to an unconstructed member.
    const std::filesystem::path& folder = scratch.path();
    Collector<std::string> heard;
};

// Every packet said on this mesh arrives twice, directly after 20 ms and through repeater 0xa1
// after 120 ms, so one say() yields two callbacks and two RX records.
fake_radio::Options race_radio() {
    fake_radio::Options options;
    options.radio.name = "T1";
    options.channels.push_back({1, fake_radio::Channel{"Race", meshcore::hashtag_secret("#Race")}});
    options.mesh = mesh_with({direct_route(20ms), repeater_route(0xa1, 120ms)});
    return options;
}

// Without route_log_path, route_resume cannot turn capture on; waiting for the answered send keeps
// the empty-folder check from passing before anything could have been written.
TEST_F(RoutingCapture, WithoutAPathNothingIsWrittenAnywhere) {
    TestRadio radio(race_radio());
    auto options = radio.transport_options("Race");
    mesh_sync::MeshCoreTransport transport(options);
    transport.route_resume();
    EXPECT_FALSE(transport.route_capturing());
    transport.start();
    transport.send("v1|x");
    ASSERT_TRUE(radio.wait_channel_sends(1));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(RoutingCapture, PausedCaptureAtConnectWritesNothing) {
    TestRadio radio(race_radio());
    auto owned = capturing_transport(radio);
    auto& transport = *owned;
    transport.start();
    radio.say("T2", "Race", "hb1|T2|1");
    // One say gives two receptions, and both arrive while capture is still paused, so no file is
    // created.
    ASSERT_TRUE(heard.wait_count(2));
    EXPECT_FALSE(std::filesystem::exists(folder / "route.log"));
    transport.route_resume();
    radio.say("T2", "Race", "hb1|T2|2");
    // Only the second message's two receptions are captured; the started line is absent because
    // the connect happened before route_resume.
    ASSERT_TRUE(heard.wait_count(4));
    const std::string log = read(folder / "route.log");
    EXPECT_EQ(count_lines_with(log, "  [RX] "), 2u);
    EXPECT_EQ(count_lines_with(log, "  [RX-RAW] "), 2u);
    EXPECT_EQ(count_lines_with(log, "=== routing log started"), 0u)
        << "the connect was not captured";
}

TEST_F(RoutingCapture, CaptureReadBackIntoACoverageReport) {
    TestRadio radio(race_radio());
    auto owned = capturing_transport(radio);
    auto& transport = *owned;
    // Resuming before start() captures the connect, so the started line appears exactly once.
    transport.route_resume();
    transport.start();
    EXPECT_TRUE(transport.route_capturing());

    // Three messages of tent T2, each heard straight and through repeater a1.
    for (int i = 1; i <= 3; ++i) radio.say("T2", "Race", "hb1|T2|" + std::to_string(i));
    ASSERT_TRUE(heard.wait_count(6));
    // Two sends of our own, each echoed back by the repeater.
    transport.send("v1|T1|42|1700000000|IN|||T1|1");
    transport.send("chat1|T1|it's quiet");
    // Heard reaches 8 from 6 peer receptions plus the repeater's echo of each of the two sends.
    ASSERT_TRUE(heard.wait_count(8, 20s));

    transport.route_pause();
    radio.say("T2", "Race", "hb1|T2|paused");
    ASSERT_TRUE(heard.wait_count(10));
    transport.route_resume();
    radio.say("T3", "Race", "hb1|T3|1");
    ASSERT_TRUE(heard.wait_count(12));
    // Stopping before the read means no further receptions can be appended while the log is
    // checked.
    transport.stop();

    const std::string log = read(folder / "route.log");
    EXPECT_EQ(count_lines_with(log, "  === routing log started  channel=1 name='Race' ==="), 1u);
    EXPECT_EQ(count_lines_with(log, "  [TX] channel=1 | msg='v1|T1|42|1700000000|IN|||T1|1'"), 1u);
    EXPECT_EQ(count_lines_with(log, "  [TX] channel=1 | msg=\"chat1|T1|it's quiet\""), 1u);
    // 10 = T2 three messages × 2 routes + 2 echoes + T3's 2 receptions; the 2 paused receptions
    // are excluded.
    EXPECT_EQ(count_lines_with(log, "  [RX] "), 10u);
    EXPECT_EQ(count_lines_with(log, "  [RX-RAW] "), 10u);
    EXPECT_EQ(count_lines_with(log, "paused"), 0u);
    EXPECT_EQ(count_lines_with(log, "  [EVT CHANNEL_INFO] "), 0u)
        << "the scan ran before the catch-all";
    EXPECT_GE(count_lines_with(log, "  [EVT OK] {}"), 2u);  // the sends' replies

    // "T1" is the radio's own name, which lets the report count the two echoed sends as own echoes
    // rather than peer receptions.
    const std::string report = mesh_sync::build_coverage_report(log, "test", std::nullopt, "T1");
    SCOPED_TRACE(report);
    // 4 straight receptions (T2 x3, T3) and 6 through a1 (T2 x3, our 2 echoes, T3).
    EXPECT_NE(report.find("RECEIVED PACKETS: 10  (physical receptions, incl. duplicates)"),
              std::string::npos);
    EXPECT_NE(report.find("  Direct (0 hops):     4"), std::string::npos);
    EXPECT_NE(report.find("  Via 1 repeater hop:  6"), std::string::npos);
    // 8 peer receptions = 6 from T2 + 2 from T3.
    EXPECT_NE(report.find("  = your own echoes 2 + peer receptions 8"), std::string::npos);
    EXPECT_NE(report.find("From T2 - 3 message(s):"), std::string::npos);
    EXPECT_NE(report.find("From T3 - 1 message(s):"), std::string::npos);
    EXPECT_NE(report.find("  Sends: 2   Echoed back (relayed): 2   No echo: 0"), std::string::npos);
}

}  // namespace
}  // namespace radio_testing
