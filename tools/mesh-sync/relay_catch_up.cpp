/*
 * Filters the lines a relay hands over while it is still catching up. Each arriving line is dated
 * by written_at. Until the relay reports caught_up, only lines dated within CATCH_UP_LOOKBACK of
 * the injected clock reach on_receive, and every other line is counted in _skipped.
 */
#include "relay_catch_up.h"

#include <utility>

#include "sync/heartbeat_chat.h"
#include "sync/mesh_event.h"
#include "sync/record_line.h"

namespace mesh_sync::tool {

namespace {

std::int64_t unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::optional<std::int64_t> written_at(const std::string& line) {
    if (const auto record = parse_record(line)) return record->record.version.ts;
    if (const auto chat = parse_chat(line)) {
        const auto unix_ms = chat_written_ms(chat->msgid);
        if (!unix_ms) return std::nullopt;
        return *unix_ms / 1000;
    }
    // A line in the event format is parsed for its ts; one that starts like it but fails to parse
    // counts as undated.
    if (line.starts_with(std::string(PROTO) + DELIM)) {
        try {
            return parse(line).ts;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

RelayCatchUp::RelayCatchUp(std::shared_ptr<CellTransport> relay,
                           std::function<std::int64_t()> now_seconds)
    : _relay(std::move(relay)), _now_seconds(now_seconds ? std::move(now_seconds) : unix_seconds) {
    _relay->on_receive = [this](const std::string& line) { _arrived(line); };
}

void RelayCatchUp::_arrived(const std::string& line) {
    if (!_relay->caught_up()) {
        const auto when = written_at(line);
        // With now at 10,000 s the cutoff is 9,400, so a line written at 9,399, or one with no
        // date at all, is dropped.
        const auto oldest = _now_seconds() - std::chrono::seconds(CATCH_UP_LOOKBACK).count();
        if (!when || *when < oldest) {
            ++_skipped;
            return;
        }
    }
    if (on_receive) on_receive(line);
}

}  // namespace mesh_sync::tool
