// The real mesh-sync program as stations and a gateway on MeshCore radios: each on a fake-radio
// of its own over TCP on 127.0.0.1, the radios sharing one simulated mesh through a file, and
// the gateway's relay the real relay-server on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "listening_process.h"
#include "station_process.h"

using namespace station_test;
using meshcore::testing::FakeRadioProcess;
using test_support::RelayServerProcess;

namespace {

constexpr auto CONNECT_LIMIT = std::chrono::seconds(60);  // 40 slot queries on a loaded machine

class RadioStationsTest : public testing::Test {
protected:
    std::vector<std::string> radio_args(const std::string& name) const {
        return {"--name", name, "--mesh", (_dir / "mesh").string()};
    }
    static std::vector<std::string> on(const FakeRadioProcess& radio) {
        return {"--radio", "tcp:127.0.0.1:" + std::to_string(radio.port)};
    }

    ScratchDir _dir;
};

// The bibs whose check-ins the station's radio has not confirmed, as its page is told.
std::vector<std::string> waiting_for_the_radio(Station& station) {
    const std::string said = "page at http://127.0.0.1:";
    const auto lines = station.lines();
    const auto page = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& line) { return line.starts_with(said); });
    if (page == lines.end()) return {"no page"};
    httplib::Client client("127.0.0.1", std::stoi(page->substr(said.size())));
    const auto answer = client.Get("/api/state");
    if (!answer || answer->status != 200) return {"no state"};
    return nlohmann::json::parse(answer->body)["link"]["unconfirmed"]
        .get<std::vector<std::string>>();
}

}  // namespace

TEST_F(RadioStationsTest, TwoConvergeAndACheckInWhileTheRadioIsGoneGoesOutWhenItIsBack) {
    std::optional<FakeRadioProcess> radio_a(std::in_place, radio_args("RA"));
    FakeRadioProcess radio_b(radio_args("RB"));
    const std::uint16_t port_a = radio_a->port;
    Station a(with(with(station_args("A", _dir), on(*radio_a)), {"--web", "127.0.0.1:0"}),
              "station ", CONNECT_LIMIT);
    Station b(with(station_args("B", _dir), on(radio_b)), "station ", CONNECT_LIMIT);
    check_in_on_both_sides_and_converge(a, b, 30);

    // The mesh hands each packet over twice, straight and through a repeater: one chat line.
    a.type("chat water low");
    ASSERT_TRUE(b.printed_starting("chat from A at ", 10.0, ": water low"));
    EXPECT_FALSE(eventually(
        [&] {
            const auto lines = b.lines();
            return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                       return line.ends_with(": water low");
                   }) > 1;
        },
        3));

    // A comment too long for a radio packet is cut to fit, and the volunteer is told to what.
    const std::string long_comment(80, 'x');
    a.type("comment 104 " + long_comment);
    ASSERT_TRUE(a.printed_starting("note: the comment was shortened to "));
    const auto lines = a.lines();
    const auto note = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("note: the comment was shortened to ");
    });
    const std::string kept = note->substr(note->rfind(' ') + 1);
    EXPECT_LT(kept.size(), long_comment.size());
    EXPECT_EQ(*note, "note: the comment was shortened to " + std::to_string(kept.size()) +
                         " characters to fit the line: " + kept);
    EXPECT_TRUE(b.printed("<- 104 comment: " + kept + " (from A)", 30));

    radio_a.reset();  // the radio is killed
    ASSERT_TRUE(a.printed("radio lost (tcp_disconnect)"));
    // The station goes on taking check-ins; this one waits for the radio.
    a.type("103");
    a.type("show 103");
    EXPECT_TRUE(a.printed_starting("103\tTent A\t"));
    EXPECT_FALSE(b.printed_starting("<- 103 in at Tent A ", 3));
    EXPECT_EQ(waiting_for_the_radio(a), std::vector<std::string>{"103"}) << "marked on the page";

    radio_a.emplace(radio_args("RA"), port_a);
    EXPECT_TRUE(a.printed("radio back", 60));
    EXPECT_TRUE(b.printed_starting("<- 103 in at Tent A ", 30));
    EXPECT_TRUE(eventually([&] { return waiting_for_the_radio(a).empty(); }, 10));
    EXPECT_TRUE(eventually([&] { return a.dump() == b.dump(); }, 30));
    a.type("quit");
    EXPECT_EQ(a.exit_status(), 0);
}

