#pragma once
// A simulated LoRa mesh: every packet put on it reaches every member radio over each route
// (straight, or through repeaters), each copy with its own path, SNR, RSSI and delay.
// Thread-safe; members hear on the transmitting thread and schedule the delay themselves.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "reception.h"
#include "route.h"

namespace fake_radio {

class MeshFile;

class Mesh {
public:
    using MemberId = int;
    // The origin of scripted stations and of radios in other processes: heard by everyone
    // over every route.
    static constexpr MemberId OUTSIDER = -1;
    using Listener = std::function<void(Reception, std::chrono::milliseconds delay)>;

    // `loss_percent` is the chance that one copy of a packet never reaches one radio, as when a
    // collision or a fade on the way loses it.
    explicit Mesh(std::vector<Route> routes = default_routes(), int loss_percent = 0);
    // Also joins the fake radios of other processes that name the same file. Throws
    // std::system_error when the file cannot be opened.
    Mesh(std::vector<Route> routes, const std::filesystem::path& shared_file, int loss_percent = 0);
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    MemberId join(Listener listener);
    // After this returns the listener is never called again.
    void leave(MemberId member);

    // A sender does not hear its own packet straight, only through repeaters.
    void transmit(MemberId origin, const meshcore::Bytes& packet);

    const std::vector<Route>& routes() const { return _routes; }

private:
    void deliver(MemberId origin, const meshcore::Bytes& packet);

    // True for a copy that the lossy air takes; called under _mutex.
    bool _lost();

    const std::vector<Route> _routes;
    const int _loss_percent;
    std::mutex _mutex;
    std::minstd_rand _air{std::random_device{}()};
    std::map<MemberId, Listener> _members;
    MemberId _next_member = 0;
    const std::unique_ptr<MeshFile> _file;  // last: its poller stops before the members go
};

}  // namespace fake_radio
