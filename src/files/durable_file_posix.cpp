/*
 * Replaces a file by writing "<name>.tmp", fsyncing it, renaming it over the target and fsyncing
 * the folder. Each failure before the rename throws, and the target is left untouched.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "files/durable_file.h"

namespace file_base {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path) {
    // errno is read here, so this must be called straight after the failing system call.
    throw std::system_error(errno, std::generic_category(), path.string());
}

void write_all(int fd, std::string_view text, const std::filesystem::path& path) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        // An interrupted write is retried. A short write is continued from where it stopped.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) fail(path);
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

}  // namespace

void replace_file_durably(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    // O_TRUNC overwrites a .tmp left behind by an earlier crash. Mode 0644 is still reduced by the
    // umask.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(temporary);
    try {
        write_all(fd, text, temporary);
        // The data must be on disk before the rename, or a crash could leave the new name pointing
        // at incomplete contents.
        if (::fsync(fd) != 0) fail(temporary);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    // std::filesystem::rename throws std::filesystem_error, which derives from std::system_error.
    std::filesystem::rename(temporary, path);
    // The rename lives in the folder: synced too, or a power cut may bring back the old file.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or sync the folder is ignored, since the file has already been replaced.
    if (folder_fd >= 0) {
        ::fsync(folder_fd);
        ::close(folder_fd);
    }
}

}  // namespace file_base
