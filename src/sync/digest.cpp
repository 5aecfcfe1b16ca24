#include "sync/digest.h"

#include <zlib.h>

#include <bit>
#include <cstdio>

#include "sync/mesh_event.h"
#include "sync/wire_tags.h"

namespace mesh_sync {

namespace {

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

// The stamp and the synced values, not the stamp's station: a re-sent row carries the
// re-sender's station as its tie-break, so equal rows may hold different stations.
std::uint16_t row_hash(std::string_view bib, const BibRow& row) {
    const std::uint64_t h =
        fnv1a(join_fields({bib, std::to_string(row._ts), row.get(COL_TENT), row.get(COL_INTIME),
                           row.get(COL_OUTTIME), row.get(COL_COMMENT)}));
    return static_cast<std::uint16_t>(h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48));
}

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

std::string digest_path(std::string_view bib) {
    std::uint32_t h = crc(bib);
    std::string path;
    for (std::size_t i = 0; i < DIGEST_DEPTH; ++i, h >>= 4) path += "0123456789abcdef"[h & 0xF];
    return path;
}

DigestBuckets digest_buckets(const BibTable& rows_by_bib, std::string_view prefix) {
    DigestBuckets buckets{};
    if (prefix.size() >= DIGEST_DEPTH) return buckets;
    for (const auto& [bib, row] : rows_by_bib) {
        if (row._ts <= 0) continue;
        const std::string path = digest_path(bib);
        if (!path.starts_with(prefix)) continue;
        buckets[static_cast<std::size_t>(hex_value(path[prefix.size()]))] ^= row_hash(bib, row);
    }
    return buckets;
}

std::vector<std::string> versioned_bibs_under(const BibTable& rows_by_bib,
                                              std::string_view prefix) {
    std::vector<std::string> bibs;
    for (const auto& [bib, row] : rows_by_bib) {
        if (row._ts > 0 && digest_path(bib).starts_with(prefix)) bibs.push_back(bib);
    }
    return bibs;
}

std::optional<std::vector<std::string>> bibs_lacked(const BibTable& rows_by_bib,
                                                    std::string_view prefix, std::uint16_t theirs) {
    constexpr std::size_t MOST_ROWS_TRIED = 10;
    std::vector<std::string> bibs = versioned_bibs_under(rows_by_bib, prefix);
    if (bibs.size() > MOST_ROWS_TRIED) return std::nullopt;
    std::vector<std::uint16_t> hashes;
    std::uint16_t ours = 0;
    for (const auto& bib : bibs) {
        hashes.push_back(row_hash(bib, *rows_by_bib.find(bib)));
        ours ^= hashes.back();
    }
    std::optional<unsigned> best;
    for (unsigned left_out = 1; left_out < (1u << bibs.size()); ++left_out) {
        std::uint16_t without = ours;
        for (std::size_t i = 0; i < bibs.size(); ++i) {
            if (left_out >> i & 1u) without ^= hashes[i];
        }
        if (without == theirs && (!best || std::popcount(left_out) < std::popcount(*best))) {
            best = left_out;
        }
    }
    if (!best) return std::nullopt;
    std::vector<std::string> lacked;
    for (std::size_t i = 0; i < bibs.size(); ++i) {
        if (*best >> i & 1u) lacked.push_back(std::move(bibs[i]));
    }
    return lacked;
}

std::string make_digest(const Digest& digest) {
    std::string hex;
    for (const std::uint16_t bucket : digest.buckets) {
        char four[5];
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
    if (prefix.size() >= DIGEST_DEPTH || !is_hex(prefix)) return std::nullopt;
    if ((fields[3] != "q" && fields[3] != "r") || hex.size() != 4 * DIGEST_FANOUT || !is_hex(hex)) {
        return std::nullopt;
    }
    Digest digest{_unesc(fields[1]), std::string(prefix), fields[3] == "r", {}};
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
