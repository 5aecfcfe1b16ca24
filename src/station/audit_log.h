#pragma once
// Every change to the station's table, local or from the mesh: which register, the values it
// replaced, the values it holds now, the station and stamp of the edit. Kept in memory for the
// page and appended to a file beside the state file, so that a restarted station keeps it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/runner_records.h"

namespace checkin {

struct AuditEntry {
    std::string noted;   // local wall-clock time the station saw the change, "YYYY-MM-DD HH:MM:SS"
    std::string origin;  // "local" or "mesh"
    std::string bib;
    mesh_sync::RecordKey key;
    mesh_sync::Record before;  // version {0, ""} when the register was new
    mesh_sync::Record after;

    bool operator==(const AuditEntry&) const = default;
};

// One line of the file, and back; nothing for a line that is not one (a torn last line).
std::string audit_line(const AuditEntry& entry);
std::optional<AuditEntry> parse_audit_line(std::string_view line);

class AuditLog {
public:
    // Reads what the file already holds; no file: an empty log kept in memory only.
    explicit AuditLog(std::optional<std::filesystem::path> path = std::nullopt);

    // Appends and flushes; throws std::system_error when the file cannot be written (the entry
    // stays in memory).
    void add(AuditEntry entry);
    const std::vector<AuditEntry>& entries() const { return _entries; }
    // The runner's entries, oldest first.
    std::vector<AuditEntry> of(std::string_view bib) const;

private:
    std::optional<std::filesystem::path> _path;
    std::vector<AuditEntry> _entries;
};

}  // namespace checkin
