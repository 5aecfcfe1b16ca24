#pragma once
// The relay's storage: one SQLite file holding each event bucket's token hash, its lines in
// posting order, and when each station was last heard. A line's row id is the cursor, so the
// cursor only grows (ids are never reused, not even after pruning). One connection serves all
// request threads in turn, which also means a reader never sees a later id before an earlier.
// Storage is counted per bucket (each line's bytes plus a fixed row cost) and in total, kept in
// memory and recounted from the file on opening; a post that would pass either bound is refused
// whole, so what was accepted stays until the retention period drops it.

#include <array>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace relay {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using TokenHash = std::array<unsigned char, 32>;

struct StoredLine {
    std::int64_t cursor;
    std::string station;
    std::string line;
};

struct Page {
    std::vector<StoredLine> lines;  // the other stations' lines after the asked cursor
    std::int64_t cursor;            // where the next ask continues
    bool more = false;              // the page is full: lines may follow at once
};

struct StoreBounds {
    std::int64_t bucket_bytes = std::int64_t{64} << 20;
    std::int64_t total_bytes = std::int64_t{1} << 30;
};

enum class Admission { unknown_bucket, admitted, wrong_token };

enum class Stored { stored, wrong_token, bucket_full, relay_full };

struct Appended {
    Stored outcome;
    std::int64_t cursor = 0;  // the last line's, when stored
};

class RelayStore {
public:
    // What one stored line or bucket costs beyond its text: the row and index entries.
    static constexpr std::int64_t LINE_COST = 64;
    static constexpr std::int64_t BUCKET_COST = 256;

    // Opens or creates the file; throws StoreError.
    explicit RelayStore(const std::string& path, StoreBounds bounds = {});
    ~RelayStore();
    RelayStore(const RelayStore&) = delete;
    RelayStore& operator=(const RelayStore&) = delete;

    // Whether the hash is the bucket's, compared in constant time. Changes nothing.
    Admission admit(const std::string& bucket, const TokenHash& hash);
    // Stores the lines in order and notes the station as heard, binding the hash to a bucket
    // not yet known; or stores nothing when the hash is not the bucket's or a bound would pass.
    Appended append(const std::string& bucket, const TokenHash& hash, const std::string& station,
                    const std::vector<std::string>& lines, std::int64_t now);
    // Up to `limit` lines after `since`, leaving out the asking station's own; notes it as heard.
    // A `since` beyond every id ever given (the database was replaced or restored under the
    // client) reads from the start instead, so the cursor the client gets back goes back.
    Page after(const std::string& bucket, const std::string& station, std::int64_t since, int limit,
               std::int64_t now);
    // Stations heard at `since` or later.
    std::int64_t station_count(const std::string& bucket, std::int64_t since);
    // Forgets lines and stations older than `before`, and buckets left with neither.
    void prune(std::int64_t before);
    // The bytes counted against the bounds: for one bucket, and in total.
    std::int64_t used(const std::string& bucket);
    std::int64_t used();

private:
    struct Statement;
    sqlite3_stmt* _prepare(const char* sql);
    void _exec(const char* sql);
    void _touch(const std::string& bucket, const std::string& station, std::int64_t now);
    Admission _admit(const std::string& bucket, const TokenHash& hash);
    void _count_usage();

    const StoreBounds _bounds;
    std::unordered_map<std::string, std::int64_t> _usage;  // per bucket, lines and the bucket
    std::int64_t _total = 0;

    std::mutex _mutex;
    sqlite3* _db = nullptr;
    std::vector<sqlite3_stmt*> _statements;
    sqlite3_stmt* _select_token = nullptr;
    sqlite3_stmt* _insert_token = nullptr;
    sqlite3_stmt* _insert_line = nullptr;
    sqlite3_stmt* _select_after = nullptr;
    sqlite3_stmt* _select_highest = nullptr;
    sqlite3_stmt* _upsert_station = nullptr;
    sqlite3_stmt* _count_stations = nullptr;
    sqlite3_stmt* _prune_lines = nullptr;
    sqlite3_stmt* _prune_stations = nullptr;
    sqlite3_stmt* _prune_buckets = nullptr;
    sqlite3_stmt* _usage_before = nullptr;
};

}  // namespace relay
