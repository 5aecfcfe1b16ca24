#pragma once
// Misbehaviour on demand, for testing clients against a radio that goes wrong.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fake_radio {

struct Faults {
    int drop_replies = 0;                      // the next N commands get no reply
    std::chrono::milliseconds reply_delay{0};  // every reply waits this long (pushes do not)
    bool mute = false;                         // commands are read and never answered
    bool interleave = false;                   // foreign traffic is heard before every reply
    std::optional<std::uint8_t> refuse_rename = std::nullopt;  // renames get ERR with this code
    int close_after = 0;  // the Nth command from now closes the link
    bool junk = false;    // junk bytes before every frame
    bool split = false;   // every frame written in small pieces
    bool merge = false;   // frames written together, several per write

    bool operator==(const Faults&) const = default;
};

// Applies one fault given as "NAME" or "NAME=VALUE": drop=N, delay=MS, mute[=off],
// interleave[=off], refuse-rename[=CODE|off], close-after=N, junk[=off], split[=off],
// merge[=off], or clear.
// Gives an error text for anything else.
std::optional<std::string> apply_fault(Faults& faults, std::string_view spec);

// The fault names and values, one per line, for help texts.
extern const char* const FAULT_HELP;

}  // namespace fake_radio
