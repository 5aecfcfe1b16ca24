// Judging the other stations' clocks from the lines they send: a line's number is its sender's
// clock when sent, late lines only look behind, and an in time taken at the edit tells the
// author's wall clock.
#include "station/peer_clocks.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "text/time_stamp.h"

namespace {

using checkin::clock_warning;
using checkin::ClockSkew;
using checkin::PeerClocks;
using mesh_sync::RecordKind;
using mesh_sync::RecordLine;

constexpr std::int64_t NOW = 1'781'000'000'000;  // ms
constexpr std::int64_t MIN = 60'000;

// A register of `author`'s sent by `sender` as line `seq`, with an in time read from `wall`.
RecordLine line(std::string sender, std::int64_t seq, std::string wall = "10:00:00",
                std::int64_t edit_ms = NOW, std::string author = {}) {
    if (author.empty()) author = sender;
    static int bib = 100;
    return {std::move(sender),
            seq,
            std::to_string(++bib),
            {RecordKind::in_time, "Aid"},
            {std::move(wall), {}, {edit_ms / 1000, std::move(author)}}};
}

// Our wall clock at `ms`, moved by `seconds`, as an in time reads.
std::string wall_at(std::int64_t ms, std::int64_t seconds) {
    return text_base::local_stamp(static_cast<std::time_t>(ms / 1000 + seconds)).substr(11);
}

struct Heard {
    std::int64_t at;  // ms after NOW
    RecordLine line;
};

TEST(PeerClocks, JudgesASendersClockFromTheNewestLookingLine) {
    struct Case {
        const char* what;
        std::vector<Heard> lines;
        std::vector<ClockSkew> expected;
    };
    const Case cases[] = {
        {"one line five minutes ahead is enough: lateness only makes a clock look behind",
         {{0, line("B", NOW + 5 * MIN + 300)}},
         {{"B", 300}}},
        {"behind on lines heard minutes apart",
         {{0, line("B", NOW - 5 * MIN)}, {3 * MIN, line("B", NOW - 2 * MIN - 200)}},
         {{"B", -300}}},
        {"a backlog in one burst looks behind but proves nothing",
         {{0, line("B", NOW - 50 * MIN)},
          {200, line("B", NOW - 20 * MIN)},
          {900, line("B", NOW - 5 * MIN)}},
         {}},
        {"one fresh line among old ones sets the clock right",
         {{0, line("B", NOW - 50 * MIN)},
          {MIN, line("B", NOW + MIN - 40 * MIN)},
          {4 * MIN, line("B", NOW + 4 * MIN - 800)}},
         {{"B", 0}}},
        {"lines older than the window are forgotten",
         {{0, line("B", NOW + 30 * MIN)}, {11 * MIN, line("B", NOW + 11 * MIN - 2000)}},
         {{"B", -2}}},
        {"our own lines, forwarded numbers and counters are no clocks",
         {{0, line("A", NOW + 9 * MIN)}, {0, line("B", -NOW)}, {0, line("C", 42)}},
         {}},
    };
    for (const auto& c : cases) {
        PeerClocks clocks("A");
        for (const auto& heard : c.lines) clocks.heard(heard.line, NOW + heard.at);
        EXPECT_EQ(clocks.skews(NOW + c.lines.back().at), c.expected) << c.what;
    }
}

TEST(PeerClocks, JudgesAnAuthorsWallClockFromTimesTakenAtTheEdit) {
    PeerClocks clocks("A");
    // An hour ahead on the wall (a time zone set wrong) with its Unix clock right.
    for (int i = 0; i < 2; ++i) {
        const std::int64_t edit = NOW - i * MIN - 7000;
        clocks.heard(line("B", edit, wall_at(edit, 3600), edit), NOW);
    }
    EXPECT_EQ(clocks.skews(NOW), (std::vector<ClockSkew>{{"B", -7}})) << "two edits are too few";
    clocks.heard(line("C", NOW, wall_at(NOW - 5 * MIN, 3600), NOW - 5 * MIN, "B"), NOW);
    EXPECT_EQ(clocks.skews(NOW), (std::vector<ClockSkew>{{"B", 3593}, {"C", 0}}))
        << "a register of B's resent by C tells B's wall clock";

    // Times typed from paper (whole minutes, earlier) and edits over an hour old leave it.
    PeerClocks typed("A");
    for (int i = 0; i < 4; ++i) {
        const std::int64_t edit = NOW - i * MIN;
        typed.heard(line("B", -1, wall_at(edit - 45 * MIN, 0).substr(0, 5) + ":00", edit), NOW);
        typed.heard(line("B", -1, wall_at(edit, 600), edit - 70 * MIN), NOW);
    }
    EXPECT_TRUE(typed.skews(NOW).empty());
}

TEST(PeerClocks, TheWarningNamesTheOddClock) {
    EXPECT_EQ(clock_warning({{"B", 100}, {"C", -119}}), "");
    EXPECT_EQ(clock_warning({{"B", 0}, {"C", 420}, {"D", -3700}}),
              "Clock trouble: the clock of C is 7 min ahead of this station's, the clock of D "
              "is 62 min behind. Times entered there are off by as much.");
    EXPECT_EQ(clock_warning({{"B", 300}}),
              "Clock trouble: the clock of B is 5 min ahead of this station's. Times entered "
              "there are off by as much.")
        << "with one peer, no majority says which clock is wrong";
    EXPECT_EQ(clock_warning({{"B", 300}, {"C", 290}, {"D", 20}}),
              "Clock trouble: this computer's clock is 5 min behind the other stations'. Set its "
              "time and time zone.");
}

}  // namespace
