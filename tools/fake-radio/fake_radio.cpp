/*
 * Runs one simulated radio on a private io_context thread. Impl owns the Radio model, the current
 * Faults, the TCP acceptor and link, the serial link, the mesh membership and the ControlRunner,
 * and every change to them is meant to happen on that thread. Public methods move work onto that
 * thread through call(), which waits for the result. Frames from an app go through on_command,
 * where faults decide whether and when the Radio's reply frames reach send_to_app. Mesh receptions
 * are posted onto the thread and delayed by a timer before the radio hears them.
 */
#include "fake_radio.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <future>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

#include "control.h"
#include "control_runner.h"
#include "link.h"
#include "meshcore/hex.h"
#include "outgoing_packets.h"

namespace fake_radio {

namespace {

using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using meshcore::Bytes;

constexpr auto SERIAL_REOPEN_DELAY = std::chrono::milliseconds(200);

void print_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cout << line << std::endl;
}

// An empty name gives a fresh random key each run; a name gives the same key every time, because
// the seed text is fixed by the name.
Identity identity_for(const std::string& name) {
    return name.empty() ? Identity::random() : Identity::from_seed_text("fake-radio:" + name);
}

}  // namespace

struct FakeRadio::Impl {
    explicit Impl(Options opts)
        : options(std::move(opts)),
          radio(identity_for(options.radio.name), options.radio),
          faults(options.faults),
          mesh(options.mesh ? options.mesh : std::make_shared<Mesh>()) {
        // The radio keeps its own copy of this fault, so set_faults has to copy it again whenever
        // the faults change.
        radio.refuse_rename = faults.refuse_rename;
        for (auto& [slot, channel] : options.channels) {
            // set refuses a slot out of range, and the constructor then fails with
            // std::invalid_argument.
            if (!radio.channels().set(slot, channel)) {
                throw std::invalid_argument("channel slot " + std::to_string(slot) +
                                            " is out of range (0 to 39)");
            }
        }
        radio.on_push = [this](Bytes frame) { send_to_app(frame); };
        radio.on_transmit = [this](Bytes packet) { mesh->transmit(member, packet); };
        // The acceptor and serial link are set up before the thread starts, so their failures
        // throw from the constructor, and their coroutines only run once io.run() begins.
        if (options.tcp_port) listen(*options.tcp_port);
        if (!options.serial_path.empty())
            attach_serial(open_serial_device(io, options.serial_path));
        // The mesh may call this from another radio's thread, so the reception is posted onto this
        // radio's io before its delay timer starts; the shared timer lives in its own handler, and
        // the stopping check drops receptions that land during shutdown.
        member = mesh->join([this](Reception heard, std::chrono::milliseconds delay) {
            asio::post(io, [this, heard = std::move(heard), delay]() mutable {
                auto timer = std::make_shared<asio::steady_timer>(io, delay);
                timer->async_wait([this, timer, heard = std::move(heard)](asio::error_code error) {
                    if (!error && !stopping) radio.hear(heard);
                });
            });
        });
        // The thread starts last, after every member it touches is set up; the work guard keeps
        // run() from returning while nothing is pending.
        thread = std::thread([this] { io.run(); });
    }

    ~Impl() {
        // Leaving the mesh first stops new receptions from being posted while the rest is torn
        // down.
        mesh->leave(member);
        // The shutdown steps run on the radio's thread, so they cannot race a handler that is
        // touching the links.
        call([this] {
            stopping = true;
            control.stop();
            if (acceptor) acceptor->close();
            if (tcp_link) tcp_link->close();
            if (serial_link) serial_link->close();
        });
        // Releasing the guard and stopping io makes run() return, so join() cannot hang; pending
        // handlers are dropped, not run.
        work.reset();
        io.stop();
        thread.join();
    }

