/*
 * Builds a {"error": message} JSON reply; invalid UTF-8 in the message is replaced rather than
 * throwing.
 */
#include "http_reply.h"

#include <nlohmann/json.hpp>

namespace http {

Reply json_error(int status, std::string_view message) {
    return {status, nlohmann::json{{"error", message}}.dump(
                        -1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace http
