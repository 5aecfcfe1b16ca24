/*
 * Turns local edits of a bib row into versioned register lines on the transport, and routes every
 * received line through digest, heartbeat, record-line or v1-event parsing into the merge. An edit
 * drops unchanged registers and stamps the rest from the row's newest version. It writes them into
 * a copy of the row and builds lines that fit the transport's limit, shortening free text, which
 * the row then keeps. Only then does it replace the row, mark the registers on the air and send.
 * Received lines stamped too far ahead are refused, and an applied v1 event may be answered with
 * this station's row.
 */
#include "sync/mesh_node.h"

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

#include "sync/heartbeat_chat.h"
#include "sync/mesh_event.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace mesh_sync {

namespace {

// The line `write` makes, `text` (a free-text field of it) shortened one character at a time
// until the line fits: escapes make the bytes a character costs vary.
template <class Write>
std::string fit_line(std::string& text, const Write& write, std::size_t limit,
                     std::string_view bib) {
    // write must read text by reference, so each retry sees the shorter text; the caller's string
    // keeps the cut.
    std::string line = write();
    // Cuts at utf8_offset one character per round, so a multi-byte character is never split; when
    // no characters are left and the line is still too long, LineTooLong is thrown.
    for (std::size_t chars = text_base::utf8_length(text); line.size() > limit && chars > 0;) {
        text.resize(text_base::utf8_offset(text, --chars));
        line = write();
    }
    if (line.size() > limit) {
        throw LineTooLong("the line of bib " + std::string(bib) + " takes " +
                          std::to_string(line.size()) + " bytes without its free text; the " +
                          "link carries " + std::to_string(limit));
    }
    return line;
}

}  // namespace

MeshNode::MeshNode(std::string station, BibTable& rows_by_bib, Transport& transport,
                   UpdateCallback on_update, bool send_comments, HeartbeatCallback on_heartbeat,
                   SyncClock clock)
    : station(std::move(station)),
      rows_by_bib(rows_by_bib),
      transport(transport),
      on_update(std::move(on_update)),
      send_comments(send_comments),
      on_heartbeat(std::move(on_heartbeat)),
      on_diagnostic([](const std::string& line) { std::cerr << line << std::endl; }),
      clock(std::move(clock)) {
    // Replaces any on_receive the transport already had.
    transport.on_receive = [this](const std::string& line) { _on_text(line); };
}

// Truncated to whole seconds: 1 699 ms gives 1.
std::int64_t MeshNode::_now_seconds() const { return clock.now_ms() / 1000; }

// Example: seq 5 with the clock at 1 000 000 ms gives 1 000 000; seq 1 000 000 at the same clock
// gives 1 000 001. seq itself changes only in _send_lines.
std::int64_t MeshNode::_next_seq() const { return std::max(seq + 1, clock.now_ms()); }

bool MeshNode::local_change(std::string_view bib, std::string_view tent, std::string_view intime,
                            std::string_view outtime, std::string_view comment) {
    BibRow* row = rows_by_bib.find(bib);
    if (row == nullptr) return false;
    std::vector<Change> changes;
    // With an empty tent no time register is touched; only the comment below may change.
    if (!tent.empty()) changes = time_changes(tent, intime, outtime);
    // Capped to MAX_COMMENT characters, not bytes, before any line is built.
    const std::string_view capped = text_base::utf8_head(comment, MAX_COMMENT);
    // With send_comments off, the comment is written straight into the row and never becomes a
    // register. on_update fires here only when there are no time changes to hand to _edit.
    if (send_comments) {
        changes.push_back({{RecordKind::comment, {}}, std::string(capped), {}});
    } else if (row->get(COL_COMMENT) != capped) {
        row->set(COL_COMMENT, capped);
        if (changes.empty() && on_update) on_update(std::string(bib), "local");
    }
    return _edit(bib, std::move(changes));
}

bool MeshNode::record_times(std::string_view bib, std::string_view tent, std::string_view intime,
                            std::string_view outtime) {
    return _edit(bib, time_changes(tent, intime, outtime));
}

bool MeshNode::record_time(std::string_view bib, RecordKind kind, std::string_view tent,
                           std::string_view time) {
    return _edit(bib, {{{kind, std::string(tent)}, std::string(time), {}}});
}

