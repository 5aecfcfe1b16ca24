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

SharedFile SharedFile::open_append(const std::filesystem::path& path) {
    // Append access without write access: Windows puts every write at the end of the file,
    // in one piece, as O_APPEND does.
    const std::intptr_t handle = open_handle(
        path, FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_ALWAYS);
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

void SharedFile::append(std::string_view text) {
    DWORD written = 0;
    if (!WriteFile(handle_of(_handle), text.data(), static_cast<DWORD>(text.size()), &written,
                   nullptr)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                utf8_name(_path));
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