// The radio is still off when the station starts: the station starts all the same, takes
// check-ins, and connects when the radio comes.
TEST_F(RadioStationsTest, AStationStartedBeforeItsRadioConnectsWhenItComes) {
    std::optional<FakeRadioProcess> radio_a(std::in_place, radio_args("RA"));
    const std::uint16_t port_a = radio_a->port;
    radio_a.reset();  // nothing listens on its port now
    FakeRadioProcess radio_b(radio_args("RB"));
    Station a(with(station_args("A", _dir), {"--radio", "tcp:127.0.0.1:" + std::to_string(port_a)}),
              "station ", CONNECT_LIMIT);
    Station b(with(station_args("B", _dir), on(radio_b)), "station ", CONNECT_LIMIT);
    EXPECT_TRUE(
        a.printed("radio not there yet: nothing answers at 127.0.0.1:" + std::to_string(port_a) +
                  " (connection refused); check-ins are kept for it and go out once it "
                  "answers"));
    a.type("101");
    EXPECT_TRUE(a.printed_starting("-> 101\tTent A\t"));

    radio_a.emplace(radio_args("RA"), port_a);
    EXPECT_TRUE(a.printed("radio back", 60));
    EXPECT_TRUE(b.printed_starting("<- 101 in at Tent A ", 30));
    a.type("quit");
    EXPECT_EQ(a.exit_status(std::chrono::seconds(30)), 0);
}

TEST_F(RadioStationsTest, ACheckInStillWaitingForTheRadioAtTheQuitIsReportedNotSent) {
    std::optional<FakeRadioProcess> radio(std::in_place, radio_args("RA"));
    Station a(with(station_args("A", _dir), on(*radio)), "station ", CONNECT_LIMIT);
    radio.reset();
    ASSERT_TRUE(a.printed("radio lost (tcp_disconnect)"));
    a.type("103");
    a.type("quit");
    // A reconnect attempt under way ends first: up to the radio's connect time-out.
    EXPECT_EQ(a.exit_status(std::chrono::seconds(30)), 0);
    EXPECT_TRUE(a.printed_starting("radio: not sent: v2|A|"));
    const auto lines = a.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("radio: not sent: v2|A|") &&
               line.find("|103|i|Tent A|") != line.npos &&
               line.ends_with("(stopped before the radio confirmed it)");
    }));
}

// A chat typed while the radio is away is kept over a stop and a restart, and goes out then,
// with the time it was written.
TEST_F(RadioStationsTest, AChatWaitingForTheRadioSurvivesARestart) {
    std::optional<FakeRadioProcess> radio_a(std::in_place, radio_args("RA"));
    const std::uint16_t port_a = radio_a->port;
    FakeRadioProcess radio_b(radio_args("RB"));
    const auto a_args =
        with(with(station_args("A", _dir), on(*radio_a)), {"--state", (_dir / "a.state").string()});
    Station b(with(station_args("B", _dir), on(radio_b)), "station ", CONNECT_LIMIT);
    {
        Station a(a_args, "station ", CONNECT_LIMIT);
        radio_a.reset();
        ASSERT_TRUE(a.printed("radio lost (tcp_disconnect)"));
        a.type("chat out of cups, send 200");
        a.type("quit");
        EXPECT_EQ(a.exit_status(std::chrono::seconds(30)), 0);
        EXPECT_TRUE(a.printed("chat kept for the next start: out of cups, send 200"));
    }
    radio_a.emplace(radio_args("RA"), port_a);
    Station a(a_args, "station ", CONNECT_LIMIT);
    EXPECT_TRUE(a.printed("chat from before the stop sent again: out of cups, send 200"));
    EXPECT_TRUE(b.printed_starting("chat from A at ", 30.0, ": out of cups, send 200"));
    a.type("quit");
    EXPECT_EQ(a.exit_status(std::chrono::seconds(30)), 0);
    const auto lines = a.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("chat kept"); }),
              0)
        << "sent, so no longer kept";
}

TEST_F(RadioStationsTest, AGatewayOnTheRadioJoinsItToTheRelay) {
    ::setenv("XDG_STATE_HOME", (_dir / "state").c_str(), 1);
    RelayServerProcess relay(RELAY_SERVER_BIN, _dir / "relay.db");
    const std::vector<std::string> event{"--relay",     relay.url(), "--agency",
                                         "Test Agency", "--event",   "Ridge Run"};
    FakeRadioProcess gateway_radio(radio_args("GW"));
    FakeRadioProcess radio_b(radio_args("RB"));
    Station gateway(with(with({"--gateway"}, on(gateway_radio)), event), "gateway ", CONNECT_LIMIT);
    Station a(with(station_args("A", _dir), event));
    Station b(with(station_args("B", _dir), on(radio_b)), "station ", CONNECT_LIMIT);
    // Batches leave the relay transport up to ten seconds apart and are polled every five.
    check_in_on_both_sides_and_converge(a, b, 60);
    EXPECT_TRUE(gateway.printed_starting("forwarded "));

    // The gateway says when its radio goes and comes back.
    gateway_radio.control("close");
    EXPECT_TRUE(gateway.printed("radio lost (tcp_disconnect)"));
    EXPECT_TRUE(gateway.printed("radio back", 60));
    gateway.signal(SIGINT);
    EXPECT_EQ(gateway.exit_status(), 0);
}
