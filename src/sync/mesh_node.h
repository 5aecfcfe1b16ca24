#pragma once
// One station's bib table joined to one transport: local edits go out as check-in lines, lines
// heard come back in through the merge. The node owns no thread; its owner keeps every call
// into one node (including _on_text) on one thread at a time.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sync/bib_table.h"
#include "sync/clock.h"
#include "sync/digest.h"
#include "sync/merge.h"
#include "sync/mesh_event.h"
#include "sync/transport.h"

namespace mesh_sync {

// Received check-ins stamped further ahead of this station's clock are refused: a wrong clock
// or a forged line would otherwise hold the bib's newest version and outvote every real edit.
inline constexpr std::int64_t MAX_FUTURE_SECONDS = 24 * 3600;

// What local_change throws when the edit's line does not fit the transport even without its
// comment; nothing was written or sent.
struct LineTooLong : std::length_error {
    using std::length_error::length_error;
};

class MeshNode {
public:
    using UpdateCallback = std::function<void(const std::string& bib, const std::string& origin)>;
    using HeartbeatCallback = std::function<void(const std::string& station, std::int64_t count,
                                                 const std::string& checksum)>;
    using DiagnosticCallback = std::function<void(const std::string& line)>;

    // Installs _on_text as the transport's on_receive; the owner starts and stops the
    // transport, and stops it before the node goes away.
    MeshNode(std::string station, BibTable& rows_by_bib, Transport& transport,
             UpdateCallback on_update = {}, bool send_comments = true,
             HeartbeatCallback on_heartbeat = {}, SyncClock clock = {});
    MeshNode(const MeshNode&) = delete;
    MeshNode& operator=(const MeshNode&) = delete;

    // A local edit: the in and out time at `tent` (none when the tent is empty) and the comment.
    // Each register it changes is stamped newer than every register of the row and sent as its
    // own record line; what it leaves as it was is not sent (a time this station never heard,
    // left empty, stays as the peers hold it). False (nothing sent) when the bib has no
    // row. The comment is shortened, at a character boundary, until its line fits the
    // transport; LineTooLong (nothing written or sent) when a line does not fit even so. A
    // failing send throws to the caller after the row is written.
    bool local_change(std::string_view bib, std::string_view tent, std::string_view intime,
                      std::string_view outtime, std::string_view comment = {});
    // The same for the in and out time at one tent, the comment alone, or the drop status and
    // reason.
    bool record_times(std::string_view bib, std::string_view tent, std::string_view intime,
                      std::string_view outtime);
    // One time at `tent`: `kind` is RecordKind::in_time or RecordKind::out_time.
    bool record_time(std::string_view bib, RecordKind kind, std::string_view tent,
                     std::string_view time);
    bool set_comment(std::string_view bib, std::string_view comment);
    bool set_drop(std::string_view bib, std::string_view status, std::string_view reason);
    // Re-broadcasts every register of the row under its stored version and author (only those
    // of `author` when given), to fill gaps elsewhere; never overwrites a newer edit there. False
    // when the bib has no row or the row no such register.
    bool resend(std::string_view bib, std::string_view author = {});
    // Resends every row with a register, pausing `pace` seconds between rows.
    // Returns the number of rows sent; a failing send ends the run and throws.
    int resend_all(double pace = 0.05);
    // False when the transport opts out of heartbeats, the line does not fit or the send fails.
    bool send_heartbeat();
    // The owner's heartbeat timer: the heartbeat, unless since the previous call this station
    // sent its whole-table digest or heard a peer's equal to its own, which tells every peer
    // that knows digests more than the heartbeat would. With send_v1 (peers that know no
    // digests) it always goes. False when nothing was sent.
    bool send_periodic_heartbeat();
    // False when the line does not fit or the send fails; an absent msgid is made from the
    // clock.
    bool send_chat(std::string_view recipient, std::string_view text,
                   std::optional<std::string_view> msgid = std::nullopt);

