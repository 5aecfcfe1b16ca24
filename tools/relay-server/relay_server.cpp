/*
 * Runs the relay. It opens the store, builds the API over it with a Unix-seconds clock, optionally
 * loads TLS, then listens and serves each connection as a coroutine on one io_context run by 2 to
 * 8 threads. Each request passes the per-client rate limit, then route, then the request log,
 * whose writes are serialized by a mutex. A coroutine prunes expired lines on a timer, and SIGINT
 * or SIGTERM stops the context so that run_server returns 0.
 */
#include "relay_server.h"

#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/signal_set.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "http_listener.h"
#include "http_tls.h"
#include "log_text.h"
#include "rate_limiter.h"

namespace relay {

namespace {

using asio::ip::tcp;
using http::Request;

std::int64_t unix_now() {
    // These are wall-clock seconds, which the API uses for append stamps and for the activity and
    // retention cutoffs.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// These are steady seconds for the limiter, which do not jump when the wall clock is set.
double monotonic_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "/e/<bucket>/<what>" split into its bucket and what is asked; nothing for any other path.
std::optional<std::pair<std::string, std::string>> bucket_path(const std::string& path) {
    // For example, "/e/abc/send" gives ("abc", "send"), and "/e/abc" has no second slash and gives
    // nothing. Everything after the second slash is the action, so "/e/abc/send/x" asks for
    // "send/x" and gets 404.
    if (!path.starts_with("/e/")) return std::nullopt;
    const auto slash = path.find('/', 3);
    if (slash == std::string::npos) return std::nullopt;
    return std::pair(path.substr(3, slash - 3), path.substr(slash + 1));
}

Reply route(RelayApi& api, const Request& request) {
    const auto parts = bucket_path(request.target.path);
    const auto wants = [&](const char* what, const char* method) {
        // A known action with the wrong method falls through to the 405 below.
        return parts && parts->second == what && request.head.method == method;
    };
    const auto param = [&](const char* name) {
        const auto found = request.target.query.find(name);
        // A missing parameter reads as empty, which messages turns into a 400 for since.
        return found != request.target.query.end() ? found->second : std::string();
    };
    const auto token = request.head.header("X-HV-Token");
    if (wants("send", "POST")) return api.send(parts->first, token, request.body);
    if (wants("messages", "GET")) {
        return api.messages(parts->first, token, param("since"), param("station"));
    }
    if (wants("health", "GET")) return api.health(parts->first, token);
    if (parts &&
        (parts->second == "send" || parts->second == "messages" || parts->second == "health")) {
        return json_error(405, "send takes POST; messages and health take GET");
    }
    return json_error(404,
                      "no such path; use /e/<bucket>/send, /e/<bucket>/messages or "
                      "/e/<bucket>/health");
}

// One line per request: who, what, the outcome. The token never appears, a bucket id only as
// its tag, and every text that came from outside goes through log_text.
class RequestLog {
public:
    void operator()(const Request& request, const Reply& reply) const {
        std::string path = request.target.path;
        // Only a well-formed bucket is replaced by its tag; any other path is logged as text
        // through log_text.
        if (const auto parts = bucket_path(path); parts && valid_bucket(parts->first)) {
            path = "/e/" + _tag(parts->first) + "/" + parts->second;
        }
        std::string line = request.client + " " + log_text(request.head.method) + " " +
                           log_text(path.empty() ? request.head.target : path);
        for (const char* name : {"since", "station"}) {
            const auto found = request.target.query.find(name);
            if (found != request.target.query.end()) {
                line += std::string(" ") + name + "=" + log_text(found->second);
            }
        }
        line +=
            " " + std::to_string(reply.status) + " " + std::to_string(reply.body.size()) + "B\n";
        // Without the lock, lines from several worker threads could interleave.
        std::lock_guard lock(_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

private:
    BucketTag _tag;
    mutable std::mutex _mutex;
};

// Connections beyond what the descriptor limit allows are closed at once.
std::size_t connection_capacity() {
    rlimit files{};
    // The soft limit is raised to the hard one. 64 descriptors are held back from connections, and
    // a hard limit of 64 or less still leaves room for one.
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    return files.rlim_cur > 64 ? static_cast<std::size_t>(files.rlim_cur - 64) : 1;
}

struct Server {
    Server(const ServerOptions& server_options, RelayApi& relay_api, asio::io_context& context)
        : options(server_options), api(relay_api), io(context) {}

    const ServerOptions& options;
    RelayApi& api;
    asio::io_context& io;
    std::unique_ptr<asio::ssl::context> tls;
    // Members initialize in declaration order, so options must come first: limiter, rules, budget
    // and gate all read it.
    RateLimiter limiter{options.rate_limit};
    http::ConnectionRules rules{.max_body = options.max_body};
    http::BodyBudget budget{2 * options.max_body};
    RequestLog log;
    // The limiter runs before routing, so a limited client gets 429 without route or the store
    // being reached.
    http::Site site{[this](const Request& request) {
                        if (!limiter.allow(request.client, monotonic_now())) {
                            return json_error(429, "too many requests; slow down");
                        }
                        return route(api, request);
                    },
                    [this](const Request& request, const Reply& reply) { log(request, reply); },
                    "relay"};
    http::ConnectionGate gate{options.max_connections, connection_capacity()};

    asio::awaitable<void> serve(tcp::socket socket) {
        // run_server sets tls before any connection is accepted.
        if (tls) {
            co_await http::serve_connection(http::TlsStream(std::move(socket), *tls), rules, budget,
                                            site);
        } else {
            co_await http::serve_connection(std::move(socket), rules, budget, site);
        }
    }

    asio::awaitable<void> prune() {
        asio::steady_timer timer(io);
        // Pruning runs every tenth of the retention, clamped to 1 to 60 seconds; at the default 72
        // hours that is 60 seconds.
        const auto every =
            std::chrono::seconds(std::clamp<std::int64_t>(api.limits.retention / 10, 1, 60));
        for (;;) {
            timer.expires_after(every);
            co_await timer.async_wait(asio::use_awaitable);
            // A failed prune is reported and tried again at the next tick instead of ending the
            // coroutine.
            try {
                api.prune();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "relay-server: pruning failed: %s\n", error.what());
            }
        }
    }
};

std::unique_ptr<asio::ssl::context> tls_context(const ServerOptions& options) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    std::error_code ec;
    context->use_certificate_chain_file(options.cert, ec);
    if (!ec) context->use_private_key_file(options.key, asio::ssl::context::pem, ec);
    // A key that does not match the certificate fails here, so a wrong pair stops the start rather
    // than failing at the first handshake.
    if (ec || SSL_CTX_check_private_key(context->native_handle()) != 1) return nullptr;
    return context;
}

}  // namespace

int run_server(const ServerOptions& options) {
    // The database and its -wal and -shm files hold every line and the token hashes.
    umask(077);
    // A peer closing mid-write would otherwise end the process with SIGPIPE; the write fails with
    // an error instead.
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<RelayStore> store;
    try {
        // Opening the database can throw, which ends the run with status 1 before anything
        // listens.
        store = std::make_unique<RelayStore>(options.db, options.storage);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "relay-server: %s\n", error.what());
        return 1;
    }
    RelayApi api(*store, options.limits, unix_now);

