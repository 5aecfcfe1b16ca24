#pragma once
// The digest line ("dg1"): per-bucket hashes of the registers, so that two stations find which
// registers differ and re-send only those. A register's bucket path is the hex digits of a
// CRC-32 of its id (bib, kind and tent), lowest first; a digest covers the sixteen children of
// one path prefix ("" is the whole table). A peer that knows no "dg1" drops the line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/bib_table.h"

namespace mesh_sync {

inline constexpr std::size_t DIGEST_FANOUT = 16;
inline constexpr std::size_t DIGEST_DEPTH = 8;  // hex digits of a CRC-32

using DigestBuckets = std::array<std::uint16_t, DIGEST_FANOUT>;

struct Digest {
    std::string station;
    std::string prefix;  // lower-case hex digits, at most DIGEST_DEPTH - 1
    bool reply = false;  // an answer to a peer's digest at the same prefix: never answered
    DigestBuckets buckets{};

    bool operator==(const Digest&) const = default;
};

// A register's id, "BIB\0KIND TENT" (the kind a single letter, no blank), and back.
std::string register_id(std::string_view bib, const RecordKey& key);
struct RegisterRef {
    std::string bib;
    RecordKey key;
};
std::optional<RegisterRef> register_ref(std::string_view id);

// The bucket path of a text: DIGEST_DEPTH lower-case hex digits.
std::string digest_path(std::string_view id);

// One register as a digest sees it: its id, bucket path and 16-bit hash of id, version and values.
struct RegisterHash {
    std::string id;
    std::string path;
    std::uint16_t hash = 0;
};

// The registers whose path starts with `prefix`, in table order.
std::vector<RegisterHash> registers_under(const BibTable& rows_by_bib, std::string_view prefix);

// The XOR of the registers' hashes: a bucket's hash when they are all of the bucket's registers.
std::uint16_t bucket_hash(const std::vector<RegisterHash>& registers);

// The hashes of the sixteen children of `prefix`: each the XOR of the hash of every register
// under it. Equal records give equal buckets. The first form takes registers_under(prefix).
DigestBuckets digest_buckets(const std::vector<RegisterHash>& under_prefix,
                             std::size_t prefix_size);
DigestBuckets digest_buckets(const BibTable& rows_by_bib, std::string_view prefix);

// The fewest of a bucket's registers without which its hash would be `theirs`: most likely the
// registers a peer with that hash lacks, all else equal. nullopt when no such registers exist
// (the peer holds registers or versions we lack) or the bucket holds too many to try every
// choice. The first form takes registers_under(prefix).
std::optional<std::vector<std::string>> registers_lacked(const std::vector<RegisterHash>& bucket,
                                                         std::uint16_t theirs);
std::optional<std::vector<std::string>> registers_lacked(const BibTable& rows_by_bib,
                                                         std::string_view prefix,
                                                         std::uint16_t theirs);

std::string make_digest(const Digest& digest);
std::optional<Digest> parse_digest(std::string_view line);

}  // namespace mesh_sync
