#pragma once
// The one folder that holds the settings and the log: the program's own folder when it
// can be written, otherwise a per-user fallback.

#include <filesystem>
#include <optional>
#include <string>

namespace vandrel {

struct AppFolder {
    std::filesystem::path dir;                           // APP_DIR
    std::optional<std::filesystem::path> fallback_from;  // APP_DIR_FALLBACK_FROM
    bool can_save = true;  // false when no folder at all could be written
};

// The folder of versions before 0.15 and first fallback: $APPDATA (or the home folder)/Vandrel.
std::filesystem::path legacy_dir();
std::filesystem::path home_dir();
// Creates the folder if needed and proves a file can be made and removed in it.
bool _writable(const std::filesystem::path& dir);
// True for a folder under a "usr" or "opt" folder, where packages install programs.
bool is_installed_dir(const std::filesystem::path& dir);
// The own folder when it is a writable portable folder; else the per-user folder (without a
// fallback warning for an installed program); else the home folder.
AppFolder _find_app_dir(const std::filesystem::path& own_dir);
std::filesystem::path executable_dir();

// The folder in use for this run, chosen once on first use.
const AppFolder& app_folder();
// Replaces the folder in use (tests point the program at scratch folders).
void set_app_folder(AppFolder folder);

// The text of the warning shown when a fallback folder is in use.
std::string fallback_warning(const AppFolder& folder);

std::filesystem::path log_path();  // LOG_PATH
std::filesystem::path _config_path();

}  // namespace vandrel