std::vector<MeshNode::Change> MeshNode::time_changes(std::string_view tent, std::string_view intime,
                                                     std::string_view outtime) {
    // Both times always go as a pair; _edit drops whichever already matches its stored register.
    return {{{RecordKind::in_time, std::string(tent)}, std::string(intime), {}},
            {{RecordKind::out_time, std::string(tent)}, std::string(outtime), {}}};
}

bool MeshNode::set_comment(std::string_view bib, std::string_view comment) {
    return local_change(bib, {}, {}, {}, comment);
}

bool MeshNode::set_drop(std::string_view bib, std::string_view status, std::string_view reason) {
    // Status is the register's first value and reason its second; the change is dropped only when
    // both match.
    return _edit(bib, {{{RecordKind::drop, {}}, std::string(status), std::string(reason)}});
}

bool MeshNode::_edit(std::string_view bib, std::vector<Change> changes) {
    BibRow* row = rows_by_bib.find(bib);
    if (row == nullptr) return false;
    // An absent register reads as empty: a first edit that leaves a field empty sends nothing.
    std::erase_if(changes, [row](const Change& change) {
        const auto found = row->records.find(change.key);
        const Record current = found == row->records.end() ? Record{} : found->second;
        return current.first == change.first && current.second == change.second;
    });
    // True with nothing sent: the row already holds the edit, unlike a missing row, which gives
    // false.
    if (changes.empty()) return true;
    // Newer than every register of the row, so that the edit wins everywhere and the row's
    // current tent follows it: two edits in one second, or a clock behind a peer's.
    const Version newest = newest_version(row->records);
    // When {now, station} does not sort above the newest version, ts becomes newest.ts + 1 (a
    // newest of 500 with the clock at 480 gives 501); at the int64 maximum it stays there.
    std::int64_t ts = _now_seconds();
    if (Version{ts, station} <= newest) {
        ts = newest.ts < std::numeric_limits<std::int64_t>::max() ? newest.ts + 1 : newest.ts;
    }
    // Written to a copy first: a line that does not fit leaves the row as it was.
    BibRow edited = *row;
    std::vector<RecordKey> keys;
    for (auto& change : changes) {
        edited.records[change.key] = {
            std::move(change.first), std::move(change.second), {ts, station}};
        // Called after each write with that change's kind, so later changes and _lines_for see the
        // updated row.
        derive_row(edited, change.key.kind);
        keys.push_back(change.key);
    }
    // Numbers the lines from _next_seq without advancing seq; _send_lines does that as each line
    // goes out.
    const std::vector<OutLine> lines = _lines_for(bib, edited, keys);
    // The row keeps what went out (a comment shortened to fit), so this station and its peers
    // agree.
    *row = std::move(edited);
    // Marked before sending, so if a send throws partway, the row already holds the edit and the
    // registers count as on the air.
    _mark_on_air(bib, keys);
    _send_lines(lines);
    // Reached only when every send succeeded; a throwing send skips the update callback.
    if (on_update) on_update(std::string(bib), "local");
    return true;
}

bool MeshNode::resend(std::string_view bib, std::string_view author) {
    const BibRow* row = rows_by_bib.find(bib);
    if (row == nullptr) return false;
    std::vector<RecordKey> keys;
    for (const auto& [key, record] : row->records) {
        // An empty author selects every register.
        if (author.empty() || record.version.station == author) keys.push_back(key);
    }
    if (keys.empty()) return false;
    _send_registers(bib, *row, keys);
    return true;
}

void MeshNode::_send_registers(std::string_view bib, const BibRow& row,
                               const std::vector<RecordKey>& keys) {
    // A copy: a register stored whole is sent shortened on a narrower link, and kept whole.
    BibRow sent = row;
    // Here the lines go out before marking, so a throwing send leaves these registers unmarked.
    _send_lines(_lines_for(bib, sent, keys));
    _mark_on_air(bib, keys);
}

void MeshNode::_mark_on_air(std::string_view bib, const std::vector<RecordKey>& keys) {
    if (!transport.wants_heartbeat) return;
    // Keyed by register_id(bib, key); a later mark of the same register overwrites its time.
    for (const RecordKey& key : keys) _on_air_ms[register_id(bib, key)] = clock.now_ms();
}

int MeshNode::resend_all(double pace) {
    std::vector<std::string> bibs;
    for (const auto& [bib, row] : rows_by_bib) {
        if (!row.records.empty()) bibs.push_back(bib);
    }
    int sent = 0;
    for (const auto& bib : bibs) {
        // The pause comes only after the first row sent: three rows that all resend with pace 0.05
        // sleep twice, 0.1 s in all.
        if (sent > 0 && pace > 0) clock.sleep(pace);
        if (resend(bib)) ++sent;
    }
    return sent;
}

