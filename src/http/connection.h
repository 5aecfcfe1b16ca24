#pragma once
// The connection's coroutine for any stream type; http_connection.cpp and http_tls.cpp each
// instantiate it for their own stream. `open_stream` is what a stream does before the first
// request (the TLS handshake).

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <optional>
#include <system_error>

#include "event_stream.h"
#include "http_connection.h"

namespace http {

template <class Stream>
asio::awaitable<void> open_stream(Stream& stream);

// Serving a connection is `Connection<S>(stream, ...).run()`, kept alive by the caller's frame.
namespace connection_detail {

using Clock = std::chrono::steady_clock;
using asio::use_awaitable;

constexpr std::size_t READ_STEP = 4096;
constexpr std::size_t MAX_CHUNK_LINE = 1024;

inline const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Content";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 507:
            return "Insufficient Storage";
        default:
            return "Internal Server Error";
    }
}

// A refusal that ends the connection: what follows on it can no longer be read as requests.
struct Refused {
    Reply reply;
};

// What a body holds of the budget, given back when the request is done.
class BodyHold {
public:
    explicit BodyHold(BodyBudget& budget) : _budget(budget) {}
    ~BodyHold() { _budget.give(_held); }
    BodyHold(const BodyHold&) = delete;
    BodyHold& operator=(const BodyHold&) = delete;
    bool grow(std::size_t bytes) {
        if (!_budget.take(bytes)) return false;
        _held += bytes;
        return true;
    }

private:
    BodyBudget& _budget;
    std::size_t _held = 0;
};

template <class Stream>
class Connection {
public:
    Connection(Stream stream, const ConnectionRules& rules, BodyBudget& budget, const Site& site)
        : _stream(std::move(stream)),
          _timer(_stream.get_executor()),
          _rules(rules),
          _budget(budget),
          _site(site) {
        std::error_code ec;
        const auto peer = _stream.lowest_layer().remote_endpoint(ec);
        _client = ec ? "?" : peer.address().to_string();
    }

    asio::awaitable<void> run() {
        using namespace asio::experimental::awaitable_operators;
        _deadline = Clock::now() + _rules.head_time;
        co_await (_session() || _watchdog());
    }

private:
    // Closes the connection when the current phase's deadline passes; moving the deadline on
    // is how each phase starts.
    asio::awaitable<void> _watchdog() {
        for (;;) {
            std::error_code ec;
            _timer.expires_at(_deadline);
            co_await _timer.async_wait(asio::redirect_error(use_awaitable, ec));
            if (ec == asio::error::operation_aborted) co_return;
            if (Clock::now() >= _deadline) break;
        }
        std::error_code ignored;
        _stream.lowest_layer().close(ignored);
    }

    asio::awaitable<void> _session() {
        try {
            co_await open_stream(_stream);
            while (co_await _serve_one()) _deadline = Clock::now() + _rules.head_time;
        } catch (const std::exception&) {
            // The client went away, broke the protocol or took too long: nothing to answer.
        }
    }

    // One request and its answer; false when the connection is to close.
    asio::awaitable<bool> _serve_one() {
        Request request;
        request.client = _client;
        std::optional<BodyHold> hold;
        Reply reply;
        bool keep = false;
        try {
            const auto head_size = co_await _read_head();
            if (!head_size) co_return false;
            auto head = parse_head(std::string_view(_buffer).substr(0, *head_size));
            _buffer.erase(0, *head_size + 4);
            if (!head) throw Refused{json_error(400, "not an HTTP/1.1 request")};
            request.head = std::move(*head);
            auto target = parse_target(request.head.target);
            if (!target) throw Refused{json_error(400, "the request target must be a path")};
            request.target = std::move(*target);
            const auto framing = body_framing(request.head, _rules.max_body);
            if (const auto* refusal = std::get_if<Refusal>(&framing)) {
                throw Refused{json_error(refusal->status, refusal->message)};
            }
            _deadline = Clock::now() + _rules.body_time;
            hold.emplace(_budget);
            request.body = co_await _read_body(std::get<BodyFraming>(framing), *hold);
            try {
                reply = _site.answer(request);
            } catch (const std::exception&) {
                reply = json_error(500, "the " + _site.name + " could not complete the request");
            }
            keep = request.head.keep_alive();
        } catch (Refused& refused) {
            reply = std::move(refused.reply);
        }
        hold.reset();
        request.body = std::string();
        _site.log(request, reply);
        if (reply.events) keep = false;  // an event stream ends with the connection
        _deadline = Clock::now() + _rules.write_time;
        std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                           "\r\nContent-Type: " + reply.content_type;
        for (const auto& [name, value] : reply.headers) text += "\r\n" + name + ": " + value;
        if (!reply.events) text += "\r\nContent-Length: " + std::to_string(reply.body.size());
        text += keep ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
        text += reply.body;
        // An event stream is closed however this ends, the head's write failing included, so
        // that its source stops queueing for a client that has gone.
        struct CloseAtEnd {
            EventStream* events;
            ~CloseAtEnd() {
                if (events) events->close();
            }
        } close_at_end{reply.events.get()};
        co_await asio::async_write(_stream, asio::buffer(text), use_awaitable);
        if (reply.events) co_await _send_events(*reply.events);
        co_return keep;
    }

