#include <windows.h>

#include <system_error>
#include <utility>

#include "files/shared_file.h"
#include "files/utf8_path.h"

namespace file_base {

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Other processes may read, append, and delete or replace the file while it is open, as
// they may on Linux.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The appenders' lock: one byte at 2^62, where no bus file reaches.
constexpr DWORD APPEND_LOCK_OFFSET_HIGH = 0x40000000;

std::intptr_t open_handle(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    HANDLE file = CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(file);
}

}  // namespace

SharedFile::SharedFile(std::intptr_t handle, std::filesystem::path path)
    : _handle(handle), _path(std::move(path)) {}

SharedFile::SharedFile(SharedFile&& other) noexcept
    : _handle(std::exchange(other._handle, -1)), _path(std::move(other._path)) {}

SharedFile::~SharedFile() {
    if (_handle != -1) CloseHandle(handle_of(_handle));
}

// The handle kept open only reads; append() writes through a handle of its own.
SharedFile SharedFile::open_append(const std::filesystem::path& path) {
    const std::intptr_t handle = open_handle(path, GENERIC_READ, OPEN_ALWAYS);
    if (handle == -1) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                utf8_name(path));
    }
    return SharedFile(handle, path);
}

std::optional<SharedFile> SharedFile::open_read(const std::filesystem::path& path) {
    const std::intptr_t handle = open_handle(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == -1) return std::nullopt;
    return SharedFile(handle, path);
}

// A handle with append access and nothing else puts every write at the end of the file on
// Windows, as O_APPEND does. Wine instead seeks to the end and then writes, so two writers
// can overwrite each other's lines: appends also take a lock on one byte far past any data,
// which serializes the writers (Wine's and Windows' alike) and never blocks a reader.
void SharedFile::append(std::string_view text) {
    const std::intptr_t appender = open_handle(_path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
    if (appender == -1) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                utf8_name(_path));
    }
    OVERLAPPED lock_at{};
    lock_at.OffsetHigh = APPEND_LOCK_OFFSET_HIGH;
    const bool locked =
        LockFileEx(handle_of(appender), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_at) != 0;
    DWORD written = 0;
    const bool ok = WriteFile(handle_of(appender), text.data(), static_cast<DWORD>(text.size()),
                              &written, nullptr) != 0;
    const DWORD error = GetLastError();
    if (locked) UnlockFileEx(handle_of(appender), 0, 1, 0, &lock_at);
    CloseHandle(handle_of(appender));
    if (!ok) {
        throw std::system_error(static_cast<int>(error), std::system_category(), utf8_name(_path));
    }
    if (written != text.size()) {
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device),
                                "short append to " + utf8_name(_path));
    }
}

std::size_t SharedFile::read_at(char* into, std::size_t count, std::uint64_t offset) const {
    std::size_t filled = 0;
    while (filled < count) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + filled;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        if (!ReadFile(handle_of(_handle), into + filled, static_cast<DWORD>(count - filled), &got,
                      &at) ||
            got == 0) {
            break;
        }
        filled += got;
    }
    return filled;
}

std::optional<std::uint64_t> SharedFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(_handle), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<FileIdentity> SharedFile::identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_of(_handle), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace file_base