bool MeshNode::send_heartbeat() {
    // Short-circuit: the heartbeat line is only built when the transport wants heartbeats.
    return transport.wants_heartbeat && _try_send(make_heartbeat(station, rows_by_bib));
}

bool MeshNode::send_chat(std::string_view recipient, std::string_view text,
                         std::optional<std::string_view> msgid) {
    // An empty msgid counts as absent, so the id is made from the station and the clock.
    const std::string id =
        msgid && !msgid->empty() ? std::string(*msgid) : chat_msgid(station, clock.now_ms());
    return _try_send(make_chat(station, recipient, text, id));
}

bool MeshNode::_try_send(const std::string& line) {
    // An oversized line never reaches the transport, and any exception from send turns into false.
    if (line.size() > transport.max_line_bytes()) return false;
    try {
        transport.send(line);
        return true;
    } catch (...) {
        return false;
    }
}

void MeshNode::_on_text(const std::string& line) {
    // Every received line counts, parsed or not, but only while _next_digest_ms holds a time.
    if (_next_digest_ms) _heard_ms.push_back(clock.now_ms());
    // Parsers are tried in a fixed order (digest, heartbeat, record line, then v1 event) and the
    // first match ends the handling; this station's own digests and heartbeats are ignored.
    if (const auto digest = parse_digest(line)) {
        if (digest->station != station) _on_digest(*digest);
        return;
    }
    if (const auto heartbeat = parse_heartbeat(line)) {
        if (heartbeat->station != station && on_heartbeat) {
            on_heartbeat(heartbeat->station, heartbeat->count, heartbeat->checksum);
        }
        return;
    }
    if (auto record = parse_record(line)) {
        if (_refused_as_future(record->sender, record->seq, record->bib, record->record.version.ts))
            return;
        const auto result = merge_record(rows_by_bib, seen, *record);
        // Reported as heard whether or not the merge applied it.
        _on_register_heard(record->bib, record->key, record->record);
        if (result.applied && on_update) on_update(record->bib, "mesh");
        return;
    }
    MeshEvent ev;
    try {
        ev = parse(line);
    } catch (const FormatError&) {
        return;
    }
    if (_refused_as_future(ev.station, ev.seq, ev.bib, ev.ts)) return;
    const auto result = merge_event(rows_by_bib, seen, ev);
    // Each register the event carries counts as heard, even when the merge did not apply it.
    for (const auto& [key, record] : event_registers(ev)) _on_register_heard(ev.bib, key, record);
    // Only an applied event is answered, and only when this node itself sends v1 lines.
    if (result.applied && send_v1) _answer_v1_peer(ev);
    if (result.applied && on_update) on_update(ev.bib, "mesh");
}

void MeshNode::_answer_v1_peer(const MeshEvent& heard) {
    // Not null-checked: reached only after merge_event applied an event for this bib.
    BibRow& row = *rows_by_bib.find(heard.bib);
    // The comment is compared only when the heard line carried one.
    const bool same = row.get(COL_TENT) == heard.tent && row.get(COL_INTIME) == heard.intime &&
                      row.get(COL_OUTTIME) == heard.outtime &&
                      (!heard.csend || row.get(COL_COMMENT) == heard.comment);
    if (same) return;
    // The peer's whole-row merge would keep its row against every older version: ours goes out
    // newer than the line it sent, and is ours too, so that every station holds the same.
    const Version newest = newest_version(row.records);
    std::int64_t ts = newest.ts;
    // ts starts at the row's newest stamp and rises by one (700 to 701) only when {ts, station}
    // does not already sort above it; it never passes the int64 maximum.
    if (Version{ts, station} <= newest && ts < std::numeric_limits<std::int64_t>::max()) ++ts;
    MeshEvent ev{station,
                 _next_seq(),
                 ts,
                 heard.bib,
                 std::string(row.get(COL_TENT)),
                 std::string(row.get(COL_INTIME)),
                 std::string(row.get(COL_OUTTIME)),
                 std::string(row.get(COL_COMMENT)),
                 send_comments};
    // With send_comments off, csend is false as well, so the line carries an empty comment that
    // receivers do not apply.
    if (!send_comments) ev.comment.clear();
    std::string line;
    try {
        // If the line is too long even without its comment, the answer is dropped and nothing is
        // merged or sent.
        line = fit_line(
            ev.comment, [&] { return serialize(ev); }, transport.max_line_bytes(), ev.bib);
    } catch (const LineTooLong&) {
        return;
    }
    // Merged before sending, so this station holds the row it sends even when the send below
    // fails.
    merge_event(rows_by_bib, seen, ev);
    try {
        // Sent in this station's name with a _next_seq number, so _send_lines advances seq and
        // records it as seen.
        _send_lines({{station, ev.seq, line}});
    } catch (const std::exception& error) {
        // Our row stays newer: the next resend or repair carries it.
        if (on_diagnostic) on_diagnostic("row of bib " + ev.bib + " not sent: " + error.what());
    }
}

