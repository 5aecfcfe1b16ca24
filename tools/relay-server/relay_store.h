#pragma once
// The relay's storage: one SQLite file holding each event bucket's token hash, its lines in
// posting order, and when each station was last heard. A line's row id is the cursor, so the
// cursor only grows (ids are never reused, not even after pruning). One connection serves all
// request threads in turn, which also means a reader never sees a later id before an earlier.

#include <array>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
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
};

class RelayStore {
public:
    // Opens or creates the file; throws StoreError.
    explicit RelayStore(const std::string& path);
    ~RelayStore();
    RelayStore(const RelayStore&) = delete;
    RelayStore& operator=(const RelayStore&) = delete;

    // Binds the hash to the bucket on its first use; afterwards true only for the same hash,
    // compared in constant time.
    bool admit(const std::string& bucket, const TokenHash& hash, std::int64_t now);
    // Stores the lines in order and notes the station as heard; gives the last line's cursor.
    std::int64_t append(const std::string& bucket, const std::string& station,
                        const std::vector<std::string>& lines, std::int64_t now);
    // Up to `limit` lines after `since`, leaving out the asking station's own; notes it as heard.
    Page after(const std::string& bucket, const std::string& station, std::int64_t since, int limit,
               std::int64_t now);
    // Stations heard at `since` or later.
    std::int64_t station_count(const std::string& bucket, std::int64_t since);
    // Forgets lines and stations older than `before`, and buckets left with neither.
    void prune(std::int64_t before);

private:
    struct Statement;
    sqlite3_stmt* _prepare(const char* sql);
    void _exec(const char* sql);
    void _touch(const std::string& bucket, const std::string& station, std::int64_t now);

    std::mutex _mutex;
    sqlite3* _db = nullptr;
    std::vector<sqlite3_stmt*> _statements;
    sqlite3_stmt* _select_token = nullptr;
    sqlite3_stmt* _insert_token = nullptr;
    sqlite3_stmt* _insert_line = nullptr;
    sqlite3_stmt* _select_after = nullptr;
    sqlite3_stmt* _upsert_station = nullptr;
    sqlite3_stmt* _count_stations = nullptr;
    sqlite3_stmt* _prune_lines = nullptr;
    sqlite3_stmt* _prune_stations = nullptr;
    sqlite3_stmt* _prune_buckets = nullptr;
};

}  // namespace relay
