/*
 * Tests run_selftest over the list from selftest_checks. When every check passes it prints one OK
 * line with the count and returns 0. When a check fails it stops at that check, prints FAIL with
 * the check's label, and returns 1. A thrown SelftestFailure prints its own text in place of the
 * label. Failures are forced by replacing the passes callback of single checks in a copy of the
 * list.
 */
#include "selftest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace mesh_sync::tool;

// The first and last labels pin the order of the list, not only its length.
TEST(Selftest, AllThirtyChecksPass) {
    const auto checks = selftest_checks();
    ASSERT_EQ(checks.size(), 30u);
    EXPECT_EQ(checks.front().label, "round-trip with |, newline, backslash");
    EXPECT_EQ(checks.back().label, "heartbeat: own ignored, other station reported");

    std::ostringstream out;
    EXPECT_EQ(run_selftest(checks, out), 0);
    EXPECT_EQ(out.str(), "SELFTEST OK  (30 checks passed)\n");
}

TEST(Selftest, TheFirstBrokenCheckIsNamedAndEndsTheRun) {
    auto checks = selftest_checks();
    bool later_check_ran = false;
    // Check 18 sets the flag if it runs, which shows whether the run went on past the first
    // failure.
    checks[17].passes = [](SelftestState&) { return false; };
    checks[18].passes = [&](SelftestState&) { return later_check_ran = true; };

    std::ostringstream out;
    EXPECT_EQ(run_selftest(checks, out), 1);
    EXPECT_EQ(out.str(), "FAIL: toggle off -> comment suppressed on the wire\n");
    EXPECT_FALSE(later_check_ran);
}

TEST(Selftest, ACheckThatThrowsFailsUnderItsLabel) {
    auto checks = selftest_checks();
    // Any other exception also fails the check, reported under the check's own label.
    checks[4].passes = [](SelftestState&) -> bool { throw std::runtime_error("boom"); };

    std::ostringstream out;
    EXPECT_EQ(run_selftest(checks, out), 1);
    EXPECT_EQ(out.str(), "FAIL: first event applied\n");
}

TEST(Selftest, ACheckMayFailUnderAnotherLabel) {
    auto checks = selftest_checks();
    // SelftestFailure carries its own message, which is printed instead of the label of the check
    // that threw it.
    checks[3].passes = [](SelftestState&) -> bool { throw SelftestFailure{"should have raised"}; };

    std::ostringstream out;
    EXPECT_EQ(run_selftest(checks, out), 1);
    EXPECT_EQ(out.str(), "FAIL: should have raised\n");
}
