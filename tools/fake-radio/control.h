#pragma once
// Control lines for a running radio, from a script file, standard input or a test:
//   say STATION CHANNEL TEXT...        a station's message on a channel (slot, name or #tag)
//   every MS COUNT say STATION CHANNEL TEXT...   COUNT messages (0: no end), MS apart;
//                                      "{n}" in the text counts 1, 2, 3...
//   sleep MS                           the next lines wait
//   fault SPEC...                      switch faults (see faults.h)
//   close                              drop the TCP client
//   battery MV                         the battery voltage the radio reports
//   quit                               stop the radio
// Blank lines and lines starting with '#' are ignored. STATION may be "double quoted".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fake_radio {

struct Say {
    std::string station;
    std::string channel;
    std::string text;
};
struct Every {
    std::chrono::milliseconds interval;
    int count = 0;
    Say say;
};
struct Sleep {
    std::chrono::milliseconds duration;
};
struct SetFaults {
    std::vector<std::string> specs;
};
struct CloseLink {};
struct SetBattery {
    std::uint16_t millivolts = 0;
};
struct Quit {};

using ControlCommand = std::variant<Say, Every, Sleep, SetFaults, CloseLink, SetBattery, Quit>;

struct ParsedLine {
    std::optional<ControlCommand> command;  // nothing for blank and comment lines
    std::string error;                      // why the line was refused
};

ParsedLine parse_control_line(std::string_view line);

// The text of message number n (from 1) of a stream.
std::string numbered(std::string_view text, int n);

}  // namespace fake_radio
