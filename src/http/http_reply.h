#pragma once
// What a server answers to one request: a status and a body of some type, or a stream of events
// that stays open.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

class EventStream;

struct Reply {
    Reply(int reply_status = 200, std::string reply_body = {},
          std::string type = "application/json")
        : status(reply_status), body(std::move(reply_body)), content_type(std::move(type)) {}

    int status;
    std::string body;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;  // beyond type, length, connection
    // When set, the body is sent first and then every event the stream carries, until the
    // stream or the client ends it.
    std::shared_ptr<EventStream> events;
};

// {"error": message}.
Reply json_error(int status, std::string_view message);

}  // namespace http
