/*
 * Wraps a POSIX file descriptor, kept as an integer handle, together with the path it was opened
 * from, for appending text, reading at offsets and asking size and device/inode identity. Objects
 * come from open_append, which creates the file and throws on failure, or open_read, which yields
 * nothing instead. A moved-from object holds -1, so its destructor closes nothing.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "files/shared_file.h"

namespace file_base {

namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

SharedFile::SharedFile(std::intptr_t handle, std::filesystem::path path)
    : _handle(handle), _path(std::move(path)) {}

SharedFile::SharedFile(SharedFile&& other) noexcept
    : _handle(std::exchange(other._handle, -1)), _path(std::move(other._path)) {}

SharedFile::~SharedFile() {
    if (_handle >= 0) ::close(fd_of(_handle));
}

SharedFile SharedFile::open_append(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor out of child processes; 0644, less the umask, applies only
    // when O_CREAT makes the file.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
    return SharedFile(fd, path);
}

std::optional<SharedFile> SharedFile::open_read(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return SharedFile(fd, path);
}

void SharedFile::append(std::string_view text) {
    // O_APPEND and a single write(): appends of several writers never interleave.
    ssize_t written = 0;
    do {
        written = ::write(fd_of(_handle), text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) throw std::system_error(errno, std::generic_category(), _path.string());
    // A partial write, such as 3 of 10 bytes on a full disk, is reported rather than retried,
    // since finishing it would take a second write.
    if (static_cast<std::size_t>(written) != text.size()) {
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device),
                                "short append to " + _path.string());
    }
}

std::size_t SharedFile::read_at(char* into, std::size_t count, std::uint64_t offset) const {
    std::size_t filled = 0;
    // pread leaves the file offset alone, and partial reads are continued until end of file or an
    // error, so asking 100 bytes at offset 950 of a 1000-byte file returns 50.
    while (filled < count) {
        const ssize_t got = ::pread(fd_of(_handle), into + filled, count - filled,
                                    static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

std::optional<std::uint64_t> SharedFile::size() const {
    struct stat info {};
    if (::fstat(fd_of(_handle), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<FileIdentity> SharedFile::identity() const {
    struct stat info {};
    if (::fstat(fd_of(_handle), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace file_base
