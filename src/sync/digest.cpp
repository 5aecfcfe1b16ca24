/*
 * Builds and reads the digest line that lets two stations compare their registers bucket by
 * bucket. Each register gets an id from its bib, kind and tent, and a CRC-32 of that id gives its
 * hex bucket path. A 16-bit hash of the id, version and values is XORed into the bucket named by
 * the path digit just after the prefix. registers_under gathers a prefix's registers,
 * digest_buckets folds them into sixteen hashes, and registers_lacked searches a small bucket for
 * the subset whose removal matches a peer's hash. make_digest and parse_digest turn a Digest into
 * a five-field line and back.
 */
#include "sync/digest.h"

#include <zlib.h>

#include <bit>
#include <cstdio>

#include "sync/mesh_event.h"
#include "sync/wire_tags.h"

namespace mesh_sync {

namespace {

// zlib's CRC-32, started from the value crc32 returns for no input; bucket paths come only from
// this.
std::uint32_t crc(std::string_view text) {
    const uLong start = crc32(0L, Z_NULL, 0);
    return static_cast<std::uint32_t>(
        crc32_z(start, reinterpret_cast<const Bytef*>(text.data()), text.size()));
}

// FNV-1a: unlike a CRC it is not linear, so the rows of one bucket, whose paths share CRC
// digits, do not cancel out in the XOR.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return h;
}

// Folds the 64-bit FNV-1a hash to 16 bits by XORing its four quarters, so a change to the
// timestamp, station or either value almost always changes the bucket's hash.
std::uint16_t register_hash(std::string_view id, const Record& record) {
    const std::uint64_t h =
        fnv1a(join_fields({id, std::to_string(record.version.ts), record.version.station,
                           record.first, record.second}));
    return static_cast<std::uint16_t>(h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48));
}

// Only lower-case digits are accepted; upper-case gives -1, so parse_digest rejects upper-case
// hex.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_hex(std::string_view text) {
    for (const char c : text) {
        if (hex_value(c) < 0) return false;
    }
    return true;
}

}  // namespace

// register_ref splits at the first NUL, so the bib is everything before it. For example, bib "42",
// a kind byte k and tent "A" give "42\0kA".
std::string register_id(std::string_view bib, const RecordKey& key) {
    std::string id(bib);
    id += '\0';
    id += static_cast<char>(key.kind);
    id += key.tent;
    return id;
}

std::optional<RegisterRef> register_ref(std::string_view id) {
    const std::size_t end = id.find('\0');
    // A missing NUL, or no kind byte after it, gives nullopt; the tent after the kind byte may be
    // empty.
    if (end == std::string_view::npos || end + 1 == id.size()) return std::nullopt;
    return RegisterRef{std::string(id.substr(0, end)),
                       {static_cast<RecordKind>(id[end + 1]), std::string(id.substr(end + 2))}};
}

// The lowest nibble comes first: a CRC of 0x12345678 gives the path "87654321".
std::string digest_path(std::string_view id) {
    std::uint32_t h = crc(id);
    std::string path;
    for (std::size_t i = 0; i < DIGEST_DEPTH; ++i, h >>= 4) path += "0123456789abcdef"[h & 0xF];
    return path;
}

// Paths and hashes are computed again for every register of every row on each call, whatever the
// prefix.
std::vector<RegisterHash> registers_under(const BibTable& rows_by_bib, std::string_view prefix) {
    std::vector<RegisterHash> registers;
    for (const auto& [bib, row] : rows_by_bib) {
        for (const auto& [key, record] : row.records) {
            std::string id = register_id(bib, key);
            std::string path = digest_path(id);
            if (!path.starts_with(prefix)) continue;
            const std::uint16_t hash = register_hash(id, record);
            registers.push_back({std::move(id), std::move(path), hash});
        }
    }
    return registers;
}

// XOR ignores order and gives 0 for no registers; two equal hashes cancel each other.
std::uint16_t bucket_hash(const std::vector<RegisterHash>& registers) {
    std::uint16_t hash = 0;
    for (const RegisterHash& item : registers) hash ^= item.hash;
    return hash;
}

