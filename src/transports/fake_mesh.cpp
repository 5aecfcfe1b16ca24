#include "transports/fake_mesh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>

#include "sync/received_lines.h"

namespace mesh_sync {

namespace {

// Large enough that a poll makes few reads, small enough to stay in cache while it is split.
constexpr std::size_t READ_BLOCK = 64 * 1024;

class FileHandle {
public:
    explicit FileHandle(int fd) : _fd(fd) {}
    ~FileHandle() {
        if (_fd >= 0) ::close(_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Bytes read at `offset`, fewer only at the end of the file; 0 also on a read error.
std::size_t read_at(int fd, char* into, std::size_t count, std::uint64_t offset) {
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got =
            ::pread(fd, into + filled, count - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

FileHandle open_for_append(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot open bus file", path);
    return FileHandle(fd);
}

}  // namespace

FakeMesh::FakeMesh(std::filesystem::path bus_path_, double poll_)
    : bus_path(std::move(bus_path_)), poll(poll_) {}

FakeMesh::~FakeMesh() { stop(); }

void FakeMesh::start() {
    if (_thread.joinable()) return;
    const FileHandle file = open_for_append(bus_path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) fail("cannot read the size of bus file", bus_path);
    _offset = static_cast<std::uint64_t>(info.st_size);
    _device = info.st_dev;
    _inode = info.st_ino;
    _stop = false;
    _thread = std::thread([this] { _reader(); });
}

void FakeMesh::send(const std::string& text) {
    // O_APPEND and a single write() per line: lines of several writers never interleave.
    const std::string line = text + '\n';
    const FileHandle file = open_for_append(bus_path);
    ssize_t written = 0;
    do {
        written = ::write(file.get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) fail("cannot append to bus file", bus_path);
    if (static_cast<std::size_t>(written) != line.size()) {
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device),
                                "short append to bus file " + bus_path.string());
    }
}

void FakeMesh::stop() {
    {
        std::lock_guard lock(_stop_mutex);
        _stop = true;
    }
    _stop_wakeup.notify_all();
    if (!_thread.joinable()) return;
    if (_thread.get_id() == std::this_thread::get_id()) {
        _thread.detach();  // stop() called from on_receive
    } else {
        _thread.join();
    }
}

void FakeMesh::_reader() {
    const auto interval = std::chrono::duration<double>(poll);
    std::unique_lock lock(_stop_mutex);
    while (!_stop) {
        lock.unlock();
        try {
            _read_new_lines();
        } catch (...) {
            // A failed cycle is retried at the next poll from wherever _offset stands.
        }
        lock.lock();
        _stop_wakeup.wait_for(lock, interval, [this] { return _stop; });
    }
}

void FakeMesh::_read_new_lines() {
    const FileHandle file(::open(bus_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return;  // missing or locked: the next poll tries again
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (info.st_dev != _device || info.st_ino != _inode || size < _offset) {
        // The bus was replaced or cut short: everything in the new file is new.
        _device = info.st_dev;
        _inode = info.st_ino;
        _offset = 0;
    }

    // Block by block, so the first lines of a long backlog reach on_receive before the last
    // ones are read. `pending` holds what was read from _offset on; between blocks, that is only
    // the start of a line not yet ended.
    const auto deliver = [this](std::string line) {
        if (on_receive) on_receive(line);
    };
    std::string pending;
    while (_offset + pending.size() < size) {
        const std::size_t kept = pending.size();
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(READ_BLOCK, size - _offset - kept));
        pending.resize(kept + wanted);
        const std::size_t got = read_at(file.get(), pending.data() + kept, wanted, _offset + kept);
        pending.resize(kept + got);
        if (got == 0) return;
        // A line (or a UTF-8 character) still being appended is read whole at the next poll.
        // The kept bytes hold no line break, so only the new ones are searched.
        const auto last_break = std::string_view(pending).substr(kept).rfind('\n');
        if (last_break == std::string_view::npos) continue;  // a line longer than a block
        const std::size_t whole = kept + last_break + 1;
        // A throwing consumer ends this cycle; the lines after it in this block are not handed
        // over again.
        _offset += whole;
        for_each_received_line(std::string_view(pending).substr(0, whole), deliver);
        pending.erase(0, whole);
    }
}

}  // namespace mesh_sync
