/*
 * Keeps the relay's buckets, lines and stations in one SQLite file through a single connection and
 * a set of persistent prepared statements, with every public method holding one mutex. The
 * constructor opens the file in WAL mode, creates the schema, prepares each statement into
 * `_statements` (finalized by the destructor) and then recounts storage from the file. `append`
 * checks the token and both bounds against the in-memory counters before writing anything, writes
 * in one transaction, and updates the counters only after the commit. `prune` subtracts what it is
 * about to delete before deleting, so the counters keep matching the file.
 */
#include "relay_store.h"

#include <openssl/crypto.h>
#include <sqlite3.h>

#include <cstring>
#include <limits>

namespace relay {

namespace {

// AUTOINCREMENT makes SQLite record the highest line id ever given in sqlite_sequence, so pruned
// ids are not handed out again. `lines_by_bucket` serves the paging query in `after`, and
// `lines_by_age` serves the prune by `posted`.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS buckets (
    bucket TEXT PRIMARY KEY,
    token_hash BLOB NOT NULL,
    created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bucket TEXT NOT NULL,
    station TEXT NOT NULL,
    line TEXT NOT NULL,
    posted INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS lines_by_bucket ON lines (bucket, id);
CREATE INDEX IF NOT EXISTS lines_by_age ON lines (posted);
CREATE TABLE IF NOT EXISTS stations (
    bucket TEXT NOT NULL,
    station TEXT NOT NULL,
    last_seen INTEGER NOT NULL,
    PRIMARY KEY (bucket, station));
)sql";

}  // namespace

// Resets a prepared statement when the scope ends, whatever happened.
struct RelayStore::Statement {
    // The statement is borrowed, not owned: RelayStore finalizes it, and reset plus clear_bindings
    // leave it ready for the next call.
    explicit Statement(sqlite3_stmt* statement) : s(statement) {}
    ~Statement() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_STATIC means SQLite keeps a pointer instead of a copy. Callers bind strings that
    // outlive this object, and the destructor clears the bindings.
    void text(int index, const std::string& value) {
        sqlite3_bind_text(s, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    }
    void integer(int index, std::int64_t value) { sqlite3_bind_int64(s, index, value); }
    void blob(int index, const void* data, int size) {
        sqlite3_bind_blob(s, index, data, size, SQLITE_STATIC);
    }
    // True while rows come; throws on an error.
    bool step() {
        const int code = sqlite3_step(s);
        if (code == SQLITE_ROW) return true;
        if (code == SQLITE_DONE) return false;
        throw StoreError(sqlite3_errmsg(sqlite3_db_handle(s)));
    }
    std::string column_text(int index) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, index));
        // The byte count keeps embedded NULs, and a NULL column reads as an empty string.
        return bytes != nullptr ? std::string(bytes, sqlite3_column_bytes(s, index))
                                : std::string();
    }

    sqlite3_stmt* s;
};

// A failed open can still leave a handle, which is closed here. A null handle means SQLite could
// not allocate one.
RelayStore::RelayStore(const std::string& path, StoreBounds bounds) : _bounds(bounds) {
    if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        const std::string message = _db != nullptr ? sqlite3_errmsg(_db) : "out of memory";
        sqlite3_close(_db);
        throw StoreError("cannot open " + path + ": " + message);
    }
    try {
        // Waits up to 5000 ms for a lock held by another connection to the same file before a
        // statement fails busy.
        sqlite3_busy_timeout(_db, 5000);
        _exec("PRAGMA journal_mode=WAL");
        // A post is acknowledged only once its lines are on disk: FULL syncs the WAL at every
        // commit, where NORMAL would leave the last commits to a power cut.
        _exec("PRAGMA synchronous=FULL");
        _exec(SCHEMA);
        _select_token = _prepare("SELECT token_hash FROM buckets WHERE bucket = ?1");
        _insert_token = _prepare(
            "INSERT OR IGNORE INTO buckets (bucket, token_hash, created) VALUES (?1, ?2, ?3)");
        _insert_line =
            _prepare("INSERT INTO lines (bucket, station, line, posted) VALUES (?1, ?2, ?3, ?4)");
        _select_after = _prepare(
            "SELECT id, station, line FROM lines WHERE bucket = ?1 AND id > ?2 ORDER BY id "
            "LIMIT ?3");
        // Reads the highest line id ever assigned, even after those rows were pruned. COALESCE
        // gives 0 before the first line is inserted.
        _select_highest =
            _prepare("SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'lines'), 0)");
        _upsert_station = _prepare(
            "INSERT INTO stations (bucket, station, last_seen) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (bucket, station) DO UPDATE SET last_seen = excluded.last_seen");
        _count_stations =
            _prepare("SELECT COUNT(*) FROM stations WHERE bucket = ?1 AND last_seen >= ?2");
        _prune_lines = _prepare("DELETE FROM lines WHERE posted < ?1");
        _prune_stations = _prepare("DELETE FROM stations WHERE last_seen < ?1");
        // RETURNING hands `prune` each dropped bucket so its remaining cost can leave the
        // counters. A bucket goes only once it is older than the cutoff and has neither lines nor
        // stations.
        _prune_buckets = _prepare(
            "DELETE FROM buckets WHERE created < ?1 "
            "AND NOT EXISTS (SELECT 1 FROM lines WHERE lines.bucket = buckets.bucket) "
            "AND NOT EXISTS (SELECT 1 FROM stations WHERE stations.bucket = buckets.bucket) "
            "RETURNING bucket");
        // Sums bytes per bucket, not characters, by casting to BLOB. It is bound to INT64 max to
        // count everything on opening, and to the prune cutoff to count what is about to be
        // deleted.
        _usage_before = _prepare(
            "SELECT bucket, SUM(LENGTH(CAST(station AS BLOB)) + LENGTH(CAST(line AS BLOB))), "
            "COUNT(*) FROM lines WHERE posted < ?1 GROUP BY bucket");
        _count_usage();
    } catch (...) {
        for (auto* statement : _statements) sqlite3_finalize(statement);
        sqlite3_close(_db);
        throw;
    }
}

