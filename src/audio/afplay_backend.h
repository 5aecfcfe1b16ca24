#pragma once
// macOS without the stream: each message file played by a child process of /usr/bin/afplay.

#include <sys/types.h>

#include <mutex>

#include "audio/file_backend.h"

namespace cw {

class AfplayBackend : public FileBackend {
public:
    using FileBackend::FileBackend;

    void halt() noexcept override;

protected:
    void _play_file(const std::filesystem::path& path, double seconds,
                    const std::atomic<bool>& stop) override;

private:
    // The running afplay, or 0. Set and reaped by the worker, signalled by halt: the lock
    // keeps a halt from signalling a process id that has been reaped and reused.
    std::mutex _proc_lock;
    pid_t _proc = 0;
};

}  // namespace cw
