#pragma once
// The one libcurl wrapper behind the HTTP transports: a single blocking request with a time-out,
// certificates verified, and an answer decoded as UTF-8.

#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mesh_sync {

// A request that did not complete, or an answer with an HTTP status of 400 or more.
struct HttpError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;                  // a POST when set, else a GET
    bool post = false;
    double timeout = 8.0;  // seconds for the whole exchange
    std::string ca_file;   // PEM bundle to trust instead of the system's; empty: system
    // Checked while the request runs; setting it aborts the request with an HttpError.
    const std::atomic<bool>* cancel = nullptr;
};

// Performs the request; gives the answer body with invalid UTF-8 replaced by U+FFFD.
// Never sends the header values anywhere but the request itself: they stay out of errors.
std::string http_fetch(const HttpRequest& request);

// Percent-encodes every byte but ASCII letters, digits and "_.-~" (so "/" too).
std::string _url_quote(std::string_view text);

}  // namespace mesh_sync
