// Control lines, fault switches and the program's command line.

#include "fake-radio/control.h"

#include <gtest/gtest.h>

#include "fake-radio/command_line.h"
#include "fake-radio/faults.h"

namespace fake_radio {
namespace {

using namespace std::chrono_literals;

TEST(ControlTest, ReadsEachKindOfLine) {
    // A quoted station name may hold spaces. The message text is trimmed at both ends but keeps
    // its inner double space. "#bot" is read as the channel, not a comment, because it is not at
    // the start of the line.
    auto say = parse_control_line("  say \"Roy B\" #bot  CQ CQ  DE ROY ");
    ASSERT_TRUE(say.command);
    const Say& s = std::get<Say>(*say.command);
    EXPECT_EQ(s.station, "Roy B");
    EXPECT_EQ(s.channel, "#bot");
    EXPECT_EQ(s.text, "CQ CQ  DE ROY");

    // Arguments are an interval in milliseconds, a count, and then an ordinary say line. numbered
    // replaces {n} with the given number.
    auto every = parse_control_line("every 500 3 say W9XYZ 0 test {n} of 3");
    ASSERT_TRUE(every.command);
    const Every& e = std::get<Every>(*every.command);
    EXPECT_EQ(e.interval, 500ms);
    EXPECT_EQ(e.count, 3);
    EXPECT_EQ(numbered(e.say.text, 2), "test 2 of 3");

    EXPECT_EQ(std::get<Sleep>(*parse_control_line("sleep 250").command).duration, 250ms);
    EXPECT_EQ(std::get<SetFaults>(*parse_control_line("fault drop=2 junk").command).specs,
              (std::vector<std::string>{"drop=2", "junk"}));
    EXPECT_EQ(std::get<SetBattery>(*parse_control_line("battery 3600").command).millivolts, 3600);
    EXPECT_TRUE(std::holds_alternative<CloseLink>(*parse_control_line("close").command));
    EXPECT_TRUE(std::holds_alternative<Quit>(*parse_control_line("quit").command));

    // Blank and comment lines give neither a command nor an error, which separates them from
    // refused lines, where error is non-empty.
    for (const char* nothing : {"", "   ", "# a comment"}) {
        auto parsed = parse_control_line(nothing);
        EXPECT_FALSE(parsed.command);
        EXPECT_TRUE(parsed.error.empty()) << nothing;
    }
}

TEST(ControlTest, RefusesBadLinesWithAReason) {
    // Each of these is refused with a reason: say without message text, an unclosed quote, a zero
    // interval, a count that is not a number, an unknown inner verb, sleep with a missing or
    // negative duration, fault with no spec or an unknown one, a battery value of 70000, close
    // with an argument, and an unknown verb.
    for (const char* bad : {"say W9XYZ Public", "say \"W9 Public hi", "every 0 3 say A 0 hi",
                            "every 10 x say A 0 hi", "every 10 3 shout A 0 hi", "sleep", "sleep -4",
                            "fault", "fault nosuch", "battery 70000", "close now", "launch"}) {
        auto parsed = parse_control_line(bad);
        EXPECT_FALSE(parsed.command) << bad;
        EXPECT_FALSE(parsed.error.empty()) << bad;
    }
}

TEST(FaultsTest, SwitchesOnAndOffAndClears) {
    Faults faults;
    for (const char* spec : {"drop=2", "delay=1500", "mute", "interleave", "refuse-rename",
                             "close-after=3", "junk=on", "split", "merge"}) {
        // apply_fault gives a falsy result when it accepts a spec and a truthy one when it
        // refuses.
        EXPECT_FALSE(apply_fault(faults, spec)) << spec;
    }
    EXPECT_EQ(faults.drop_replies, 2);
    EXPECT_EQ(faults.reply_delay, 1500ms);
    EXPECT_TRUE(faults.mute && faults.interleave && faults.junk && faults.split && faults.merge);
    // A bare refuse-rename sets the value 6, and an explicit =5 overrides it.
    EXPECT_EQ(faults.refuse_rename, 6);
    EXPECT_EQ(faults.close_after, 3);

    EXPECT_FALSE(apply_fault(faults, "refuse-rename=5"));
    EXPECT_EQ(faults.refuse_rename, 5);
    EXPECT_FALSE(apply_fault(faults, "mute=off"));
    EXPECT_FALSE(faults.mute);
    // clear brings every switch back to a default-constructed Faults.
    EXPECT_FALSE(apply_fault(faults, "clear"));
    EXPECT_EQ(faults, Faults{});

    for (const char* bad : {"drop", "drop=-1", "delay=soon", "mute=maybe", "interleave=1",
                            "refuse-rename=0", "explode"}) {
        EXPECT_TRUE(apply_fault(faults, bad)) << bad;
    }
}

TEST(CommandLineTest, BuildsTheRadioOptions) {
    CommandLine line = parse_command_line(
        {"--tcp", "0", "--name", "K1ABC", "--channel", "1:#test", "--channel",
         "2:CW:000102030405060708090a0b0c0d0e0f", "--path-hash-size", "3", "--route",
         "direct:1:-50", "--mesh", "/tmp/m", "--fault", "delay=100", "-e", "sleep 5", "-v"});
    EXPECT_EQ(line.options.tcp_port, 0);
    EXPECT_EQ(line.options.radio.name, "K1ABC");
    ASSERT_EQ(line.options.channels.size(), 2u);
    // A channel given only a name gets its secret from hashtag_secret, while "slot:name:32 hex
    // digits" sets the 16-byte secret directly, ending here in 0x0f.
    EXPECT_EQ(line.options.channels[0].second.secret, meshcore::hashtag_secret("#test"));
    EXPECT_EQ(line.options.channels[1].first, 2u);
    EXPECT_EQ(line.options.channels[1].second.secret[15], 0x0f);
    EXPECT_EQ(line.options.radio.path_hash_size, 3);
    EXPECT_EQ(line.routes.size(), 1u);
    EXPECT_EQ(line.mesh_file, "/tmp/m");
    EXPECT_EQ(line.options.faults.reply_delay, 100ms);
    EXPECT_EQ(line.control_lines, std::vector<std::string>{"sleep 5"});
    EXPECT_TRUE(line.options.verbose);
}

TEST(CommandLineTest, RefusesWhatCannotWork) {
    // Neither of the first two lines gives --tcp, and both are refused. The rest are refused in
    // turn for a port out of range, a missing port value, slot 40, a 2-byte secret, hash size 4,
    // an incomplete route, an unknown fault, a -e line that fails to parse, an unreadable script
    // and an unknown flag.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--name", "K1ABC"},
        {"--tcp", "70000"},
        {"--tcp"},
        {"--tcp", "0", "--channel", "40:CW"},
        {"--tcp", "0", "--channel", "1:CW:0011"},
        {"--tcp", "0", "--path-hash-size", "4"},
        {"--tcp", "0", "--route", "direct"},
        {"--tcp", "0", "--fault", "nosuch"},
        {"--tcp", "0", "-e", "say nobody"},
        {"--tcp", "0", "--script", "/nonexistent/script"},
        {"--tcp", "0", "--frobnicate"},
    };
    for (const auto& args : bad) {
        EXPECT_THROW(parse_command_line(args), std::invalid_argument)
            << ::testing::PrintToString(args);
    }
    // --help alone is accepted and sets help, even though --tcp is missing.
    EXPECT_TRUE(parse_command_line({"--help"}).help);
}

}  // namespace
}  // namespace fake_radio
