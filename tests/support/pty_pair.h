#pragma once
// Two linked ptys made by socat, in a private folder of their own: a serial cable between a
// radio's end and an app's end.

#include <string>

#include "child_process.h"
#include "scratch_dir.h"

namespace test_support {

class PtyPair {
public:
    // Throws std::runtime_error when socat has not made both ends within 10 s.
    PtyPair();

    std::string radio_end() const { return (_folder / "radio").string(); }
    std::string app_end() const { return (_folder / "app").string(); }
    // Like pulling the cable: the app's end reports an error.
    void cut() { _socat.stop(); }

private:
    ScratchDir _folder;
    ChildProcess _socat;
};

}  // namespace test_support
