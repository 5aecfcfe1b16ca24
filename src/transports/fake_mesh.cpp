#include "transports/fake_mesh.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>

#include "sync/received_lines.h"

namespace mesh_sync {

namespace {

// Large enough that a poll makes few reads, small enough to stay in cache while it is split.
constexpr std::size_t READ_BLOCK = 64 * 1024;

// The error says what the file is, for the station's operator.
template <class Step>
auto on_bus(const std::filesystem::path& path, const char* what, Step step) {
    try {
        return step();
    } catch (const std::system_error& error) {
        throw std::system_error(error.code(), std::string(what) + " bus file " + path.string());
    }
}

file_base::SharedFile open_bus(const std::filesystem::path& path) {
    return on_bus(path, "cannot open", [&] { return file_base::SharedFile::open_append(path); });
}

}  // namespace

FakeMesh::FakeMesh(std::filesystem::path bus_path_, double poll_)
    : bus_path(std::move(bus_path_)), poll(poll_) {}

FakeMesh::~FakeMesh() { stop(); }

void FakeMesh::start() {
    if (_thread.joinable()) return;
    const auto file = open_bus(bus_path);
    const auto size = file.size();
    const auto identity = file.identity();
    if (!size || !identity) {
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "cannot read the size of bus file " + bus_path.string());
    }
    _offset = *size;
    _identity = *identity;
    _stop = false;
    _thread = std::thread([this] { _reader(); });
}

void FakeMesh::send(const std::string& text) {
    // One append per line: lines of several writers never interleave.
    auto file = open_bus(bus_path);
    on_bus(bus_path, "cannot append to", [&] { file.append(text + '\n'); });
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
    const auto file = file_base::SharedFile::open_read(bus_path);
    if (!file) return;  // missing or locked: the next poll tries again
    const auto found_size = file->size();
    const auto identity = file->identity();
    if (!found_size || !identity) return;
    const std::uint64_t size = *found_size;
    if (*identity != _identity || size < _offset) {
        // The bus was replaced or cut short: everything in the new file is new.
        _identity = *identity;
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
        const std::size_t got = file->read_at(pending.data() + kept, wanted, _offset + kept);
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
