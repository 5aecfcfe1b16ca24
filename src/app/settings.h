#pragma once
// The settings record and its file config.json: defaults, loading (with the one-time
// migration from the legacy folder) and crash-safe saving in the file's fixed form.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace vandrel {

// One mapping from key to value; known keys first in DEFAULTS order, unknown keys after.
using Settings = nlohmann::ordered_json;

extern const Settings DEFAULTS;

// The file's text: two-blank indent, ASCII only (\u escapes), no line break at the end.
std::string config_text(const Settings& cfg);

// Reads `path`, or the legacy folder's config.json when `path` does not exist.
Settings load_config_from(const std::filesystem::path& path,
                          const std::filesystem::path& legacy_dir);
Settings load_config();

// Replaces the file through a temporary file in the same folder, so a crash mid-write
// leaves either the old or the new file. Returns an empty text or the error's description.
std::string write_config(const std::filesystem::path& path, const Settings& cfg);
// Never fails towards its caller; a failure becomes one diagnostic line.
void save_config(const Settings& cfg);

}  // namespace vandrel