DigestBuckets digest_buckets(const std::vector<RegisterHash>& under_prefix,
                             std::size_t prefix_size) {
    DigestBuckets buckets{};
    // A prefix of full depth has no next digit, so all sixteen buckets stay 0.
    if (prefix_size >= DIGEST_DEPTH) return buckets;
    for (const RegisterHash& item : under_prefix) {
        // The digit right after the prefix picks the bucket: with prefix "3", the path "3a…" goes
        // to bucket 10.
        buckets[static_cast<std::size_t>(hex_value(item.path[prefix_size]))] ^= item.hash;
    }
    return buckets;
}

DigestBuckets digest_buckets(const BibTable& rows_by_bib, std::string_view prefix) {
    return digest_buckets(registers_under(rows_by_bib, prefix), prefix.size());
}

std::optional<std::vector<std::string>> registers_lacked(const std::vector<RegisterHash>& bucket,
                                                         std::uint16_t theirs) {
    constexpr std::size_t MOST_TRIED = 10;
    // Ten registers already mean 1023 subsets to try.
    if (bucket.size() > MOST_TRIED) return std::nullopt;
    const std::uint16_t ours = bucket_hash(bucket);
    std::optional<unsigned> best;
    // Bit i of left_out set means register i is left out; the empty subset is never tried.
    for (unsigned left_out = 1; left_out < (1u << bucket.size()); ++left_out) {
        std::uint16_t without = ours;
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            if (left_out >> i & 1u) without ^= bucket[i].hash;
        }
        // A tie keeps the lower mask, because only strictly fewer bits replace best. With hashes
        // 0x0001, 0x0002, 0x0003 (ours 0x0000) and theirs 0x0003, mask 3 matches first, then mask
        // 4 matches with one bit and wins, so only register 2 is lacked.
        if (without == theirs && (!best || std::popcount(left_out) < std::popcount(*best))) {
            best = left_out;
        }
    }
    if (!best) return std::nullopt;
    std::vector<std::string> lacked;
    for (std::size_t i = 0; i < bucket.size(); ++i) {
        if (*best >> i & 1u) lacked.push_back(bucket[i].id);
    }
    return lacked;
}

std::optional<std::vector<std::string>> registers_lacked(const BibTable& rows_by_bib,
                                                         std::string_view prefix,
                                                         std::uint16_t theirs) {
    return registers_lacked(registers_under(rows_by_bib, prefix), theirs);
}

std::string make_digest(const Digest& digest) {
    std::string hex;
    for (const std::uint16_t bucket : digest.buckets) {
        char four[5];
        // Four lower-case hex digits per bucket, 64 in all, the exact length parse_digest
        // requires.
        std::snprintf(four, sizeof four, "%04x", bucket);
        hex += four;
    }
    return join_fields(
        {DIGEST_PROTO, _esc(digest.station), digest.prefix, digest.reply ? "r" : "q", hex});
}

std::optional<Digest> parse_digest(std::string_view line) {
    if (!line.starts_with(DIGEST_MARKER)) return std::nullopt;
    const auto fields = split_fields(line);
    if (fields.size() != 5) return std::nullopt;
    const std::string_view prefix = fields[2];
    const std::string_view hex = fields[4];
    // The empty prefix passes, since is_hex finds no bad digit in it.
    if (prefix.size() >= DIGEST_DEPTH || !is_hex(prefix)) return std::nullopt;
    if ((fields[3] != "q" && fields[3] != "r") || hex.size() != 4 * DIGEST_FANOUT || !is_hex(hex)) {
        return std::nullopt;
    }
    Digest digest{_unesc(fields[1]), std::string(prefix), fields[3] == "r", {}};
    // A station that unescapes to nothing is rejected.
    if (digest.station.empty()) return std::nullopt;
    for (std::size_t i = 0; i < DIGEST_FANOUT; ++i) {
        std::uint16_t value = 0;
        for (std::size_t j = 0; j < 4; ++j)
            value = static_cast<std::uint16_t>(value << 4 | hex_value(hex[4 * i + j]));
        digest.buckets[i] = value;
    }
    return digest;
}

}  // namespace mesh_sync
