#include "listening_process.h"

#include <stdexcept>

namespace test_support {
namespace {

std::vector<std::string> relay_server_command(const std::string& binary,
                                              const std::filesystem::path& db,
                                              const std::vector<std::string>& extra) {
    std::vector<std::string> argv{binary, "--listen", "127.0.0.1:0", "--db", db.string()};
    // Extra arguments follow the fixed ones, after the database path.
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

}  // namespace

ListeningAddress wait_until_listening(ChildProcess& process) {
    const std::string prefix = "listening on ";
    const auto first = process.wait_for_line("", std::chrono::seconds(20));
    if (!first || !first->starts_with(prefix)) {
        throw std::runtime_error("the program did not start listening; it printed '" +
                                 first.value_or("") + "'");
    }
    ListeningAddress listening{first->substr(prefix.size())};
    listening.port = std::stoi(listening.address.substr(listening.address.rfind(':') + 1));
    return listening;
}

// If wait_until_listening throws, the already built _process is destroyed along with the half-made
// object.
ListeningProcess::ListeningProcess(const std::vector<std::string>& argv) : _process(argv) {
    // When this throws, _process is destroyed and so ended.
    const ListeningAddress listening = wait_until_listening(_process);
    address = listening.address;
    port = listening.port;
}

std::string ListeningProcess::url(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port);
}

std::vector<std::string> ListeningProcess::log() const {
    std::vector<std::string> lines = _process.lines();
    // Drops the "listening on" line so that only what came after it remains.
    lines.erase(lines.begin());
    return lines;
}

RelayServerProcess::RelayServerProcess(const std::string& binary, const std::filesystem::path& db,
                                       const std::vector<std::string>& extra)
    : ListeningProcess(relay_server_command(binary, db, extra)) {}

}  // namespace test_support
