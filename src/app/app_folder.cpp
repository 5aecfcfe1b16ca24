/*
 * Chooses, once per run, the folder where settings and the log are kept, and builds the paths and
 * warning text that depend on it. `app_folder` picks the folder on first use by probing the
 * executable's own folder, then the per-user folder, then the home folder; `set_app_folder` can
 * replace that choice. `log_path` and `_config_path` are built from whichever folder is in use at
 * the time of the call.
 */
#include "app/app_folder.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>

#include <vector>
#endif

namespace vandrel {
namespace fs = std::filesystem;

namespace {

// A function-local static holds the folder in use, filled lazily by `app_folder` and replaced by
// `set_app_folder`.
std::optional<AppFolder>& folder_in_use() {
    static std::optional<AppFolder> folder;
    return folder;
}

// An empty variable counts as unset, so an empty HOME also falls back to the current directory.
const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

fs::path home_dir() {
#if defined(_WIN32)
    const char* home = non_empty_env("USERPROFILE");
#else
    const char* home = non_empty_env("HOME");
#endif
    return home != nullptr ? fs::path(home) : fs::current_path();
}

fs::path legacy_dir() {
    const char* appdata = non_empty_env("APPDATA");
    return (appdata != nullptr ? fs::path(appdata) : home_dir()) / "Vandrel";
}

bool _writable(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return false;
    }
    const fs::path probe = dir / ".vandrel_write_test";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        // Closing is checked separately because a buffered write error may only surface when the
        // file is flushed.
        if (!(out << "ok")) {
            return false;
        }
        out.close();
        if (out.fail()) {
            return false;
        }
    }
    return fs::remove(probe, ec) && !ec;
}

bool is_installed_dir(const fs::path& dir) {
    // Whole path components are compared: /opt/tool/bin matches, /home/u/optional does not.
    for (const auto& part : dir) {
        if (part == "usr" || part == "opt") {
            return true;
        }
    }
    return false;
}

AppFolder _find_app_dir(const fs::path& own_dir) {
    // An installed program's folder belongs to the system: it is neither probed nor missed.
    const bool installed = is_installed_dir(own_dir);
    // An installed folder is never probed. For example, /opt/x/bin with a writable per-user folder
    // gives no `fallback_from`, so no warning.
    if (!installed && _writable(own_dir)) {
        return {own_dir, std::nullopt};
    }
    const fs::path per_user = legacy_dir();
    if (_writable(per_user)) {
        return {per_user, installed ? std::nullopt : std::optional(own_dir)};
    }
    // Last resort: the home folder, with `can_save` set from probing it. Here the own folder is
    // reported as the fallback source even for an installed program.
    return {home_dir(), own_dir, _writable(home_dir())};
}

fs::path executable_dir() {
    std::error_code ec;
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // The call returns the number of characters copied; a zero leaves `exe` empty, which falls
    // back to the current directory.
    buffer.resize(n);
    fs::path exe(buffer);
#elif defined(__APPLE__)
    uint32_t size = 0;
    // The first call only reports the buffer size needed; the extra byte keeps the path
    // null-terminated.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    _NSGetExecutablePath(buffer.data(), &size);
    fs::path exe = fs::canonical(buffer.data(), ec);
#else
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
#endif
    if (ec || exe.empty()) {
        return fs::current_path();
    }
    return fs::absolute(exe).parent_path();
}

const AppFolder& app_folder() {
    auto& folder = folder_in_use();
    if (!folder) {
        folder = _find_app_dir(executable_dir());
    }
    return *folder;
}

void set_app_folder(AppFolder folder) { folder_in_use() = std::move(folder); }

std::string fallback_warning(const AppFolder& folder) {
    const std::string kept =
        folder.can_save
            ? "Settings and the log are being kept in:\n\n" + folder.dir.string()
            : std::string(
                  "No other folder can be written either: settings and the log will not "
                  "be saved.");
    return "Vandrel can't save files in its own folder:\n\n" +
           folder.fallback_from.value_or(fs::path()).string() + "\n\n" + kept +
           "\n\nTo keep everything together, move the Vandrel folder somewhere writable, such as "
           "C:\\Vandrel or your Documents folder - not Program Files.";
}

fs::path log_path() { return app_folder().dir / "vandrel.log"; }

fs::path _config_path() { return app_folder().dir / "config.json"; }

}  // namespace vandrel