    // Runs f on the radio's thread and waits for its result.
    template <class F>
    auto call(F f) -> decltype(f()) {
        // On the radio's own thread the function runs directly, because posting and then waiting
        // would block the thread that has to run it.
        if (std::this_thread::get_id() == thread.get_id()) return f();
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        // The task is captured by reference; it stays on this stack frame because get() blocks
        // until the posted lambda has run it, and get() rethrows anything f threw.
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    void log(const std::string& line) const {
        if (options.log) {
            options.log(line);
        } else {
            print_line(line);
        }
    }

    void trace(const char* direction, const Bytes& frame) const {
        if (options.verbose)
            log("[fake-radio " + radio.name() + "] " + direction + " " + meshcore::to_hex(frame));
    }

    void note(const std::string& text) const {
        if (options.verbose) log("[fake-radio " + radio.name() + "] " + text);
    }

    void listen(std::uint16_t port) {
        // Only loopback is bound; with port 0 the OS picks one, and local_endpoint reports which
        // one for tcp_port().
        acceptor.emplace(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
        bound_port = acceptor->local_endpoint().port();
        asio::co_spawn(io, accept_loop(), asio::detached);
    }

    awaitable<void> accept_loop() {
        for (;;) {
            asio::error_code error;
            tcp::socket socket =
                co_await acceptor->async_accept(asio::redirect_error(use_awaitable, error));
            // Closing the acceptor makes the pending accept complete with an error, so the
            // shutdown checks come before the error check, which only retries.
            if (stopping || !acceptor->is_open()) co_return;
            if (error) continue;
            // Without Nagle delay the short frames go out at once; a failure here is overwritten
            // and ignored.
            socket.set_option(tcp::no_delay(true), error);
            // One TCP client at a time: a new connection evicts the old one, as the real radio
            // does.
            if (tcp_link) {
                note("new TCP client: closing the old one");
                tcp_link->close();
            }
            note("TCP client connected");
            // The old link's close handler runs after tcp_link already points at the new one. The
            // generation stops it from resetting the new link: client A gets 1, client B gets 2,
            // and A's handler sees 1 ≠ 2 and returns.
            std::uint64_t generation = ++tcp_generation;
            tcp_link = start_link(
                std::move(socket), faults, [this](Bytes frame) { on_command(frame); },
                [this, generation] {
                    if (generation != tcp_generation) return;
                    tcp_link.reset();
                    note("TCP client gone");
                });
        }
    }

    void attach_serial(SerialDevice device) {
        serial_link = start_link(
            std::move(device), faults, [this](Bytes frame) { on_command(frame); },
            [this] {
                serial_link.reset();
                // The pointer is reset before the reopen, so nothing is sent to the dead link
                // while the reopen is pending.
                if (!stopping) reopen_serial();
            });
    }

    // A pty whose far end went away reads as an error; wait for it to come back.
    void reopen_serial() {
        // Retries every 200 ms until the path opens again; the shared timer keeps itself alive
        // through its own handler's capture.
        auto timer = std::make_shared<asio::steady_timer>(io, SERIAL_REOPEN_DELAY);
        timer->async_wait([this, timer](asio::error_code error) {
            if (error || stopping) return;
            try {
                attach_serial(open_serial_device(io, options.serial_path));
            } catch (const std::system_error&) {
                // Only std::system_error from opening counts as not yet back and schedules another
                // try.
                reopen_serial();
            }
        });
    }

    void on_command(const Bytes& frame) {
        trace("<-", frame);
        // The count drops once per command, whichever link sent it. With close-after=3 the first
        // two commands are answered, and the third takes the count to 0, goes unhandled and closes
        // the TCP client. Because this check comes before mute, muted commands still count.
        if (faults.close_after > 0 && --faults.close_after == 0) {
            note("fault close-after: closing the connection");
            close_tcp();
            return;
        }
        if (faults.mute) {
            note("fault mute: no reply");
            return;
        }
        // The command takes effect in the radio here, so a dropped or delayed reply still leaves
        // the radio's state changed.
        Radio::Reply reply = radio.handle(frame);
        if (reply.reboot) {
            note("reboot: dropping the connection");
            // Only the TCP client is dropped; a serial link stays open across a reboot.
            close_tcp();
            return;
        }
        // The counter goes down only for commands that reached the radio and produced a reply:
        // drop=2 swallows the next two replies.
        if (faults.drop_replies > 0) {
            --faults.drop_replies;
            note("fault drop: reply dropped");
            return;
        }
        // The noise goes to the radio before any reply frame is sent from here.
        if (faults.interleave) hear_noise();
        // Pushes from the radio go to send_to_app directly and never through this delay, which
        // only holds back replies.
        if (faults.reply_delay.count() == 0) {
            for (const Bytes& out : reply.frames) send_to_app(out);
            return;
        }
        auto timer = std::make_shared<asio::steady_timer>(io, faults.reply_delay);
        // The frames are moved into the handler so the reply outlives this call; stopping discards
        // it.
        timer->async_wait([this, timer, frames = std::move(reply.frames)](asio::error_code error) {
            if (error || stopping) return;
            for (const Bytes& out : frames) send_to_app(out);
        });
    }

    // A packet of a channel this radio cannot read, as a busy mesh brings at any moment.
    void hear_noise() {
        static const meshcore::ChannelSecret unknown =
            meshcore::hashtag_secret("#fake-radio-noise");
        radio.hear({group_text_packet(unknown, "NOISE", "static", radio.device_time(),
                                      options.radio.path_hash_size),
                    -5.25, -104});
    }

    // Like a radio with several interfaces, every frame goes to every connected app.
    void send_to_app(const Bytes& frame) {
        // With no app connected, frames are discarded and not traced.
        if (!tcp_link && !serial_link) return;
        trace("->", frame);
        if (tcp_link) tcp_link->send(frame);
        if (serial_link) serial_link->send(frame);
    }

    void close_tcp() {
        if (tcp_link) tcp_link->close();
    }

    std::optional<std::string> say(const Say& say) {
        meshcore::ChannelSecret secret;
        // A #hashtag channel's secret comes from its name, so the radio need not have it
        // configured. A slot number or channel name must match a slot that is set, because an
        // empty slot counts as unknown.
        if (say.channel.starts_with('#')) {
            secret = meshcore::hashtag_secret(say.channel);
        } else {
            auto slot = radio.channels().find(say.channel);
            if (!slot || radio.channels().at(*slot)->empty()) {
                return "no channel '" + say.channel + "' on this radio";
            }
            secret = radio.channels().at(*slot)->secret;
        }
        note("station " + say.station + " on " + say.channel + ": " + say.text);
        // Sent from Mesh::OUTSIDER with the host clock, not from this radio's member and device
        // time.
        mesh->transmit(Mesh::OUTSIDER,
                       group_text_packet(secret, say.station, say.text, Radio::system_seconds(),
                                         options.radio.path_hash_size));
        return std::nullopt;
    }

    void set_faults(const Faults& wanted) {
        // Each link holds a reference to this member, so junk, split and merge take effect on the
        // links' next writes.
        faults = wanted;
        radio.refuse_rename = faults.refuse_rename;
    }

    bool act(const ControlCommand& command) {
        // A Say fails on an unknown channel, and that false is what ends an Every stream.
        if (auto* one = std::get_if<Say>(&command)) {
            auto error = say(*one);
            if (error) log("fake-radio: " + *error);
            return !error;
        }
        if (auto* set = std::get_if<SetFaults>(&command)) {
            // Specs are applied to a copy of the current faults, so faults not named keep their
            // values.
            Faults wanted = faults;
            for (const std::string& spec : set->specs) apply_fault(wanted, spec);
            set_faults(wanted);
        } else if (std::holds_alternative<CloseLink>(command)) {
            close_tcp();
        } else if (auto* battery = std::get_if<SetBattery>(&command)) {
            radio.set_battery(battery->millivolts);
        } else if (std::holds_alternative<Quit>(command)) {
            // Quit only calls on_quit; the radio itself keeps running until it is destroyed.
            if (options.on_quit) options.on_quit();
        }
        return true;
    }

    // Declared first so the constructor can read options while it initialises radio, faults and
    // mesh.
    Options options;
    asio::io_context io;
    // Constructed from io, so it must stay declared after io.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    Radio radio;
    Faults faults;
    std::shared_ptr<Mesh> mesh;
    // -1 until the constructor joins the mesh.
    Mesh::MemberId member = -1;
    std::optional<tcp::acceptor> acceptor;
    std::uint16_t bound_port = 0;
    std::shared_ptr<Link> tcp_link;
    std::uint64_t tcp_generation = 0;
    std::shared_ptr<Link> serial_link;
    ControlRunner control{io, [this](const ControlCommand& command) { return act(command); }};
    bool stopping = false;
    // Declared last; the destructor joins it explicitly before any member is destroyed.
    std::thread thread;
};

FakeRadio::FakeRadio(Options options) : _impl(std::make_unique<Impl>(std::move(options))) {}

FakeRadio::~FakeRadio() = default;

std::uint16_t FakeRadio::tcp_port() const { return _impl->bound_port; }

// The line is parsed on the caller's thread. A blank or comment line gives nothing and no error. A
// valid command is only queued on the radio's thread, so this returns before it runs.
std::optional<std::string> FakeRadio::run(std::string_view control_line) {
    ParsedLine parsed = parse_control_line(control_line);
    if (!parsed.command) {
        if (parsed.error.empty()) return std::nullopt;
        return parsed.error;
    }
    _impl->call([this, command = std::move(*parsed.command)]() mutable {
        _impl->control.queue(std::move(command));
    });
    return std::nullopt;
}

std::optional<std::string> FakeRadio::say(const std::string& station, const std::string& channel,
                                          const std::string& text) {
    // Unlike run(), this acts at once and waits for the result, skipping the control queue and any
    // pending sleep.
    return _impl->call([&] { return _impl->say(Say{station, channel, text}); });
}

Faults FakeRadio::faults() const {
    return _impl->call([this] { return _impl->faults; });
}

void FakeRadio::set_faults(const Faults& faults) {
    _impl->call([&] { _impl->set_faults(faults); });
}

void FakeRadio::close_link() {
    _impl->call([this] { _impl->close_tcp(); });
}

std::string FakeRadio::node_name() const {
    return _impl->call([this] { return _impl->radio.name(); });
}

Mesh& FakeRadio::mesh() { return *_impl->mesh; }

}  // namespace fake_radio
