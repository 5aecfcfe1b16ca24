/*
 * Decides once whether debug logging is on (a non-empty MESH_DEBUG) and once where the log file
 * lives. Each line is then written under one lock to standard output and, when a path was found,
 * appended with a local time stamp to that file.
 */
#include "sync/mesh_debug_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "files/user_folder.h"
#include "files/utf8_path.h"
#include "text/time_stamp.h"

namespace mesh_sync {

namespace {

// Any exception, including one from create_directories, gives an empty path, and so does a missing
// user folder; dlog_line then writes to standard output only.
std::string work_out_path() {
    try {
        const auto base = file_base::user_folder();
        if (!base) return {};
        const auto folder = *base / "Halvick";
        std::filesystem::create_directories(folder);
        return file_base::utf8_name(folder / "mesh_debug.log");
    } catch (...) {
        return {};
    }
}

}  // namespace

bool mesh_debug_enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("MESH_DEBUG");
        return value != nullptr && *value != '\0';
    }();
    return enabled;
}

const std::string& _dlog_path() {
    static const std::string path = work_out_path();
    return path;
}

void dlog_line(const std::string& line) {
    // Transports log from their own threads; one line must never tear another.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cout << line << std::endl;
    const std::string& path = _dlog_path();
    if (path.empty()) return;
    // The file is reopened in append mode for each line, so no handle stays open between calls.
    std::ofstream file(file_base::utf8_path(path), std::ios::app | std::ios::binary);
    if (file) file << text_base::local_stamp() << "  " << line << '\n';
}

}  // namespace mesh_sync
