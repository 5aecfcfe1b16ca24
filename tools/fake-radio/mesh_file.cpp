/*
 * Shares packets between processes through one appended file: append writes a tagged hex line, and
 * a background thread polls every 20 ms, reading on from the last offset and handing each complete
 * line written under another tag to the listener. The random tag is how a process skips its own
 * lines.
 */
#include "mesh_file.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <system_error>

#include "meshcore/hex.h"

namespace fake_radio {

namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

// Sixteen lowercase hex digits of 64 random bits, filled from the last digit backwards, four bits
// at a time.
std::string random_tag() {
    std::random_device device;
    std::uint64_t value = (std::uint64_t{device()} << 32) | device();
    char text[17];
    for (int i = 15; i >= 0; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 0xf];
    text[16] = '\0';
    return text;
}

file_base::SharedFile open_mesh_file(const std::filesystem::path& path) {
    try {
        return file_base::SharedFile::open_append(path);
    } catch (const std::system_error& error) {
        throw std::system_error(error.code(), "cannot open the mesh file " + path.string());
    }
}

}  // namespace

MeshFile::MeshFile(const std::filesystem::path& path, Listener listener)
    : _tag(random_tag()), _file(open_mesh_file(path)), _listener(std::move(listener)) {
    // Starting at the current end skips every older line; if the size is unknown, reading starts
    // at zero and replays the whole file.
    _offset = _file.size().value_or(0);
    _poller = std::jthread([this](std::stop_token stop) { poll(stop); });
}

MeshFile::~MeshFile() {
    // Stopping wakes the poll wait at once, and joining here means no listener call outlives this
    // object.
    _poller.request_stop();
    if (_poller.joinable()) _poller.join();
}

void MeshFile::append(const meshcore::Bytes& packet) {
    // One write per line: appends of this size land whole even with several writers.
    std::string line = _tag + " " + meshcore::to_hex(packet) + "\n";
    try {
        _file.append(line);
    } catch (const std::system_error&) {
        // A failed write (a full disk) loses the packet for the other processes, as air does.
    }
}

void MeshFile::poll(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        // The predicate is always false, so only the interval or a stop request ends the wait.
        wake.wait_for(lock, stop, POLL_INTERVAL, [] { return false; });
        if (!stop.stop_requested()) read_new_lines();
    }
}

void MeshFile::read_new_lines() {
    char buffer[4096];
    for (;;) {
        const std::size_t got = _file.read_at(buffer, sizeof buffer, _offset);
        if (got == 0) return;
        _offset += got;
        _partial.append(buffer, got);
        std::size_t start = 0;
        // A line without its newline yet stays in _partial until the rest arrives; lines with no
        // blank, with our own tag, with bad hex or with no bytes are dropped.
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
