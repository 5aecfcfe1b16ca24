#pragma once
// A program that prints "listening on HOST:PORT" first (relay-server, fake-radio), started on
// 127.0.0.1 with a free port; what it prints after that line is its log.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace test_support {

struct ListeningAddress {
    std::string address;  // "127.0.0.1:PORT" as printed
    int port = 0;
};

// Where the program listens, from its first line. Throws std::runtime_error when that line
// does not come within 20 s or says something else.
ListeningAddress wait_until_listening(ChildProcess& process);

class ListeningProcess {
public:
    // Throws std::runtime_error when the program does not say where it listens within 20 s.
    explicit ListeningProcess(const std::vector<std::string>& argv);

    void write_line(std::string_view line) { _process.write_line(line); }
    std::string url(const std::string& scheme = "http") const;
    // What the program printed after its first line, one entry per line.
    std::vector<std::string> log() const;
    // As ChildProcess::stop.
    int stop() { return _process.stop(); }

    std::string address;  // "127.0.0.1:PORT" as printed
    int port = 0;

private:
    ChildProcess _process;
};

// relay-server with its database at `db`; the log is its request log.
class RelayServerProcess : public ListeningProcess {
public:
    RelayServerProcess(const std::string& binary, const std::filesystem::path& db,
                       const std::vector<std::string>& extra = {});
};

}  // namespace test_support
