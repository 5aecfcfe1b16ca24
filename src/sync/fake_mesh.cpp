#include "sync/fake_mesh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "sync/received_lines.h"

namespace mesh_sync {

namespace {

class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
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
    if (size <= _offset) return;

    std::string chunk(size - _offset, '\0');
    std::size_t filled = 0;
    while (filled < chunk.size()) {
        const ssize_t got = ::pread(file.get(), chunk.data() + filled, chunk.size() - filled,
                                    static_cast<off_t>(_offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    chunk.resize(filled);
    // A line (or a UTF-8 character) still being appended is read whole at the next poll.
    const auto last_break = chunk.find_last_of('\n');
    if (last_break == std::string::npos) return;
    chunk.resize(last_break + 1);
    _offset += chunk.size();

    // A throwing consumer ends this cycle; the lines after it are not handed over again.
    for (const std::string& line : split_received_lines(chunk)) {
        if (on_receive) on_receive(line);
    }
}

}  // namespace mesh_sync
