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
    transport.on_receive = [this](const std::string& line) { _on_text(line); };
}

std::int64_t MeshNode::_now_seconds() const { return clock.now_ms() / 1000; }

std::int64_t MeshNode::_next_seq() const { return std::max(seq + 1, clock.now_ms()); }

bool MeshNode::local_change(std::string_view bib, std::string_view tent, std::string_view intime,
                            std::string_view outtime, std::string_view comment) {
    BibRow* row = rows_by_bib.find(bib);
    if (row == nullptr) return false;
    // A local edit must be newer than the version it overwrites, or peers holding that
    // version would reject it as stale: two edits in one second, or a clock behind a peer's.
    std::int64_t ts = _now_seconds();
    if (!wins_over(ts, station, *row)) {
        ts = row->_ts < std::numeric_limits<std::int64_t>::max() ? row->_ts + 1 : row->_ts;
    }
    const std::string_view capped = text_base::utf8_head(comment, MAX_COMMENT);
    MeshEvent ev{station,
                 _next_seq(),
                 ts,
                 std::string(bib),
                 std::string(tent),
                 std::string(intime),
                 std::string(outtime),
                 send_comments ? std::string(capped) : std::string(),
                 send_comments};
    const std::string line = _fit(ev);
    row->set(COL_TENT, tent);
    row->set(COL_INTIME, intime);
    row->set(COL_OUTTIME, outtime);
    // The row keeps what went out, so that this station and its peers agree.
    row->set(COL_COMMENT, send_comments ? std::string_view(ev.comment) : capped);
    row->_ts = ts;
    row->_ts_station = station;
    _send(ev, line);
    if (on_update) on_update(std::string(bib), "local");
    return true;
}

bool MeshNode::resend(std::string_view bib) {
    BibRow* row = rows_by_bib.find(bib);
    if (row == nullptr) return false;
    const std::int64_t ts = row->_ts > 0 ? row->_ts : _now_seconds();
    MeshEvent ev{station,
                 _next_seq(),
                 ts,
                 std::string(bib),
                 std::string(row->get(COL_TENT)),
                 std::string(row->get(COL_INTIME)),
                 std::string(row->get(COL_OUTTIME)),
                 send_comments
                     ? std::string(text_base::utf8_head(row->get(COL_COMMENT), MAX_COMMENT))
                     : std::string(),
                 send_comments};
    const std::string line = _fit(ev);
    if (row->_ts <= 0) {
        row->_ts = ts;
        row->_ts_station = station;
    }
    _send(ev, line);
    return true;
}

int MeshNode::resend_all(double pace) {
    std::vector<std::string> bibs;
    for (const auto& [bib, row] : rows_by_bib) {
        if (!is_blank(row.get(COL_INTIME)) || !is_blank(row.get(COL_OUTTIME))) {
            bibs.push_back(bib);
        }
    }
    int sent = 0;
    for (const auto& bib : bibs) {
        if (sent > 0 && pace > 0) clock.sleep(pace);
        if (resend(bib)) ++sent;
    }
    return sent;
}

bool MeshNode::send_heartbeat() {
    return transport.wants_heartbeat && _try_send(make_heartbeat(station, rows_by_bib));
}

bool MeshNode::send_chat(std::string_view recipient, std::string_view text,
                         std::optional<std::string_view> msgid) {
    const std::string id =
        msgid && !msgid->empty() ? std::string(*msgid) : chat_msgid(station, clock.now_ms());
    return _try_send(make_chat(station, recipient, text, id));
}

bool MeshNode::_try_send(const std::string& line) {
    if (line.size() > transport.max_line_bytes()) return false;
    try {
        transport.send(line);
        return true;
    } catch (...) {
        return false;
    }
}

void MeshNode::_on_text(const std::string& line) {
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
    MeshEvent ev;
    try {
        ev = parse(line);
    } catch (const FormatError&) {
        return;
    }
    if (ev.ts > _now_seconds() + MAX_FUTURE_SECONDS) {
        // Seen, so that further copies of the same event stay silent.
        if (seen.insert(ev.station, ev.seq) && on_diagnostic) {
            on_diagnostic("refused check-in of bib " + ev.bib + " from " + ev.station +
                          ": stamped " + std::to_string(ev.ts) +
                          ", more than a day ahead of this station's clock");
        }
        return;
    }
    const auto result = merge_event(rows_by_bib, seen, ev);
    _on_row_heard(ev);
    if (result.applied && on_update) on_update(ev.bib, "mesh");
}

std::string MeshNode::_fit(MeshEvent& ev) const {
    const std::size_t limit = transport.max_line_bytes();
    std::string line = serialize(ev);
    // One character fewer at a time: escapes make the bytes a character costs vary.
    for (std::size_t chars = text_base::utf8_length(ev.comment);
         line.size() > limit && chars > 0;) {
        ev.comment.resize(text_base::utf8_offset(ev.comment, --chars));
        line = serialize(ev);
    }
    if (line.size() > limit) {
        throw LineTooLong("the check-in line of bib " + ev.bib + " takes " +
                          std::to_string(line.size()) + " bytes without a comment; the link " +
                          "carries " + std::to_string(limit));
    }
    return line;
}

void MeshNode::_send(const MeshEvent& ev, const std::string& line) {
    seq = ev.seq;
    seen.insert(station, ev.seq);
    transport.send(line);
}

}  // namespace mesh_sync