    // Digest repair. About every DIGEST_EVERY_MS (at random between half and one and a half
    // periods; a quarter of that while the last whole-table digest heard differed from ours) one
    // station sends its digest; hearing a peer's puts our own off, and a station with repair
    // work pending starts no round. A peer whose buckets differ answers with the
    // digest of each differing bucket, down to buckets of at most LEAF_REGISTERS registers: there
    // it re-sends the registers the peer lacks, or when that does not explain the difference, a
    // reply that makes the peer (the station that asked) send what we lack; when the asker cannot
    // tell either, it sends all its registers there, but only after the answers to its own
    // digest had time to arrive. Registers on the air within the last ON_AIR_MS (edited, heard or
    // sent here) explain a difference without an answer: the peer is most likely hearing them
    // just now. Every answer waits a random number of ANSWER_SLOT_MS slots, so that of the
    // stations that could answer, one does and the others hear it and drop theirs: a queued
    // register once that register is heard, a digest of a prefix once a peer's is heard, and a
    // digest whose difference has been mended meanwhile. A register heard older than ours is
    // answered with ours. Due lines go registers first, at most REPAIR_LINES_PER_MINUTE of ours
    // and only while the lines heard and our repair lines of the last minute number fewer than
    // CHANNEL_LINES_PER_MINUTE: repair takes the airtime that edits and heartbeats leave (130
    // lines of 0.3 s are 39 s of each minute of the channel). The owner calls tick often (every
    // second or so); a transport that opts out of heartbeats gets no digests.
    static constexpr std::int64_t DIGEST_EVERY_MS = 60'000;
    static constexpr std::size_t REPAIR_LINES_PER_MINUTE = 20;
    static constexpr std::size_t CHANNEL_LINES_PER_MINUTE = 130;
    static constexpr std::size_t LEAF_REGISTERS = 8;
    static constexpr std::int64_t ON_AIR_MS = 8'000;
    static constexpr std::int64_t ANSWER_SLOT_MS = 2'000;
    static constexpr std::uint64_t ANSWER_SLOTS = 8;
    // Sends what is due; the number of lines sent. A failing send keeps the line queued.
    std::size_t tick();
    std::size_t repair_backlog() const { return _repair_queued.size(); }

    // The receive handler: reports other stations' heartbeats, answers digests and merges
    // check-in lines; drops everything else. Public so that an owner may call it from its own
    // thread.
    void _on_text(const std::string& line);

