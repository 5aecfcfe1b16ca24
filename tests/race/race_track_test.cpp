/*
 * Tests place_time, which puts a written clock time such as 14:32 or 14:32:09 on the calendar day
 * nearest the moment it was written. It also tests make_track, which builds a runner's track from
 * sheet entries and keeps only tents on the course. local() builds local times within one fixed
 * month through mktime. Setting tm_isdst to −1 lets mktime decide daylight saving, so expectations
 * follow the machine's zone just as place_time does.
 */
#include "race/race_track.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using race::Seconds;

Seconds local(int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 5;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return static_cast<Seconds>(std::mktime(&parts));
}

TEST(PlaceTime, PutsTheClockTimeOnTheDayItWasWritten) {
    struct Case {
        const char* name;
        const char* clock;
        Seconds written;
        std::optional<Seconds> at;
    };
    // The written moment picks the day. A clock time well after the writing time belongs to the
    // day before, as when 22:10 is typed at 03:05. One a little after it belongs to the next day,
    // as when 00:20 is written at 23:50. Strings that are not H:MM or H:MM:SS, or that have an
    // hour out of range, give nothing.
    const std::vector<Case> cases{
        {"same minute", "14:32", local(13, 14, 32), local(13, 14, 32)},
        {"seconds kept", "14:32:09", local(13, 14, 40), local(13, 14, 32) + 9},
        {"typed from paper hours later", "22:10", local(14, 3, 5), local(13, 22, 10)},
        {"before midnight, written after", "23:58", local(14, 0, 4), local(13, 23, 58)},
        {"writer's clock a little behind", "00:20", local(13, 23, 50), local(14, 0, 20)},
        {"no clock time", "7pm", local(13, 12, 0), std::nullopt},
        {"hour out of range", "24:00", local(13, 12, 0), std::nullopt},
        {"blank", " ", local(13, 12, 0), std::nullopt},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(race::place_time(each.clock, each.written), each.at) << each.name;
    }
}

TEST(Track, TakesOnlyCourseTentsAndKnowsWhereTheRunnerWasLastSeen) {
    const race::Course course{{{"Start", 0.0}, {"Aid 1", 10.0}, {"Aid 2", 20.0}}};
    const Seconds stamp = local(13, 16, 0);
    // "Car park" is not a course tent and is dropped. Start has only an out time, and entries may
    // come in any order.
    const race::Track track =
        race::make_track("214", false,
                         {{"Aid 1", "11:00", "11:20", {stamp, "A"}, {stamp, "A"}},
                          {"Start", "", "08:00", {}, {stamp, "S"}},
                          {"Car park", "12:00", "", {stamp, "C"}, {}}},
                         course);
    // With no in time, arrival falls back to the out time.
    EXPECT_EQ(track.arrival(0), local(13, 8, 0));  // out only
    EXPECT_EQ(track.arrival(1), local(13, 11, 0));
    EXPECT_EQ(track.arrival(2), std::nullopt);
    EXPECT_EQ(track.last_tent(), 1u);
    // last_seen is the latest time at the last tent, here the 11:20 out time at Aid 1.
    EXPECT_EQ(track.last_seen(), local(13, 11, 20));
}

}  // namespace
