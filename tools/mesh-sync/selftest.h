#pragma once
// The headless self-test: the check-in codec, the merge, the node and the heartbeat, on tables
// in memory and a transport that only records what it is given. No file, port or radio.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace mesh_sync::tool {

struct SelftestState;

// A check fails by returning false, or by throwing SelftestFailure to report another label.
struct SelftestCheck {
    std::string label;
    std::function<bool(SelftestState&)> passes;
};

struct SelftestFailure {
    std::string label;
};

// The thirty checks, in the order they run; later checks build on what earlier ones did.
std::vector<SelftestCheck> selftest_checks();

// Runs the checks until the first failure. Prints "SELFTEST OK  (N checks passed)" or
// "FAIL: <label>" and returns the process exit status.
int run_selftest(const std::vector<SelftestCheck>& checks, std::ostream& out);

// The "--selftest" mode.
int _selftest();

}  // namespace mesh_sync::tool
