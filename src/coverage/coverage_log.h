#pragma once
// Reads the text of a routing log into sends, receptions and radio events: the first pass of
// the coverage report. Any text is accepted; what does not fit a known line is skipped.
// Every text in the records is a view into the log text, which must outlive them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mesh_sync {

struct LoggedSend {
    std::string_view timestamp;  // empty when the line had none
    std::string_view message;    // in its literal form, escapes included
};

struct LoggedReception {
    std::string_view timestamp;
    std::optional<double> snr;
    std::optional<double> rssi;
    std::string_view path;  // repeater hashes; empty for a direct reception
    std::int64_t hops = 0;
    std::string_view message;                  // in its literal form
    std::optional<std::uint64_t> packet_hash;  // raw lines only
    bool message_cut = false;  // a summary line that kept only the head of the message
};

struct LoggedEvent {
    std::string_view timestamp;
    std::string_view body;
};

struct CoverageLog {
    std::string_view first_timestamp;
    std::string_view last_timestamp;
    int log_starts = 0;
    std::vector<LoggedSend> sends;
    // The raw receptions, which carry the whole payload; the summary receptions only when the
    // log holds no raw line.
    std::vector<LoggedReception> receptions;
    std::vector<LoggedEvent> events;
};

CoverageLog read_coverage_log(std::string_view text);

}  // namespace mesh_sync
