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
    int max_connections = 64;         // open connections per client address
    RelayLimits limits;
    StoreBounds storage;
};

inline constexpr const char* USAGE =
    "usage: relay-server --listen HOST:PORT --db FILE [--cert FILE --key FILE]\n"
    "                    [--retention DURATION] [--active DURATION]\n"
    "                    [--rate-limit N] [--max-body BYTES] [--max-connections N]\n"
    "                    [--max-event-storage BYTES] [--max-storage BYTES]\n"
    "  --listen HOST:PORT    address to serve (port 0 picks a free port)\n"
    "  --db FILE             SQLite file, created on first start\n"
    "  --cert, --key FILE    PEM certificate and private key: serve HTTPS\n"
    "  --retention DURATION  how long lines are kept (default 72h; units s, m, h, d)\n"
    "  --active DURATION     how long a station counts as present (default 10m)\n"
    "  --rate-limit N        requests per second per client address (default 20; 0: off)\n"
    "  --max-body BYTES      largest request body (default 4194304)\n"
    "  --max-connections N   open connections per client address (default 64)\n"
    "  --max-event-storage BYTES\n"
    "                        storage for one event's lines (default 67108864)\n"
    "  --max-storage BYTES   storage for all events' lines (default 1073741824)\n"
    "  Each stored line counts its bytes, its station's and 64 more; each event 256.\n"
    "  A post that does not fit is refused whole with 507; accepted lines stay.\n";

// The options, or the text of what is wrong with the command line.
std::variant<ServerOptions, std::string> parse_options(int argc, const char* const* argv);

}  // namespace relay
