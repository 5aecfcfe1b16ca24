/*
 * Builds the line an operator sees for one received record line. It joins the bib, a phrase chosen
 * by record kind in what_changed, and the sender, marked as a resend when the record's version
 * station is not the sender.
 */
#include "heard_change.h"

#include "sync/bib_table.h"

namespace mesh_sync::tool {

namespace {

std::string what_changed(const RecordLine& line) {
    const Record& record = line.record;
    switch (line.key.kind) {
        case RecordKind::in_time:
        case RecordKind::out_time: {
            const std::string what = line.key.kind == RecordKind::in_time ? "in" : "out";
            // A blank first field means the time was removed, e.g. "in at Start line cleared".
            const std::string at = what + " at " + line.key.tent;
            return is_blank(record.first) ? at + " cleared" : at + " " + record.first;
        }
        case RecordKind::times: {
            // For times records, first holds the in time and second the out time; the result names
            // only the ones present.
            const bool in = !is_blank(record.first);
            const bool out = !is_blank(record.second);
            const std::string at = " at " + line.key.tent;
            if (in && out) return "in" + at + " " + record.first + ", out " + record.second;
            if (in) return "in" + at + " " + record.first;
            if (out) return "out" + at + " " + record.second;
            return "times" + at + " cleared";
        }
        case RecordKind::comment:
            return record.first.empty() ? "comment cleared" : "comment: " + record.first;
        case RecordKind::drop:
            if (is_blank(record.first)) return "back in the race";
            return "drop: " + record.first +
                   (record.second.empty() ? "" : " (" + record.second + ")");
    }
    // Reached only for a kind value outside the cases above.
    return "changed";
}

}  // namespace

std::string describe_heard(const RecordLine& line) {
    const std::string& author = line.record.version.station;
    // An empty author never counts as passed on. Author A with sender Aid3 gives "(from Aid3's
    // resend)".
    const bool passed_on = !author.empty() && author != line.sender;
    return line.bib + " " + what_changed(line) + " (from " + line.sender +
           (passed_on ? "'s resend)" : ")");
}

}  // namespace mesh_sync::tool