RelayStore::~RelayStore() {
    for (auto* statement : _statements) sqlite3_finalize(statement);
    sqlite3_close(_db);
}

sqlite3_stmt* RelayStore::_prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    // The PERSISTENT flag hints that the statement will be reused many times. Registering it lets
    // the destructor finalize it.
    if (sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
        throw StoreError(std::string("cannot prepare a query: ") + sqlite3_errmsg(_db));
    }
    _statements.push_back(statement);
    return statement;
}

void RelayStore::_exec(const char* sql) {
    char* error = nullptr;
    // sqlite3_exec runs every statement in the text, which is what lets SCHEMA's several
    // statements go in one call.
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("database: " + message);
    }
}

Admission RelayStore::admit(const std::string& bucket, const TokenHash& hash) {
    std::lock_guard lock(_mutex);
    return _admit(bucket, hash);
}

// The caller holds `_mutex`. A stored blob of a different length, such as 16 bytes, is a wrong
// token without any byte comparison.
Admission RelayStore::_admit(const std::string& bucket, const TokenHash& hash) {
    Statement select(_select_token);
    select.text(1, bucket);
    if (!select.step()) return Admission::unknown_bucket;
    const void* stored = sqlite3_column_blob(select.s, 0);
    const int size = sqlite3_column_bytes(select.s, 0);
    return stored != nullptr && size == static_cast<int>(hash.size()) &&
                   CRYPTO_memcmp(stored, hash.data(), hash.size()) == 0
               ? Admission::admitted
               : Admission::wrong_token;
}

// Each bucket starts at BUCKET_COST, then gains each line's station and line bytes plus LINE_COST.
// Example: two lines from station "a" of 10 and 20 bytes give 256 + 11 + 21 + 128 = 416.
void RelayStore::_count_usage() {
    // Prepared through `_prepare`, so this one-off statement is finalized with the others.
    Statement buckets(_prepare("SELECT bucket FROM buckets"));
    while (buckets.step()) _usage[buckets.column_text(0)] = BUCKET_COST;
    Statement lines(_usage_before);
    lines.integer(1, std::numeric_limits<std::int64_t>::max());
    while (lines.step()) {
        _usage[lines.column_text(0)] +=
            sqlite3_column_int64(lines.s, 1) + LINE_COST * sqlite3_column_int64(lines.s, 2);
    }
    for (const auto& [bucket, bytes] : _usage) _total += bytes;
}

void RelayStore::_touch(const std::string& bucket, const std::string& station, std::int64_t now) {
    Statement upsert(_upsert_station);
    upsert.text(1, bucket);
    upsert.text(2, station);
    upsert.integer(3, now);
    upsert.step();
}

