// MeshNode's digest repair: which rows differ from a peer's, and the paced queue of the
// digests and rows that mend them.
#include <zlib.h>

#include "sync/mesh_node.h"

namespace mesh_sync {

namespace {

constexpr std::int64_t MINUTE_MS = 60'000;

std::uint32_t station_hash(std::string_view station) {
    return static_cast<std::uint32_t>(crc32_z(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(station.data()), station.size()));
}

// Spreads the stations' first digests over one period, so that they do not all fall together.
std::int64_t first_digest_offset(std::string_view station) {
    return static_cast<std::int64_t>(station_hash(station) % MeshNode::DIGEST_EVERY_MS);
}

}  // namespace

std::size_t MeshNode::tick() {
    if (!transport.wants_heartbeat) return 0;
    const std::int64_t now = clock.now_ms();
    if (!_next_digest_ms) {
        _next_digest_ms = now + first_digest_offset(station);
        _repair_order.seed(station_hash(station));
    }
    if (now >= *_next_digest_ms) {
        if (_repair_queued.empty()) _queue_repair("q");
        _next_digest_ms = now + _digest_interval();
    }
    while (!_repair_sent_ms.empty() && _repair_sent_ms.front() <= now - MINUTE_MS) {
        _repair_sent_ms.pop_front();
    }
    std::size_t sent = 0;
    while (!_repair_queued.empty() && _repair_sent_ms.size() < REPAIR_LINES_PER_MINUTE) {
        const auto key = _pick_repair();
        try {
            _send_repair(key);
        } catch (const LineTooLong&) {
            // never fits this link: dropped below, like one sent
        } catch (...) {
            break;  // stays queued for the next tick
        }
        _repair_queued.erase(key);
        _repair_sent_ms.push_back(now);
        ++sent;
    }
    return sent;
}

std::int64_t MeshNode::_digest_interval() {
    return DIGEST_EVERY_MS / 2 +
           static_cast<std::int64_t>(_repair_order() % static_cast<std::uint64_t>(DIGEST_EVERY_MS));
}

void MeshNode::_on_digest(const Digest& digest) {
    // Our own digest or reply at this prefix would only repeat the comparison made here.
    _repair_queued.erase("q" + digest.prefix);
    _repair_queued.erase("r" + digest.prefix);
    if (digest.prefix.empty() && _next_digest_ms) {
        _next_digest_ms = clock.now_ms() + _digest_interval();
    }
    const DigestBuckets mine = digest_buckets(rows_by_bib, digest.prefix);
    if (mine == digest.buckets) return;
    bool leaf_differs = false;
    for (std::size_t child = 0; child < DIGEST_FANOUT; ++child) {
        if (mine[child] == digest.buckets[child]) continue;
        const std::string prefix = digest.prefix + "0123456789abcdef"[child];
        const auto ids = registers_under(rows_by_bib, prefix);
        if (prefix.size() >= DIGEST_DEPTH || ids.size() <= LEAF_REGISTERS) {
            // When the peer merely lacks some of our registers, those are all it needs.
            const auto lacked = registers_lacked(rows_by_bib, prefix, digest.buckets[child]);
            if (lacked) {
                for (const auto& id : *lacked) _queue_repair("b" + id);
            } else if (digest.reply) {
                // Both sides hold something the other lacks: ours all go, theirs follow as we
                // hear them older than ours or not at all.
                for (const auto& id : ids) _queue_repair("b" + id);
            }
            leaf_differs = leaf_differs || !lacked;
        } else {
            _queue_repair("q" + prefix);
        }
    }
    // The peer may hold registers or newer versions of a small bucket that we lack: our answer
    // makes it send them, or all of its own there when it cannot tell which.
    if (leaf_differs && !digest.reply) _queue_repair("r" + digest.prefix);
}

void MeshNode::_on_register_heard(std::string_view bib, const RecordKey& key,
                                  const Record& record) {
    const BibRow* row = rows_by_bib.find(bib);
    if (row == nullptr) return;
    const auto ours = row->records.find(key);
    if (ours == row->records.end()) return;
    if (ours->second == record) {
        _repair_queued.erase("b" + register_id(bib, key));
    } else if (transport.wants_heartbeat) {
        // After the merge ours is the newer: the sender, and whoever lacked ours, hold an older
        // one.
        _queue_repair("b" + register_id(bib, key));
    }
}

void MeshNode::_queue_repair(std::string key) { _repair_queued.insert(std::move(key)); }

std::string MeshNode::_pick_repair() {
    const char kind = _repair_queued.begin()->front();
    const auto end = _repair_queued.lower_bound(std::string(1, static_cast<char>(kind + 1)));
    const auto count = static_cast<std::size_t>(std::distance(_repair_queued.begin(), end));
    return *std::next(_repair_queued.begin(), static_cast<std::ptrdiff_t>(_repair_order() % count));
}

void MeshNode::_send_repair(const std::string& key) {
    const std::string rest = key.substr(1);
    if (key.front() == 'b') {
        const auto ref = register_ref(rest);
        const BibRow* row = ref ? rows_by_bib.find(ref->bib) : nullptr;
        if (row == nullptr || !row->records.contains(ref->key)) return;
        BibRow sent = *row;
        _send_lines(_lines_for(ref->bib, sent, {ref->key}));
        return;
    }
    const std::string line =
        make_digest({station, rest, key.front() == 'r', digest_buckets(rows_by_bib, rest)});
    if (line.size() > transport.max_line_bytes()) throw LineTooLong("digest too long for the link");
    transport.send(line);
}

}  // namespace mesh_sync
