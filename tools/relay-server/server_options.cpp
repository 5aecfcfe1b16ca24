/*
 * Turns relay-server's argument vector into ServerOptions, or into the text of the first problem
 * found. Apart from `--help` and `-h`, each argument is a name followed by a value, which the name
 * consumes. Numbers are parsed whole with std::from_chars, so signs, spaces or trailing characters
 * it does not accept reject the value. After the loop, the required `--listen` and `--db` and the
 * pairing of `--cert` with `--key` are checked.
 */
#include "server_options.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace relay {

namespace {

// "90", "90s", "15m", "72h", "3d" as seconds.
std::optional<std::int64_t> parse_duration(std::string_view text) {
    // The last character picks the unit, and no suffix means seconds. Example: "15m" finds 'm' at
    // index 1, unit 60, leaving "15" for 900. "3d" gives 259200.
    static constexpr std::string_view UNITS = "smhd";
    static constexpr std::int64_t SECONDS[] = {1, 60, 3600, 86400};
    std::int64_t unit = 1;
    if (const auto which = text.empty() ? UNITS.npos : UNITS.find(text.back());
        which != UNITS.npos) {
        unit = SECONDS[which];
        text.remove_suffix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects an empty number (such as "m" alone), extra characters, zero or negative values, and
    // any value whose product would exceed a quarter of INT64_MAX, so `value * unit` cannot
    // overflow.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0 ||
        value > INT64_MAX / unit / 4) {
        return std::nullopt;
    }
    return value * unit;
}

template <class Number>
std::optional<Number> parse_number(std::string_view text) {
    // from_chars accepts a leading '-' only for signed types, so "-1" fails outright for
    // std::size_t but parses for int and double.
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::variant<ServerOptions, std::string> parse_options(int argc, const char* const* argv) {
    ServerOptions options;
    bool listen_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // An empty string stands apart from every error text, which is never empty.
        if (name == "--help" || name == "-h") return std::string();
        if (i + 1 >= argc) return "missing value after " + std::string(name);
        const std::string_view value = argv[++i];
        if (name == "--listen") {
            // Splitting at the last colon lets "[::1]:8443" give the host "[::1]", whose brackets
            // are then stripped. ":8443" is refused by `colon == 0`, and port 0 is accepted.
            const auto colon = value.rfind(':');
            const auto port = colon == std::string_view::npos
                                  ? std::nullopt
                                  : parse_number<int>(value.substr(colon + 1));
            if (!port || *port < 0 || *port > 65535 || colon == 0) {
                return "--listen wants HOST:PORT, got " + std::string(value);
            }
            options.host = std::string(value.substr(0, colon));
            // Requires something between the brackets, so "[]" stays as written.
            if (options.host.size() > 2 && options.host.front() == '[' &&
                options.host.back() == ']') {
                options.host = options.host.substr(1, options.host.size() - 2);
            }
            options.port = *port;
            listen_given = true;
        } else if (name == "--db") {
            options.db = value;
        } else if (name == "--cert") {
            options.cert = value;
        } else if (name == "--key") {
            options.key = value;
        } else if (name == "--retention" || name == "--active") {
            const auto seconds = parse_duration(value);
            if (!seconds)
                return std::string(name) + " wants a duration such as 90s, 15m, 72h or 3d";
            (name == "--retention" ? options.limits.retention : options.limits.active) = *seconds;
        } else if (name == "--rate-limit") {
            const auto rate = parse_number<double>(value);
            if (!rate || *rate < 0) return "--rate-limit wants a number of requests per second";
            options.rate_limit = *rate;
        } else if (name == "--max-body") {
            const auto bytes = parse_number<std::size_t>(value);
            if (!bytes || *bytes == 0) return "--max-body wants a number of bytes";
            options.max_body = *bytes;
        } else if (name == "--max-connections") {
            const auto count = parse_number<int>(value);
            if (!count || *count <= 0) return "--max-connections wants a number above 0";
            options.max_connections = *count;
        } else if (name == "--max-event-storage" || name == "--max-storage") {
            const auto bytes = parse_number<std::int64_t>(value);
            if (!bytes || *bytes <= 0) return std::string(name) + " wants a number of bytes";
            (name == "--max-storage" ? options.storage.total_bytes : options.storage.bucket_bytes) =
                *bytes;
        } else {
            return "unknown option " + std::string(name);
        }
    }
    if (!listen_given) return std::string("--listen HOST:PORT is required");
    if (options.db.empty()) return std::string("--db FILE is required");
    // Either both are given, for HTTPS, or neither.
    if (options.cert.empty() != options.key.empty()) {
        return std::string("--cert and --key go together");
    }
    return options;
}

}  // namespace relay
