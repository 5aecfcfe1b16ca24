#include "relay_server.h"

#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "rate_limiter.h"

namespace relay {

namespace {

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double monotonic_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<std::string> token_of(const httplib::Request& request) {
    if (!request.has_header("X-HV-Token")) return std::nullopt;
    return request.get_header_value("X-HV-Token");
}

void answer(httplib::Response& response, const Reply& reply) {
    response.status = reply.status;
    response.set_content(reply.body, "application/json");
}

// Client text in the log, in single quotes and with control characters escaped, so that no
// request can forge a log line.
std::string logged(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '\'') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "'";
}

// One line per request: who, what, the outcome. The token never appears.
void log_request(const httplib::Request& request, const httplib::Response& response) {
    std::string line = request.remote_addr + " " + request.method + " " + logged(request.path);
    if (request.has_param("since")) line += " since=" + logged(request.get_param_value("since"));
    if (request.has_param("station")) {
        line += " station=" + logged(request.get_param_value("station"));
    }
    line +=
        " " + std::to_string(response.status) + " " + std::to_string(response.body.size()) + "B\n";
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void route(httplib::Server& server, RelayApi& api, RateLimiter& limiter, std::size_t max_body) {
    constexpr const char* BUCKET = R"(/e/([^/]*)/)";
    server.set_payload_max_length(max_body);
    server.set_pre_routing_handler(
        [&limiter](const httplib::Request& request, httplib::Response& response) {
            if (limiter.allow(request.remote_addr, monotonic_now())) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            answer(response, json_error(429, "too many requests; slow down"));
            return httplib::Server::HandlerResponse::Handled;
        });
    server.Post(std::string(BUCKET) + "send",
                [&api](const httplib::Request& request, httplib::Response& response) {
                    answer(response, api.send(request.matches[1], token_of(request), request.body));
                });
    server.Get(std::string(BUCKET) + "messages",
               [&api](const httplib::Request& request, httplib::Response& response) {
                   answer(response, api.messages(request.matches[1], token_of(request),
                                                 request.get_param_value("since"),
                                                 request.get_param_value("station")));
               });
    server.Get(std::string(BUCKET) + "health",
               [&api](const httplib::Request& request, httplib::Response& response) {
                   answer(response, api.health(request.matches[1], token_of(request)));
               });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            answer(response, json_error(500, "the relay could not complete the request"));
        });
    // Errors that no handler answered (unknown path, body too large) still get a JSON body.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            const char* text = response.status == 404   ? "no such path; use /e/<bucket>/send, "
                                                          "/e/<bucket>/messages or /e/<bucket>/health"
                               : response.status == 413 ? "request body too large"
                                                        : "bad request";
            answer(response, json_error(response.status, text));
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_logger(log_request);
}

// Ends the server on SIGINT or SIGTERM, and prunes old lines meanwhile.
class Housekeeper {
public:
    Housekeeper(httplib::Server& server, RelayApi& api) : _server(server), _api(api) {
        _signals = std::thread([this] { _wait_for_signal(); });
        _pruner = std::thread([this] { _prune_loop(); });
    }
    ~Housekeeper() {
        {
            std::lock_guard lock(_mutex);
            _done = true;
        }
        _wakeup.notify_all();
        _pruner.join();
        pthread_kill(_signals.native_handle(), SIGTERM);
        _signals.join();
    }

private:
    void _wait_for_signal() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int signal = 0;
        sigwait(&set, &signal);
        _server.stop();
    }
    void _prune_loop() {
        const auto every =
            std::chrono::seconds(std::clamp<std::int64_t>(_api.limits.retention / 10, 1, 60));
        std::unique_lock lock(_mutex);
        while (!_wakeup.wait_for(lock, every, [this] { return _done; })) {
            try {
                _api.prune();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "relay-server: pruning failed: %s\n", error.what());
            }
        }
    }

    httplib::Server& _server;
    RelayApi& _api;
    std::mutex _mutex;
    std::condition_variable _wakeup;
    bool _done = false;
    std::thread _signals;
    std::thread _pruner;
};

}  // namespace

int run_server(const ServerOptions& options) {
    // Signals are taken by the housekeeper thread alone; every thread started later inherits
    // the mask. A client that hangs up must not end the process.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<RelayStore> store;
    try {
        store = std::make_unique<RelayStore>(options.db);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "relay-server: %s\n", error.what());
        return 1;
    }
    RelayApi api(*store, options.limits, unix_now);
    RateLimiter limiter(options.rate_limit);

    std::unique_ptr<httplib::Server> server;
    if (options.cert.empty()) {
        server = std::make_unique<httplib::Server>();
    } else {
        auto secure =
            std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
        if (!secure->is_valid()) {
            std::fprintf(stderr, "relay-server: cannot use certificate %s with key %s\n",
                         options.cert.c_str(), options.key.c_str());
            return 1;
        }
        server = std::move(secure);
    }
    route(*server, api, limiter, options.max_body);

    int port = options.port;
    if (port == 0) {
        port = server->bind_to_any_port(options.host);
    } else if (!server->bind_to_port(options.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "relay-server: cannot listen on %s:%d\n", options.host.c_str(),
                     options.port);
        return 1;
    }
    std::printf("listening on %s:%d\n", options.host.c_str(), port);
    std::fflush(stdout);

    Housekeeper housekeeper(*server, api);
    return server->listen_after_bind() ? 0 : 1;
}

}  // namespace relay
