/*
 * Runs a serverless UDP broadcast transport. The constructor normalises the port, address and tag
 * text. start() resolves the destination, opens a listener and a sender and launches the receive
 * thread. send() broadcasts each line with the tag in front, and stop() closes the sender under
 * _tx_mutex and ends the thread. The receive thread reads datagrams into one fixed buffer and
 * drops a cut-off last line. It keeps only the lines addressed to this tag, stripped of it, and
 * hands each to on_receive. _stop is the flag the loop polls between receive time-outs.
 */
#include "transports/udp_broadcast_transport.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "sync/mesh_debug_log.h"
#include "sync/received_lines.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace mesh_sync {

namespace {

// Trims the text and accepts one leading '+'. Any text that from_chars cannot consume completely,
// or a value outside 1..65535, falls back to DEFAULT_PORT. Examples: " 8080 " gives 8080, "80x"
// stops before 'x' and gives the default, and "0" gives the default.
int port_from_text(std::string_view text) {
    text = text_base::trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    const bool whole = error == std::errc{} && end == text.data() + text.size();
    return whole && port > 0 && port <= 65535 ? port : UDPBroadcastTransport::DEFAULT_PORT;
}

// Blank or whitespace-only text gives DEFAULT_ADDRESS; anything else is kept trimmed and is only
// checked when start() resolves it.
std::string address_from_text(std::string_view text) {
    text = text_base::trim(text);
    return std::string(text.empty() ? UDPBroadcastTransport::DEFAULT_ADDRESS : text);
}

}  // namespace

UDPBroadcastTransport::UDPBroadcastTransport(std::string_view port_, std::string_view address_,
                                             std::string_view tag_)
    : port(port_from_text(port_)),
      address(address_from_text(address_)),
      tag(text_base::trim(tag_)) {}

UDPBroadcastTransport::~UDPBroadcastTransport() { stop(); }

void UDPBroadcastTransport::start() {
    // A joinable receive thread means start() already succeeded, so a second call does nothing.
    if (_rx_thread.joinable()) return;
    const auto destination = udp::resolve(address, port);
    if (!destination) throw TransportError("unknown broadcast address '" + address + "'");
    _destination = *destination;

    // The receive time-out bounds how long stop() waits for the thread.
    udp::Socket rx = udp::open_listener(port, std::chrono::milliseconds(500));
    if (rx == udp::NO_SOCKET) {
        throw TransportError("cannot listen on UDP port " + std::to_string(port) + ": " +
                             udp::error_text());
    }
    // If the sender cannot be opened, the already bound listener is closed before throwing. The
    // error text is read first so that close() cannot replace the socket error.
    udp::Socket tx = udp::open_sender();
    if (tx == udp::NO_SOCKET) {
        const std::string error = udp::error_text();
        udp::close(rx);
        throw TransportError("cannot open a UDP socket: " + error);
    }

    // The sockets are stored only once both have opened, so a throw above leaves the members as
    // they were before start().
    _rx_sock = rx;
    {
        std::lock_guard lock(_tx_mutex);
        _tx_sock = tx;
    }
    // Cleared before the thread starts, so a start() after stop() does not end the new loop at
    // once.
    _stop = false;
    _rx_thread = std::thread([this] { _receive_loop(); });
    _dlog("[NET] UDP broadcast on " + address + ":" + std::to_string(port) + " tag='" + tag + "'");
}

void UDPBroadcastTransport::send(const std::string& text) {
    // Each datagram carries one line as tag, SEP, text plus a final newline. The receiver relies
    // on newlines to drop a partial line from a truncated datagram.
    std::string datagram = tag.empty() ? text : tag + SEP + text;
    datagram += '\n';
    std::lock_guard lock(_tx_mutex);
    // Holds NO_SOCKET before start() and after stop(), so the line is silently dropped.
    if (_tx_sock == udp::NO_SOCKET) return;
    if (!udp::send_to(_tx_sock, datagram, _destination)) {
        _dlog("[NET] send failed:", udp::error_text());
    }
}

void UDPBroadcastTransport::stop() {
    // Set before anything is closed, so the receive loop leaves on its next pass, at the latest
    // after one receive time-out.
    _stop = true;
    {
        std::lock_guard lock(_tx_mutex);
        udp::close(_tx_sock);
    }
    // A thread that was never started, or was already joined, leaves only the sender to close.
    if (!_rx_thread.joinable()) return;
    // Wakes a blocked receive at once; the socket is closed only after the thread is gone,
    // so it can never read from a reused one.
    udp::shutdown(_rx_sock);
    // A thread cannot join itself, so a call from inside on_receive detaches instead. The loop
    // then exits after the current callback returns.
    if (_rx_thread.get_id() == std::this_thread::get_id()) {
        _rx_thread.detach();  // stop() called from on_receive; the socket stays to the end
        return;
    }
    _rx_thread.join();
    udp::close(_rx_sock);
}

void UDPBroadcastTransport::_receive_loop() {
    // One buffer is reused for every datagram; receive() reports how many of its bytes are valid.
    std::string buffer(MAX_DATAGRAM, '\0');
    while (!_stop) {
        const auto received = udp::receive(_rx_sock, buffer.data(), buffer.size());
        if (!received) continue;  // time-out, error, empty datagram or shutdown
        std::string_view datagram(buffer.data(), received->length);
        // Example: a 5000-byte datagram fills all 4096 bytes. If the last newline is at offset
        // 4000, only the first 4000 bytes are kept; with no newline at all, nothing is kept.
        if (received->truncated) {
            // A cut-off last line is dropped.
            const auto last_break = datagram.find_last_of('\n');
            datagram = datagram.substr(0, last_break == std::string_view::npos ? 0 : last_break);
        }
        for (const std::string& line : _lines_for_us(datagram)) {
            // Without a consumer, the lines are read and discarded.
            if (!on_receive) continue;
            try {
                on_receive(line);
            } catch (...) {
                // A failing consumer must not end the receive thread.
            }
        }
    }
}

// With a tag, only lines that start with tag+SEP are kept, and that prefix is cut off. Without a
// tag, everything up to and including the first SEP is cut off. Example: tag "A" turns "A\x1Fhi"
// into "hi" and drops "B\x1Fhi" and plain "hi"; an empty tag turns all three into "hi". Lines left
// empty are dropped.
std::vector<std::string> UDPBroadcastTransport::_lines_for_us(std::string_view datagram) const {
    const std::string prefix = tag + SEP;
    std::vector<std::string> lines;
    for (std::string& line : split_received_lines(datagram)) {
        if (!tag.empty()) {
            if (!line.starts_with(prefix)) continue;  // another event, or an untagged station
            line.erase(0, prefix.size());
        } else if (const auto sep = line.find(SEP); sep != std::string::npos) {
            line.erase(0, sep + 1);  // an untagged station hears every tagged event too
        }
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace mesh_sync