bool MeshNode::_refused_as_future(const std::string& sender, std::int64_t line_seq,
                                  const std::string& bib, std::int64_t ts) {
    // Example: with the clock at 1 000 s, ts up to 87 400 (1 000 + 86 400) is accepted and 87 401
    // is refused.
    if (ts <= _now_seconds() + MAX_FUTURE_SECONDS) return false;
    // Seen, so that further copies of the same line stay silent.
    if (seen.insert(sender, line_seq) && on_diagnostic) {
        on_diagnostic("refused check-in of bib " + bib + " from " + sender + ": stamped " +
                      std::to_string(ts) + ", more than a day ahead of this station's clock");
    }
    return true;
}

std::vector<MeshNode::OutLine> MeshNode::_lines_for(std::string_view bib, BibRow& row,
                                                    const std::vector<RecordKey>& keys) const {
    // Each key takes the next number in turn from _next_seq, so the lines of one call carry
    // consecutive numbers.
    const std::size_t limit = transport.max_line_bytes();
    std::vector<OutLine> lines;
    std::int64_t line_seq = _next_seq();
    for (const RecordKey& key : keys) {
        Record& record = row.records.at(key);
        RecordLine line{station, line_seq, std::string(bib), key, record};
        std::string none;
        // Only the comment register's first value and the drop register's reason may be shortened.
        // Other kinds bind text to an empty scratch string, so for them fit_line can only accept
        // the line or throw.
        std::string& text = key.kind == RecordKind::comment ? line.record.first
                            : key.kind == RecordKind::drop  ? line.record.second
                                                            : none;
        const auto write = [&] { return serialize_record(line); };
        if (record.version.station != station && write().size() > limit) {
            // Another station's register too long with both names: it goes as its author's
            // line, numbered below every number the author gives its own lines.
            line.sender = record.version.station;
            line.seq = -line_seq;
        }
        std::string text_line = fit_line(text, write, limit, bib);
        // The line keeps the sender and number it goes with; _send_lines advances seq only for
        // lines in this station's name.
        lines.push_back({line.sender, line.seq, std::move(text_line)});
        ++line_seq;
        // When fitting shortened the text, the stored register takes the shortened value and the
        // row is derived again, so row ends as what was sent.
        if (record != line.record) {
            record = line.record;
            derive_row(row, key.kind);
        }
    }
    if (send_v1 && !lines.empty()) {
        // The v1 comment goes only when comments are sent and the row has a comment register;
        // csend mirrors that choice.
        const bool comment = send_comments && row.records.contains({RecordKind::comment, {}});
        MeshEvent ev{station,
                     line_seq - 1,  // the last record line's, unless that went in its author's name
                     row._ts,
                     std::string(bib),
                     std::string(row.get(COL_TENT)),
                     std::string(row.get(COL_INTIME)),
                     std::string(row.get(COL_OUTTIME)),
                     comment ? std::string(row.get(COL_COMMENT)) : std::string(),
                     comment};
        // The v1 line is fitted like the others, shortening only its comment, and may still throw
        // LineTooLong after the record lines were built.
        lines.push_back({station, ev.seq,
                         fit_line(
                             ev.comment, [&] { return serialize(ev); }, limit, bib)});
    }
    return lines;
}

void MeshNode::_send_lines(const std::vector<OutLine>& lines) {
    for (const OutLine& line : lines) {
        // seq takes the highest number sent in this station's name; lines sent in another author's
        // name only go into seen.
        if (line.sender == station) seq = std::max(seq, line.seq);
        seen.insert(line.sender, line.seq);
        // A throwing send stops the loop: earlier lines are sent and recorded, later ones neither.
        transport.send(line.text);
    }
}

}  // namespace mesh_sync
