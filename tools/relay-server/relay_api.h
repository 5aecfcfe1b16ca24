#pragma once
// The relay's three requests under /e/<bucket>/, free of any HTTP server: each takes what the
// request carried and gives a status and a JSON body. The token is checked before anything else.
// Only a valid post binds a token to a bucket not yet known; asking about one changes nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http_reply.h"
#include "relay_store.h"

namespace relay {

struct RelayLimits {
    std::int64_t retention = 72 * 3600;  // seconds a line is kept
    std::int64_t active = 600;           // seconds a station counts as present after it was heard
    std::size_t max_lines = 10000;       // lines in one post
    std::size_t max_line_bytes = 4096;
    std::size_t max_station_bytes = 128;
    int page_lines = 1000;  // lines in one messages answer
};

using http::json_error;
using http::Reply;

// A send body: {"station": text, "events": [text, ...]}.
struct SendBody {
    std::string station;
    std::vector<std::string> events;
};

// The body, or the text of what is wrong with it.
std::variant<SendBody, std::string> parse_send_body(std::string_view body,
                                                    const RelayLimits& limits);

// A bucket as the client names it: 16 lower-case hex digits.
bool valid_bucket(std::string_view bucket);

class RelayApi {
public:
    RelayApi(RelayStore& store, RelayLimits limits, std::function<std::int64_t()> clock);

    // `token` is the X-HV-Token header, absent when the request had none.
    Reply send(const std::string& bucket, const std::optional<std::string>& token,
               std::string_view body);
    Reply messages(const std::string& bucket, const std::optional<std::string>& token,
                   const std::string& since, const std::string& station);
    Reply health(const std::string& bucket, const std::optional<std::string>& token);

    // Drops what the retention period no longer covers.
    void prune();

    const RelayLimits limits;

private:
    // The token's hash, or why the request is refused before the store is asked.
    std::variant<TokenHash, Reply> _hash(const std::string& bucket,
                                         const std::optional<std::string>& token);
    std::variant<Admission, Reply> _admit(const std::string& bucket,
                                          const std::optional<std::string>& token);

    RelayStore& _store;
    std::function<std::int64_t()> _clock;
};

}  // namespace relay
