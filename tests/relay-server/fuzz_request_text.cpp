// What the relay reads of a request's text takes any bytes: the head, the target with its query
// parameters, the body's framing, a chunk line, and the log's rendering of all of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http_request.h"
#include "log_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    relay::log_text(text);
    http::parse_chunk_size(text);
    if (const auto target = http::parse_target(text)) {
        for (const auto& [name, value] : target->query) relay::log_text(name + value);
    }
    if (const auto head = http::parse_head(text)) {
        http::parse_target(head->target);
        http::body_framing(*head, 1000);
        head->keep_alive();
    }
    return 0;
}
