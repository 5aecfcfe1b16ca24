#pragma once
// The record line ("v2"): one register of one runner with its version, so that an edit sends
// only the fact it changed and a re-sent register keeps the version its author gave it.
//
//   v2|SENDER|SEQ|BIB|KIND|TENT|TS|AUTHOR|FIRST|SECOND
//
// KIND is "i" or "o" (the in or out time at TENT in FIRST), "c" (the comment in FIRST) or "d"
// (the drop status in FIRST, its reason in SECOND); TENT is empty for "c" and "d". Earlier builds
// send "t", both times at TENT (FIRST in, SECOND out) under one version, and drop "i" and "o".
// AUTHOR, the station whose edit set the register, is left empty when it is the sender. (SENDER,
// SEQ) is the line's identity, as in a check-in line. A station re-sending another's register that
// does not fit beside both names sends it as its author's line (SENDER the author, AUTHOR empty)
// under a negative SEQ, a number the author never gives its own lines. A peer that knows only "v1"
// drops the line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sync/runner_records.h"

namespace mesh_sync {

struct RecordLine {
    std::string sender;
    std::int64_t seq = 0;
    std::string bib;
    RecordKey key;
    Record record;  // record.version.station is the author

    bool operator==(const RecordLine&) const = default;
};

std::string serialize_record(const RecordLine& line);
// nullopt for anything but a well-formed record line (also for a time without a tent, or a tent
// on a runner's own field).
std::optional<RecordLine> parse_record(std::string_view line);

}  // namespace mesh_sync
