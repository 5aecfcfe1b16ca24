#pragma once
// A shared append-only text file as the bus: every station appends its lines to the same file
// and tails it for everyone's lines, its own included. Lets stations sync with no radio, on one
// machine or through a shared folder.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "files/shared_file.h"
#include "sync/transport.h"

namespace mesh_sync {

class FakeMesh : public Transport {
public:
    explicit FakeMesh(std::filesystem::path bus_path, double poll = 0.05);
    ~FakeMesh() override;
    FakeMesh(const FakeMesh&) = delete;
    FakeMesh& operator=(const FakeMesh&) = delete;

    // Creates the file when missing and starts reading at its current end, so lines of an
    // earlier run are not replayed.
    void start() override;
    // One append of the line and a newline; throws std::system_error when the file cannot
    // be written.
    void send(const std::string& text) override;
    // The reader ends within one poll interval; the file is left as it is.
    void stop() override;

    const std::filesystem::path bus_path;
    const double poll;  // seconds between reads of the file

private:
    void _reader();
    void _read_new_lines();

    // Only the reader thread touches these once it runs.
    std::uint64_t _offset = 0;
    file_base::FileIdentity _identity;

    std::mutex _stop_mutex;
    std::condition_variable _stop_wakeup;
    bool _stop = false;
    std::thread _thread;
};

}  // namespace mesh_sync
