/*
 * Checks parse_course, which returns either a Course or an error string. A parameterised suite
 * feeds well-formed files and compares each tent's name and optional km in order. Those files
 * cover a plain file, one with no Km column, a blank Km, a semicolon file with a byte-order mark,
 * CRLF, quoted headers in swapped order and decimal commas, and one with odd header case, padding
 * and blank lines. A table of bad files pins the exact error text, including the line number, and
 * a last test checks leg_km and the case-sensitive index_of.
 */
#include "race/course_csv.h"

#include <gtest/gtest.h>

namespace {

using race::Course;
using race::parse_course;

// In km, an empty optional stands for a tent with no distance. name becomes the test-name suffix
// through the lambda passed to INSTANTIATE_TEST_SUITE_P, so it must be a valid identifier.
struct GoodCourse {
    const char* name;
    const char* text;
    std::vector<std::string> tents;
    std::vector<std::optional<double>> km;
};

class CourseFileReads : public testing::TestWithParam<GoodCourse> {};

TEST_P(CourseFileReads, TentsInOrderWithTheirKm) {
    const auto parsed = parse_course(GetParam().text);
    // On failure, the streamed text shows the reader's own error message rather than just a wrong
    // variant.
    ASSERT_TRUE(std::holds_alternative<Course>(parsed)) << std::get<std::string>(parsed);
    const Course& course = std::get<Course>(parsed);
    ASSERT_EQ(course.tents.size(), GetParam().tents.size());
    for (std::size_t i = 0; i < course.tents.size(); ++i) {
        EXPECT_EQ(course.tents[i].name, GetParam().tents[i]);
        EXPECT_EQ(course.tents[i].km, GetParam().km[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CourseFileReads,
    testing::Values(GoodCourse{"plain",
                               "Tent,Km\nStart,0\nAid 1,12.5\nFinish,30\n",
                               {"Start", "Aid 1", "Finish"},
                               {0.0, 12.5, 30.0}},
                    GoodCourse{"no_km", "Tent\nStart\nRidge\n", {"Start", "Ridge"}, {{}, {}}},
                    GoodCourse{"some_km_blank",
                               "Tent,Km\nStart,0\nRidge,\nFinish,20\n",
                               {"Start", "Ridge", "Finish"},
                               {0.0, {}, 20.0}},
                    GoodCourse{"excel_europe",
                               "\xEF\xBB\xBF\"Km\";\"Tent\"\r\n0;Start\r\n7,5;Col\r\n\r\n",
                               {"Start", "Col"},
                               {0.0, 7.5}},
                    GoodCourse{"header_case_and_blank_lines",
                               "\n\nTENT , km\n A ,1\n\nB,2",
                               {"A", "B"},
                               {1.0, 2.0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CourseFile, SaysWhatIsWrongAndWhere) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"", "the course file is empty"},
        {"Name,Km\nA,1\n", "line 1: the header needs a Tent column"},
        {"Tent,Km\nA,1\nA,2\n", "line 3: tent A comes twice"},
        {"Tent,Km\nA,one\n", "line 2: Km must be a number, not one"},
        {"Tent,Km\nA,-3\n", "line 2: Km must be a number, not -3"},
        {"Tent,Km\nA,nan\n", "line 2: Km must be a number, not nan"},
        {"Tent,Km\nA,inf\n", "line 2: Km must be a number, not inf"},
        {"Tent,Km\nA,10\nB,4\n", "line 3: Km goes back from the tent before"},
        {"Tent,Km\n,4\n", "line 2: the tent has no name"},
        {"Tent\n\n", "the course file names no tent"},
    };
    // Each case must produce the error alternative. ASSERT stops at the first file that parses,
    // and the streamed text names it.
    for (const auto& [text, why] : cases) {
        const auto parsed = parse_course(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
        EXPECT_EQ(std::get<std::string>(parsed), why);
    }
}

TEST(CourseFile, LegDistancesNeedBothEnds) {
    const Course course = std::get<Course>(parse_course("Tent,Km\nA,0\nB,\nC,9\nD,15\n"));
    // leg_km(i) is the distance from tent i to tent i+1. A's leg to B has no value because B's km
    // is blank, whereas leg_km(2) is D−C = 15−9 = 6.
    EXPECT_EQ(course.leg_km(0), std::nullopt);
    EXPECT_EQ(course.leg_km(2), 6.0);
    // Index 3 is the finish D, so there is no next tent and no leg.
    EXPECT_EQ(course.leg_km(3), std::nullopt);  // past the finish
    EXPECT_EQ(course.index_of("C"), 2u);
    EXPECT_EQ(course.index_of("c"), std::nullopt);
}

}  // namespace