    // hardware_concurrency may return 0; the clamp still gives at least 2.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    asio::io_context io(static_cast<int>(threads));
    Server server(options, api, io);
    if (!options.cert.empty()) {
        server.tls = tls_context(options);
        if (!server.tls) {
            std::fprintf(stderr, "relay-server: cannot use certificate %s with key %s\n",
                         options.cert.c_str(), options.key.c_str());
            return 1;
        }
    }

    auto listening = http::listen_on(io, options.host, options.port);
    if (const auto* error = std::get_if<std::string>(&listening)) {
        std::fprintf(stderr, "relay-server: cannot listen on %s:%d: %s\n", options.host.c_str(),
                     options.port, error->c_str());
        return 1;
    }
    auto& acceptor = std::get<tcp::acceptor>(listening);
    // The printed port is the bound one, so a requested port 0 shows the port the system chose.
    std::printf("listening on %s:%d\n", options.host.c_str(), acceptor.local_endpoint().port());
    std::fflush(stdout);

    asio::signal_set signals(io, SIGINT, SIGTERM);
    // Stopping the context makes every run() return, so the joins below finish and run_server
    // returns 0.
    signals.async_wait([&](std::error_code, int) { io.stop(); });
    asio::co_spawn(io,
                   http::accept_connections(
                       io, acceptor, server.gate,
                       [&server](tcp::socket socket) { return server.serve(std::move(socket)); }),
                   asio::detached);
    asio::co_spawn(io, server.prune(), asio::detached);
    std::vector<std::thread> workers;
    // The main thread is the last of the threads that run the context.
    for (unsigned i = 1; i < threads; ++i) workers.emplace_back([&] { io.run(); });
    io.run();
    for (auto& worker : workers) worker.join();
    return 0;
}

}  // namespace relay
