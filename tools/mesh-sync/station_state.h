#pragma once
// A station's state on disk, so that a restarted station resumes: the synced columns of every
// stamped row with its version, and the number of the last event sent (a restarted node that
// numbered from zero again would have its new events dropped as repeats by every peer).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "sync/bib_table.h"

namespace mesh_sync::tool {

struct StationState {
    std::int64_t seq = 0;
};

// The state as text: "state1|SEQ", then one escaped line per stamped row.
std::string state_text(const BibTable& rows, const StationState& state);
// Applies the saved rows to the roster's rows (bibs no longer in the roster are skipped);
// throws std::runtime_error naming the line for text that is not a state file.
StationState apply_state_text(std::string_view text, BibTable& rows);

// Temporary file in the same folder, fsync, rename over the old one: a crash leaves either
// the old state or the new one. Throws std::system_error.
void save_state(const std::filesystem::path& path, const BibTable& rows, const StationState& state);
// Nothing happens when the file does not exist yet.
StationState load_state(const std::filesystem::path& path, BibTable& rows);

}  // namespace mesh_sync::tool
