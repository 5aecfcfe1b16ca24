#pragma once
// A station's state on disk, so that a restarted station resumes: every runner's registers with
// their versions (runners missing from the roster too), and the number of the last line sent (a
// restarted node that numbered from zero again would have its new lines dropped as repeats by
// every peer).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sync/bib_table.h"

namespace mesh_sync::tool {

struct StationState {
    std::int64_t seq = 0;
    // Read from the previous version's file, which held each row's columns under one version:
    // the owner saves at once, so the conversion happens once.
    bool converted = false;
    // Ids of the chats already shown, oldest first: the relay hands a restarted station the
    // whole event again, and a radio mesh repeats.
    std::vector<std::string> seen_chats;
    // This station's chat lines that never left before its stop: sent again at the next start.
    std::vector<std::string> unsent_chats;
};

// The state as text: "state4|SEQ", then one line per register:
// BIB|KIND|TENT|TS|STATION|FIRST|SECOND, the texts escaped as on the wire; then "seen|MSGID"
// for each chat shown and "unsent|LINE" for each chat line still to send. Earlier builds' "state3"
// files are the same but for registers of kind "t" (both times at a tent, read as the in and the
// out time under that version); their "state2" files are those without the chat lines.
std::string state_text(const BibTable& rows, const StationState& state);
// Merges the saved registers into the rows (a bib missing from the roster gets a row off the
// roster). Also reads the previous version's "state1" rows: the times at the row's tent and a
// non-empty comment, each under the row's version. Throws std::runtime_error naming the line
// for text that is not a state file.
StationState apply_state_text(std::string_view text, BibTable& rows);

// Temporary file in the same folder, fsync, rename over the old one: a crash leaves either
// the old state or the new one. Throws std::system_error.
void save_state(const std::filesystem::path& path, const BibTable& rows, const StationState& state);
// Nothing happens when the file does not exist yet.
StationState load_state(const std::filesystem::path& path, BibTable& rows);

}  // namespace mesh_sync::tool
