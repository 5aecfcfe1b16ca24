#pragma once
// The "--sim" mode: two stations side by side in a window, syncing through one bus file.

#include <filesystem>

namespace mesh_sync::tool {

// Returns the process exit status.
int _sim(const std::filesystem::path& bus_path, int argc, char** argv);

}  // namespace mesh_sync::tool
