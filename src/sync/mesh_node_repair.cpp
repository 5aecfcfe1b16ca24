// MeshNode's digest repair: which registers differ from a peer's, and the paced queue of the
// digests and registers that mend them.
#include <zlib.h>

#include "sync/mesh_node.h"

namespace mesh_sync {

namespace {

constexpr std::int64_t MINUTE_MS = 60'000;
constexpr std::string_view HEX = "0123456789abcdef";

std::uint32_t station_hash(std::string_view station) {
    return static_cast<std::uint32_t>(crc32_z(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(station.data()), station.size()));
}

// Spreads the stations' first digests over one period, so that they do not all fall together.
std::int64_t first_digest_offset(std::string_view station) {
    return static_cast<std::int64_t>(station_hash(station) % MeshNode::DIGEST_EVERY_MS);
}

}  // namespace

bool MeshNode::send_periodic_heartbeat() {
    if (std::exchange(_heartbeat_covered, false) && !send_v1) return false;
    return send_heartbeat();
}

std::size_t MeshNode::tick() {
    if (!transport.wants_heartbeat) return 0;
    const std::int64_t now = clock.now_ms();
    if (!_next_digest_ms) {
        _next_digest_ms = now + first_digest_offset(station);
        _repair_order.seed(station_hash(station));
    }
    if (now >= *_next_digest_ms) {
        if (_repair_queued.empty()) _queue_repair("q", 0);
        _next_digest_ms = now + _digest_interval();
    }
    for (auto* times : {&_repair_sent_ms, &_heard_ms}) {
        while (!times->empty() && times->front() <= now - MINUTE_MS) times->pop_front();
    }
    std::erase_if(_on_air_ms, [now](const auto& entry) { return entry.second <= now - ON_AIR_MS; });
    std::erase_if(_asked_ms, [now](const auto& entry) { return entry.second <= now - MINUTE_MS; });
    std::size_t sent = 0;
    while (_repair_sent_ms.size() < REPAIR_LINES_PER_MINUTE &&
           _repair_sent_ms.size() + _heard_ms.size() < CHANNEL_LINES_PER_MINUTE) {
        const auto key = _pick_repair(now);
        if (!key) break;
        bool went = true;
        try {
            went = _send_repair(*key, _repair_queued.at(*key));
        } catch (const LineTooLong&) {
            // never fits this link: dropped below, like one sent
        } catch (...) {
            break;  // stays queued for the next tick
        }
        _repair_queued.erase(*key);
        if (!went) continue;
        _repair_sent_ms.push_back(now);
        ++sent;
    }
    return sent;
}

std::int64_t MeshNode::_digest_interval() {
    // While tables differ, rounds follow each other sooner, to mend what the last one missed.
    const std::int64_t period = _tables_differ ? DIGEST_EVERY_MS / 4 : DIGEST_EVERY_MS;
    return period / 2 +
           static_cast<std::int64_t>(_repair_order() % static_cast<std::uint64_t>(period));
}

void MeshNode::_on_root_digest(bool differs) {
    _tables_differ = differs;
    if (!differs) _heartbeat_covered = true;
    if (_next_digest_ms) _next_digest_ms = clock.now_ms() + _digest_interval();
}

bool MeshNode::_on_air(const std::string& id) const {
    const auto found = _on_air_ms.find(id);
    return found != _on_air_ms.end() && found->second > clock.now_ms() - ON_AIR_MS;
}

std::vector<RegisterHash> MeshNode::_settled(const std::vector<RegisterHash>& registers) const {
    std::vector<RegisterHash> settled;
    for (const RegisterHash& item : registers) {
        if (!_on_air(item.id)) settled.push_back(item);
    }
    return settled;
}

void MeshNode::_on_digest(const Digest& digest) {
    // Our own digest of this prefix would only repeat the comparison made here.
    _repair_queued.erase("q" + digest.prefix);
    const bool root = digest.prefix.empty();
    const auto registers = registers_under(rows_by_bib, digest.prefix);
    const DigestBuckets mine = digest_buckets(registers, digest.prefix.size());
    if (mine == digest.buckets) {
        _repair_queued.erase("r" + digest.prefix);
        if (root) _on_root_digest(false);
        return;
    }
    std::array<std::vector<RegisterHash>, DIGEST_FANOUT> children;
    for (const RegisterHash& item : registers) {
        children[HEX.find(item.path[digest.prefix.size()])].push_back(item);
    }
    bool answered = false;
    bool we_lack = false;
    for (std::size_t child = 0; child < DIGEST_FANOUT; ++child) {
        const std::uint16_t theirs = digest.buckets[child];
        if (mine[child] == theirs) continue;
        const auto& bucket = children[child];
        const auto settled = _settled(bucket);
        if (bucket_hash(settled) == theirs) continue;  // the peer has yet to hear the rest
        answered = true;
        const std::string prefix = digest.prefix + HEX[child];
        if (prefix.size() < DIGEST_DEPTH && bucket.size() > LEAF_REGISTERS) {
            _queue_repair("q" + prefix, _answer_delay(), digest.buckets);
            continue;
        }
        // When the peer merely lacks some of our registers, those are all it needs.
        if (_queue_lacked(bucket, theirs, false)) continue;
        we_lack = true;
        // Both sides may hold something the other lacks, or only the peer, whose answers to
        // our earlier digest are still to come: judged again once those had time to arrive.
        if (digest.reply && _asked_ms.contains(digest.prefix)) {
            _queue_repair("a" + prefix, ANSWER_SLOTS * ANSWER_SLOT_MS + _answer_delay(),
                          digest.buckets);
        }
    }
    if (root) _on_root_digest(answered);
    // The peer may hold registers or newer versions of a small bucket that we lack: our answer
    // makes it send them, or all of its own there when it cannot tell which.
    if (we_lack && !digest.reply) {
        _queue_repair("r" + digest.prefix, _answer_delay(), digest.buckets);
    }
}

void MeshNode::_on_register_heard(std::string_view bib, const RecordKey& key,
                                  const Record& record) {
    const BibRow* row = rows_by_bib.find(bib);
    if (row == nullptr) return;
    const auto ours = row->records.find(key);
    if (ours == row->records.end()) return;
    const std::string id = register_id(bib, key);
    if (ours->second == record) {
        _repair_queued.erase("b" + id);
        _mark_on_air(bib, {key});
    } else if (transport.wants_heartbeat) {
        // After the merge ours is the newer: the sender, and whoever lacked ours, hold an older
        // one.
        _queue_repair("b" + id, _answer_delay());
    }
}

std::int64_t MeshNode::_answer_delay() {
    return static_cast<std::int64_t>(_repair_order() % ANSWER_SLOTS) * ANSWER_SLOT_MS;
}

void MeshNode::_queue_repair(std::string key, std::int64_t delay_ms,
                             std::optional<DigestBuckets> theirs) {
    _repair_queued.try_emplace(std::move(key), RepairItem{clock.now_ms() + delay_ms, theirs});
}

std::optional<std::string> MeshNode::_pick_repair(std::int64_t now) {
    std::vector<const std::string*> due;
    for (const auto& [key, item] : _repair_queued) {
        if (item.due_ms > now) continue;
        if (!due.empty() && due.front()->front() != key.front()) break;
        due.push_back(&key);
    }
    if (due.empty()) return std::nullopt;
    return *due[_repair_order() % due.size()];
}

bool MeshNode::_queue_lacked(const std::vector<RegisterHash>& bucket, std::uint16_t theirs,
                             bool at_once) {
    auto lacked = registers_lacked(bucket, theirs);
    if (!lacked) lacked = registers_lacked(_settled(bucket), theirs);
    if (!lacked) return false;
    for (const auto& id : *lacked) {
        if (!_on_air(id)) _queue_repair("b" + id, at_once ? 0 : _answer_delay());
    }
    return true;
}

bool MeshNode::_send_repair(const std::string& key, const RepairItem& item) {
    const std::string rest = key.substr(1);
    if (key.front() == 'b') {
        const auto ref = register_ref(rest);
        const BibRow* row = ref ? rows_by_bib.find(ref->bib) : nullptr;
        if (row == nullptr || !row->records.contains(ref->key)) return false;
        _send_registers(ref->bib, *row, {ref->key});
        return true;
    }
    const auto registers = registers_under(rows_by_bib, rest);
    if (key.front() == 'a') {
        // Our answer to a reply: only what the peer still lacks, and all of ours when it lacks
        // some and we others.
        const std::uint16_t theirs = (*item.theirs)[HEX.find(rest.back())];
        if (bucket_hash(registers) != theirs && !_queue_lacked(registers, theirs, true)) {
            for (const auto& each : _settled(registers)) _queue_repair("b" + each.id, 0);
        }
        return false;
    }
    if (item.theirs) {
        // Mended meanwhile, by lines that were still on their way when the peer's digest came.
        const bool reply = key.front() == 'r';
        const bool mended = reply ? digest_buckets(registers, rest.size()) == *item.theirs
                                  : bucket_hash(registers) == (*item.theirs)[HEX.find(rest.back())];
        if (mended) return false;
    }
    const std::string line =
        make_digest({station, rest, key.front() == 'r', digest_buckets(registers, rest.size())});
    if (line.size() > transport.max_line_bytes()) throw LineTooLong("digest too long for the link");
    transport.send(line);
    if (key.front() == 'q') _asked_ms[rest] = clock.now_ms();
    if (rest.empty()) _heartbeat_covered = true;
    return true;
}

}  // namespace mesh_sync