Appended RelayStore::append(const std::string& bucket, const TokenHash& hash,
                            const std::string& station, const std::vector<std::string>& lines,
                            std::int64_t now) {
    std::lock_guard lock(_mutex);
    const Admission admission = _admit(bucket, hash);
    if (admission == Admission::wrong_token) return {Stored::wrong_token};
    // Example: a new bucket, station "s1", lines "ab" and "cde" costs 256 + (2+2+64) + (3+2+64) =
    // 393.
    std::int64_t cost = admission == Admission::unknown_bucket ? BUCKET_COST : 0;
    for (const auto& line : lines) {
        cost += static_cast<std::int64_t>(line.size() + station.size()) + LINE_COST;
    }
    const auto known = _usage.find(bucket);
    // A bucket with no counter counts as 0. Both refusals return before any write, so nothing is
    // stored.
    if ((known != _usage.end() ? known->second : 0) + cost > _bounds.bucket_bytes) {
        return {Stored::bucket_full};
    }
    if (_total + cost > _bounds.total_bytes) return {Stored::relay_full};

    // IMMEDIATE takes the write lock up front, so the token, the lines and the station touch
    // commit or roll back together.
    _exec("BEGIN IMMEDIATE");
    std::int64_t last = 0;
    try {
        if (admission == Admission::unknown_bucket) {
            Statement insert(_insert_token);
            insert.text(1, bucket);
            insert.blob(2, hash.data(), static_cast<int>(hash.size()));
            insert.integer(3, now);
            insert.step();
        }
        for (const auto& line : lines) {
            Statement insert(_insert_line);
            insert.text(1, bucket);
            insert.text(2, station);
            insert.text(3, line);
            insert.integer(4, now);
            insert.step();
            // Stays 0 when `lines` is empty.
            last = sqlite3_last_insert_rowid(_db);
        }
        _touch(bucket, station, now);
        _exec("COMMIT");
    } catch (...) {
        // Rollback errors are ignored so the original exception is what propagates. The counters
        // were not touched yet.
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    _usage[bucket] += cost;
    _total += cost;
    return {Stored::stored, last};
}

Page RelayStore::after(const std::string& bucket, const std::string& station, std::int64_t since,
                       int limit, std::int64_t now) {
    std::lock_guard lock(_mutex);
    _touch(bucket, station, now);
    {
        Statement highest(_select_highest);
        // A cursor past the highest id ever assigned restarts at 0, so the returned cursor goes
        // back.
        if (highest.step() && since > sqlite3_column_int64(highest.s, 0)) since = 0;
    }
    // An empty page returns the asked cursor unchanged.
    Page page{{}, since};
    Statement select(_select_after);
    select.text(1, bucket);
    select.integer(2, since);
    select.integer(3, limit);
    int rows = 0;
    while (select.step()) {
        // `more` counts every row read, including the asker's own skipped lines. Example: with
        // limit 3 and ids 5, 6, 7 where 6 is the asker's, the page holds 5 and 7, has cursor 7 and
        // `more` true.
        page.more = ++rows == limit;
        // The cursor moves past the station's own lines too, without returning them.
        page.cursor = sqlite3_column_int64(select.s, 0);
        std::string from = select.column_text(1);
        if (from == station) continue;
        page.lines.push_back({page.cursor, std::move(from), select.column_text(2)});
    }
    return page;
}

std::int64_t RelayStore::station_count(const std::string& bucket, std::int64_t since) {
    std::lock_guard lock(_mutex);
    Statement count(_count_stations);
    count.text(1, bucket);
    count.integer(2, since);
    // COUNT(*) always yields a row, and the 0 branch only covers a step that returns none.
    return count.step() ? sqlite3_column_int64(count.s, 0) : 0;
}

void RelayStore::prune(std::int64_t before) {
    std::lock_guard lock(_mutex);
    {
        // This must run before the DELETE: afterwards the same query would find nothing to
        // subtract.
        Statement dropped(_usage_before);
        dropped.integer(1, before);
        while (dropped.step()) {
            const std::int64_t bytes =
                sqlite3_column_int64(dropped.s, 1) + LINE_COST * sqlite3_column_int64(dropped.s, 2);
            _usage[dropped.column_text(0)] -= bytes;
            _total -= bytes;
        }
    }
    for (auto* statement : {_prune_lines, _prune_stations}) {
        Statement prune(statement);
        prune.integer(1, before);
        prune.step();
    }
    Statement buckets(_prune_buckets);
    buckets.integer(1, before);
    // Buckets with no counter are skipped. The rest give back their remaining cost, the
    // BUCKET_COST.
    while (buckets.step()) {
        const auto gone = _usage.find(buckets.column_text(0));
        if (gone == _usage.end()) continue;
        _total -= gone->second;
        _usage.erase(gone);
    }
}

std::int64_t RelayStore::used(const std::string& bucket) {
    std::lock_guard lock(_mutex);
    const auto found = _usage.find(bucket);
    // An unknown bucket reports 0.
    return found != _usage.end() ? found->second : 0;
}

std::int64_t RelayStore::used() {
    std::lock_guard lock(_mutex);
    return _total;
}

}  // namespace relay
