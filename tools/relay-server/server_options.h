#pragma once
// relay-server's command line.

#include <cstddef>
#include <string>
#include <variant>

#include "relay_api.h"

namespace relay {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8443;
    std::string db;
    std::string cert;  // PEM certificate chain; with `key`, the server speaks HTTPS
    std::string key;
    double rate_limit = 20;           // requests per second per client address; 0: none
    std::size_t max_body = 4u << 20;  // bytes of one request body
    RelayLimits limits;
};

inline constexpr const char* USAGE =
    "usage: relay-server --listen HOST:PORT --db FILE [--cert FILE --key FILE]\n"
    "                    [--retention DURATION] [--active DURATION]\n"
    "                    [--rate-limit N] [--max-body BYTES]\n"
    "  --listen HOST:PORT    address to serve (port 0 picks a free port)\n"
    "  --db FILE             SQLite file, created on first start\n"
    "  --cert, --key FILE    PEM certificate and private key: serve HTTPS\n"
    "  --retention DURATION  how long lines are kept (default 72h; units s, m, h, d)\n"
    "  --active DURATION     how long a station counts as present (default 10m)\n"
    "  --rate-limit N        requests per second per client address (default 20; 0: off)\n"
    "  --max-body BYTES      largest request body (default 4194304)\n";

// The options, or the text of what is wrong with the command line.
std::variant<ServerOptions, std::string> parse_options(int argc, const char* const* argv);

}  // namespace relay