    // Until the stream closes or a write fails.
    asio::awaitable<void> _send_events(EventStream& events) {
        for (;;) {
            // next() returns within event_idle; the watchdog only ever sees deadlines move later.
            _deadline = Clock::now() + _rules.event_idle + _rules.write_time;
            const auto text = co_await events.next(_rules.event_idle);
            if (!text) co_return;
            _deadline = Clock::now() + _rules.write_time;
            co_await asio::async_write(_stream, asio::buffer(*text), use_awaitable);
        }
    }

    // Reads at most one step more into the buffer; throws when the client closed.
    asio::awaitable<void> _read_more(std::size_t wanted = READ_STEP) {
        const std::size_t had = _buffer.size();
        _buffer.resize(had + wanted);
        std::error_code ec;
        const std::size_t got = co_await _stream.async_read_some(
            asio::buffer(_buffer.data() + had, wanted), asio::redirect_error(use_awaitable, ec));
        _buffer.resize(had + got);
        if (ec) throw std::system_error(ec);
    }

    // The head's size up to its blank line; nothing when the client closed between requests.
    asio::awaitable<std::optional<std::size_t>> _read_head() {
        std::size_t searched = 0;
        for (;;) {
            while (_buffer.starts_with("\r\n")) _buffer.erase(0, 2);  // between pipelined requests
            const auto end = _buffer.find("\r\n\r\n", searched);
            if (end != std::string::npos) co_return end;
            if (_buffer.size() > _rules.max_head) {
                throw Refused{json_error(431, "the request head is too large")};
            }
            searched = _buffer.size() < 3 ? 0 : _buffer.size() - 3;
            if (_buffer.empty()) {
                std::error_code ec;
                _buffer.resize(READ_STEP);
                const std::size_t got = co_await _stream.async_read_some(
                    asio::buffer(_buffer), asio::redirect_error(use_awaitable, ec));
                _buffer.resize(got);
                if (ec) co_return std::nullopt;
            } else {
                co_await _read_more();
            }
        }
    }

    // Until the buffer holds `size` bytes, reading no further than that.
    asio::awaitable<void> _fill(std::size_t size) {
        if (_buffer.capacity() < size) _buffer.reserve(size);
        while (_buffer.size() < size) {
            co_await _read_more(std::min(READ_STEP, size - _buffer.size()));
        }
    }

    // The position of the first CRLF, read no further than `limit` bytes.
    asio::awaitable<std::size_t> _read_line(std::size_t limit) {
        for (;;) {
            const auto end = _buffer.find("\r\n");
            if (end != std::string::npos) co_return end;
            if (_buffer.size() > limit) throw Refused{json_error(400, "a chunk line is too long")};
            co_await _read_more(std::min(READ_STEP, limit + 2 - _buffer.size()));
        }
    }

    asio::awaitable<std::string> _read_body(const BodyFraming& framing, BodyHold& hold) {
        const Refused busy{
            json_error(503, "the " + _site.name + " is busy; try again in a moment")};
        if (framing.kind == BodyFraming::none) co_return std::string();
        if (framing.kind == BodyFraming::sized) {
            if (!hold.grow(framing.length)) throw busy;
            co_await _fill(framing.length);
            std::string rest = _buffer.substr(framing.length);
            _buffer.resize(framing.length);
            std::string body = std::move(_buffer);
            _buffer = std::move(rest);
            co_return body;
        }
        std::string body;
        for (;;) {
            const std::size_t line_end = co_await _read_line(MAX_CHUNK_LINE);
            const auto size = parse_chunk_size(std::string_view(_buffer).substr(0, line_end));
            if (!size) throw Refused{json_error(400, "a chunk of the body is malformed")};
            _buffer.erase(0, line_end + 2);
            if (*size == 0) break;
            if (body.size() + *size > _rules.max_body) {
                throw Refused{json_error(413, "request body too large")};
            }
            if (!hold.grow(*size)) throw busy;
            co_await _fill(*size + 2);
            if (_buffer.compare(*size, 2, "\r\n") != 0) {
                throw Refused{json_error(400, "a chunk of the body is malformed")};
            }
            body.append(_buffer, 0, *size);
            _buffer.erase(0, *size + 2);
        }
        // Trailer fields are read and dropped.
        for (std::size_t trailers = 0;;) {
            const std::size_t line_end = co_await _read_line(_rules.max_head);
            _buffer.erase(0, line_end + 2);
            if (line_end == 0) break;
            if ((trailers += line_end) > _rules.max_head) {
                throw Refused{json_error(431, "the request trailer is too large")};
            }
        }
        co_return body;
    }

    Stream _stream;
    asio::steady_timer _timer;
    const ConnectionRules& _rules;
    BodyBudget& _budget;
    const Site& _site;
    std::string _client;
    std::string _buffer;  // received and not yet taken
    Clock::time_point _deadline;
};

}  // namespace connection_detail

}  // namespace http
