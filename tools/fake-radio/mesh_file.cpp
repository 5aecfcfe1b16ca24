#include "mesh_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <system_error>

#include "meshcore/hex.h"

namespace fake_radio {

namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

std::string random_tag() {
    std::random_device device;
    std::uint64_t value = (std::uint64_t{device()} << 32) | device();
    char text[17];
    for (int i = 15; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 0xf];
    text[16] = '\0';
    return text;
}

}  // namespace

MeshFile::MeshFile(const std::filesystem::path& path, Listener listener)
    : _tag(random_tag()), _listener(std::move(listener)) {
    _fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (_fd < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot open the mesh file " + path.string());
    }
    struct stat info {};
    if (::fstat(_fd, &info) == 0) _offset = static_cast<std::uintmax_t>(info.st_size);
    _poller = std::jthread([this](std::stop_token stop) { poll(stop); });
}

MeshFile::~MeshFile() {
    _poller.request_stop();
    if (_poller.joinable()) _poller.join();
    ::close(_fd);
}

void MeshFile::append(const meshcore::Bytes& packet) {
    // One write per line: appends of this size land whole even with several writers.
    std::string line = _tag + " " + meshcore::to_hex(packet) + "\n";
    // A failed write (a full disk) loses the packet for the other processes, as air does.
    [[maybe_unused]] ssize_t written = ::write(_fd, line.data(), line.size());
}

void MeshFile::poll(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        wake.wait_for(lock, stop, POLL_INTERVAL, [] { return false; });
        if (!stop.stop_requested()) read_new_lines();
    }
}

void MeshFile::read_new_lines() {
    char buffer[4096];
    for (;;) {
        ssize_t got = ::pread(_fd, buffer, sizeof buffer, static_cast<off_t>(_offset));
        if (got <= 0) return;
        _offset += static_cast<std::uintmax_t>(got);
        _partial.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = _partial.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::string_view line(_partial.data() + start, end - start);
            std::size_t blank = line.find(' ');
            if (blank == std::string_view::npos || line.substr(0, blank) == _tag) continue;
            auto packet = meshcore::from_hex(line.substr(blank + 1));
            if (packet && !packet->empty()) _listener(*packet);
        }
        _partial.erase(0, start);
    }
}

}  // namespace fake_radio
