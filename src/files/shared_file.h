#pragma once
// A file several processes append lines to and read back (the bus file, the fake radios'
// mesh file): every append lands whole at the end, whatever the other writers do, and readers
// follow it by offset. A file replaced under the same name shows as a new identity.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace file_base {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

class SharedFile {
public:
    // For appending and reading; creates the file. Throws std::system_error naming it.
    static SharedFile open_append(const std::filesystem::path& path);
    // For reading; nothing when the file is missing or cannot be opened now.
    static std::optional<SharedFile> open_read(const std::filesystem::path& path);

    ~SharedFile();
    SharedFile(SharedFile&& other) noexcept;
    SharedFile& operator=(SharedFile&&) = delete;
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // One write of the whole text at the end of the file. Throws std::system_error naming the
    // file when it cannot be written whole.
    void append(std::string_view text);
    // Up to `count` bytes from `offset`, fewer only at the end of the file; 0 also on an error.
    std::size_t read_at(char* into, std::size_t count, std::uint64_t offset) const;
    // Nothing when the file cannot be examined.
    std::optional<std::uint64_t> size() const;
    std::optional<FileIdentity> identity() const;

private:
    SharedFile(std::intptr_t handle, std::filesystem::path path);

    std::intptr_t _handle;  // a descriptor or a HANDLE; -1 once moved from
    std::filesystem::path _path;
};

}  // namespace file_base
