#pragma once
// The radio as a station's or a gateway's transport: a RadioSession kept up on a thread of its
// own, so a lost radio is reported on the output and reconnected while the station goes on
// taking check-ins. Lines sent while the radio is away wait for it, in order.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "radio_session.h"
#include "sync/transport.h"

namespace mesh_sync::tool {

class RadioLinkTransport : public Transport {
public:
    explicit RadioLinkTransport(MeshCoreOptions options);
    ~RadioLinkTransport() override;
    RadioLinkTransport(const RadioLinkTransport&) = delete;
    RadioLinkTransport& operator=(const RadioLinkTransport&) = delete;

    // The first connect; a radio that is not there yet is connected when it comes.
    void start() override;
    void send(const std::string& text) override;
    std::size_t max_line_bytes() const override { return _session.max_line_bytes(); }
    std::vector<std::string> unconfirmed() const { return _session.unconfirmed(); }
    // Waits for a reconnect under way to end (at most the radio's connect time-out).
    void stop() override;

private:
    bool _stopping_within(std::chrono::milliseconds wait);

    RadioSession _session;
    std::mutex _mutex;
    std::condition_variable _stop_changed;
    bool _stopping = false;
    std::thread _keeper;
};

}  // namespace mesh_sync::tool
