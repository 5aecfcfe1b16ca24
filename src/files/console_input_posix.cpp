/*
 * Waits on standard input with poll for at most the time-out, then takes up to 4096 bytes in one
 * read. Anything further is left for the next call.
 */
#include <poll.h>
#include <unistd.h>

#include "files/console_input.h"

namespace file_base {

std::optional<std::string> read_console_input(std::chrono::milliseconds timeout) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // A time-out (0) and a poll error (-1) both report "nothing yet" as an empty string, not as
    // the end of input.
    if (::poll(&input, 1, static_cast<int>(timeout.count())) <= 0) return std::string();
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // A read of 0 is the end of input; a read error is reported the same way.
    if (got <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(got));
}

}  // namespace file_base
