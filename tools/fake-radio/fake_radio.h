#pragma once
// A simulated MeshCore companion radio, running on a thread of its own: it speaks the radio
// side of the companion protocol on a TCP port and/or a serial port, shares a simulated
// mesh with other fake radios, plays scripted stations and misbehaves on demand.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channel_table.h"
#include "faults.h"
#include "mesh.h"
#include "radio.h"

namespace fake_radio {

struct Options {
    RadioSettings radio;  // name, path hash size, battery
    // Channels beyond the factory slot 0 "Public" (which an entry for slot 0 replaces).
    std::vector<std::pair<std::size_t, Channel>> channels;
    std::optional<std::uint16_t> tcp_port;  // listen on 127.0.0.1; 0 picks a free port
    std::string serial_path;                // a serial device, e.g. one end of a socat pty pair
    std::shared_ptr<Mesh> mesh;             // null: a mesh of its own with the default routes
    Faults faults;
    bool verbose = false;  // log every frame in and out
    // Where log lines go; standard output when empty.
    std::function<void(const std::string& line)> log;
    // A "quit" control line; ignored when empty.
    std::function<void()> on_quit;
};

class FakeRadio {
public:
    // Binds the TCP port and opens the serial port before returning. Throws
    // std::system_error or std::invalid_argument when it cannot.
    explicit FakeRadio(Options options);
    ~FakeRadio();
    FakeRadio(const FakeRadio&) = delete;
    FakeRadio& operator=(const FakeRadio&) = delete;

    // The bound TCP port; 0 without TCP.
    std::uint16_t tcp_port() const;

    // Runs a control line (control.h) after the lines before it; a "sleep" delays the next
    // ones. Gives the reason when the line is refused.
    std::optional<std::string> run(std::string_view control_line);
    // A scripted station's message heard on the mesh: the channel is a slot number, the name
    // of one of this radio's channels, or a #hashtag channel. Gives the reason when the
    // channel is unknown.
    std::optional<std::string> say(const std::string& station, const std::string& channel,
                                   const std::string& text);

    Faults faults() const;
    void set_faults(const Faults& faults);
    // Drops the TCP client as a radio evicting it would.
    void close_link();

    std::string node_name() const;
    Mesh& mesh();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace fake_radio