    const std::string station;
    BibTable& rows_by_bib;
    Transport& transport;
    UpdateCallback on_update;  // (bib, "local" or "mesh") after a row changed
    bool send_comments;        // false: the comment stays in this row and is never sent
    // Also send every edit and resend as a "v1" line of the row, for peers that know no
    // "v2". It shares the last record line's number, so a peer that heard that drops it.
    bool send_v1 = false;
    HeartbeatCallback on_heartbeat;
    // One line for each received event the node refuses; standard error unless replaced.
    DiagnosticCallback on_diagnostic;
    // Number of the last event sent. Each event takes the larger of the next number and the
    // clock in milliseconds, so a restarted node's keys lie past every key of its earlier runs
    // without anything being saved (unless the clock went back or the earlier run sent more
    // than one event per millisecond on average).
    std::int64_t seq = 0;
    SeenSet seen;
    SyncClock clock;

private:
    std::int64_t _now_seconds() const;
    std::int64_t _next_seq() const;
    struct Change {
        RecordKey key;
        std::string first;
        std::string second;
    };
    static std::vector<Change> time_changes(std::string_view tent, std::string_view intime,
                                            std::string_view outtime);
    // Stamps, writes and sends the changes that differ from the row's registers.
    bool _edit(std::string_view bib, std::vector<Change> changes);
    struct OutLine {
        std::string sender;  // this station, or the author of a register sent in its name
        std::int64_t seq;
        std::string text;
    };
    // The lines that carry these registers of the row (and its "v1" line when asked), numbered
    // from the next free number. Their free text is shortened to fit the transport, in the row
    // too; throws LineTooLong.
    std::vector<OutLine> _lines_for(std::string_view bib, BibRow& row,
                                    const std::vector<RecordKey>& keys) const;
    // Takes each line's number, records it as seen and sends it.
    void _send_lines(const std::vector<OutLine>& lines);
    // Sends these registers of the row under their stored versions; the row stays as it is.
    void _send_registers(std::string_view bib, const BibRow& row,
                         const std::vector<RecordKey>& keys);
    // The registers just went out, or were heard: no peer's digest is answered with them yet.
    void _mark_on_air(std::string_view bib, const std::vector<RecordKey>& keys);
    // A peer that speaks only "v1" merges whole rows: when the row it sent is not the one we
    // derive, ours goes out to it as a newer "v1" line.
    void _answer_v1_peer(const MeshEvent& heard);
    // A received line stamped too far ahead: refused once with a diagnostic; true when refused.
    bool _refused_as_future(const std::string& sender, std::int64_t line_seq,
                            const std::string& bib, std::int64_t ts);
    // Hands the line to the transport when it fits; false when it does not or the send fails.
    bool _try_send(const std::string& line);
    void _on_digest(const Digest& digest);
    // Random about DIGEST_EVERY_MS, so that the station sending the next one varies.
    std::int64_t _digest_interval();
    // A peer's whole-table digest heard: whether ours differs (but for registers on the air)
    // sets the time of our next one.
    void _on_root_digest(bool differs);
    // A register that another station has just sent need not be sent again; one older than
    // ours is mended by sending ours.
    void _on_register_heard(std::string_view bib, const RecordKey& key, const Record& record);
    // True when the register was edited, heard or sent within ON_AIR_MS.
    bool _on_air(const std::string& id) const;
    // The registers among these that are not on the air.
    std::vector<RegisterHash> _settled(const std::vector<RegisterHash>& registers) const;
    // Keys: "b" and a register id re-sends the register; "q<prefix>" / "r<prefix>" sends a
    // digest or a reply, unless ours no longer differs from `theirs`, the digest heard that
    // asked for it (of the prefix for a reply, of its parent for a digest); "a<prefix>" answers a
    // reply to our digest of the parent in the small bucket `prefix`. Due after `delay_ms`; a key
    // already queued keeps its time.
    struct RepairItem {
        std::int64_t due_ms = 0;
        std::optional<DigestBuckets> theirs;
    };
    void _queue_repair(std::string key, std::int64_t delay_ms,
                       std::optional<DigestBuckets> theirs = {});
    // A random number of answer slots.
    std::int64_t _answer_delay();
    // Queues the registers of a small bucket that a peer with hash `theirs` there lacks, but
    // those on the air, after answer slots or at once; false when leaving out some of ours
    // does not explain the difference.
    bool _queue_lacked(const std::vector<RegisterHash>& bucket, std::uint16_t theirs, bool at_once);
    // A random due key of the first kind due ("a", "b", "q", "r"), so that stations answering one
    // digest together send different lines first and drop the copies they hear; nullopt when none
    // is due.
    std::optional<std::string> _pick_repair(std::int64_t now);
    // False when the line is no longer needed and was not sent.
    bool _send_repair(const std::string& key, const RepairItem& item);

    // Ordered by key, so that registers go before digests.
    std::map<std::string, RepairItem> _repair_queued;
    std::minstd_rand _repair_order;
    std::deque<std::int64_t> _repair_sent_ms;  // within the last minute
    std::deque<std::int64_t> _heard_ms;        // lines heard within the last minute
    std::optional<std::int64_t> _next_digest_ms;
    std::map<std::string, std::int64_t> _on_air_ms;  // register id: last edited, heard or sent
    std::map<std::string, std::int64_t> _asked_ms;   // prefix: our digest of it, within a minute
    bool _heartbeat_covered = false;
    bool _tables_differ = false;  // at the last whole-table digest heard  // a whole-table digest
                                  // since the last periodic heartbeat
};

}  // namespace mesh_sync
