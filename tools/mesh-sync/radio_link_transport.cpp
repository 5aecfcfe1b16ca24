#include "radio_link_transport.h"

#include <utility>

#include "sync/heartbeat_chat.h"

namespace mesh_sync::tool {

RadioLinkTransport::RadioLinkTransport(MeshCoreOptions options)
    : _session(std::move(options), [this](const std::string& line) {
          if (on_receive) on_receive(line);
      }) {}

RadioLinkTransport::~RadioLinkTransport() { stop(); }

void RadioLinkTransport::start() {
    _session.start_or_wait();
    _keeper = std::thread([this] {
        _session.keep_up([this](std::chrono::milliseconds wait) { return _stopping_within(wait); });
    });
}

void RadioLinkTransport::send(const std::string& text) {
    // A heartbeat tells how things stand now: kept until the radio is back it would be stale,
    // and an hour away would leave a hundred of them to crowd the channel.
    if (!_session.up() && parse_heartbeat(text)) return;
    _session.send(text, "", "radio: not sent: " + text);
}

void RadioLinkTransport::stop() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _stop_changed.notify_all();
    if (_keeper.joinable()) _keeper.join();
    for (const std::string& text : _session.stop()) {
        if (on_not_sent) on_not_sent(text);
    }
}

bool RadioLinkTransport::_stopping_within(std::chrono::milliseconds wait) {
    std::unique_lock lock(_mutex);
    return _stop_changed.wait_for(lock, wait, [this] { return _stopping; });
}

}  // namespace mesh_sync::tool
