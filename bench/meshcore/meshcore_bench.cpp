// Frames per second through the client's reader (alone, and with each receive-log frame
// decoded and decrypted), per CPU second; and the round trip of a channel-slot query against
// the fake radio over TCP on 127.0.0.1, beside a plain TCP echo as the reference.

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <thread>

#include "fake-radio/fake_radio.h"
#include "meshcore/events.h"
#include "meshcore/frame.h"
#include "meshcore/hex.h"
#include "meshcore_client/client.h"

namespace {

using namespace meshcore;

// 1000 receive-log frames of the worked example, as a radio streams them.
Bytes rx_log_stream() {
    Bytes frame = from_hex(
                      "881da91502a1b211cde51879efd483c813e9874477ada4d569f550d36ff9417d0c"
                      "75fd29125508cab1d2")
                      .value();
    Bytes framed = encode_frame(RADIO_TO_APP, frame);
    Bytes stream;
    for (int i = 0; i < 1000; ++i) stream.insert(stream.end(), framed.begin(), framed.end());
    return stream;
}

constexpr std::size_t READ_SIZE = 512;  // what one socket read hands the reader

template <class OnFrame>
void read_stream(const Bytes& stream, OnFrame on_frame) {
    FrameReader reader(RADIO_TO_APP);
    for (std::size_t at = 0; at < stream.size(); at += READ_SIZE) {
        auto piece = std::span(stream).subspan(at, std::min(READ_SIZE, stream.size() - at));
        for (const Bytes& frame : reader.feed(piece)) on_frame(frame);
    }
}

void BM_FrameReader(benchmark::State& state) {
    Bytes stream = rx_log_stream();
    std::size_t frames = 0;
    for (auto _ : state) {
        read_stream(stream, [&](const Bytes& frame) {
            benchmark::DoNotOptimize(frame.data());
            ++frames;
        });
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameReader);

void BM_FrameReaderAndDecrypt(benchmark::State& state) {
    Bytes stream = rx_log_stream();
    const KnownChannel channels[] = {{0, "Public", PUBLIC_CHANNEL_SECRET}};
    std::size_t frames = 0;
    for (auto _ : state) {
        read_stream(stream, [&](const Bytes& frame) {
            auto event = decode_event(frame, {0, channels, true});
            benchmark::DoNotOptimize(event);
            ++frames;
        });
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameReaderAndDecrypt);

// The reference: a plain TCP echo on 127.0.0.1 through a thread of its own, as the fake
// radio answers from a thread of its own.
class EchoServer {
public:
    EchoServer() : _acceptor(_io, {asio::ip::make_address("127.0.0.1"), 0}) {
        _thread = std::thread([this] {
            auto socket = _acceptor.accept();
            socket.set_option(asio::ip::tcp::no_delay(true));
            std::array<std::uint8_t, 64> buffer;
            std::error_code ec;
            for (;;) {
                std::size_t size = socket.read_some(asio::buffer(buffer), ec);
                if (ec) return;
                asio::write(socket, asio::buffer(buffer, size), ec);
            }
        });
    }
    ~EchoServer() { _thread.join(); }  // ends when the client closes its socket
    asio::ip::tcp::endpoint endpoint() const { return _acceptor.local_endpoint(); }

private:
    asio::io_context _io;
    asio::ip::tcp::acceptor _acceptor;
    std::thread _thread;
};

using Clock = std::chrono::steady_clock;

// Each iteration times one echo of a GET_CHANNEL-sized frame, then one channel-slot query
// through the client; the iteration time is the query's, and "vs_echo" is the ratio of the
// two totals.
void BM_ChannelQueryRoundTrip(benchmark::State& state) {
    fake_radio::Options options;
    options.tcp_port = 0;
    options.log = [](const std::string&) {};
    fake_radio::FakeRadio radio(options);
    EchoServer echo_server;

    asio::io_context io;
    auto run = [&io](auto task) {
        auto future = asio::co_spawn(io, std::move(task), asio::use_future);
        while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
        return future.get();
    };
    auto client = run(Client::open_tcp("127.0.0.1", radio.tcp_port()));
    asio::ip::tcp::socket echo(io);
    echo.connect(echo_server.endpoint());
    echo.set_option(asio::ip::tcp::no_delay(true));
    Bytes query = encode_frame(APP_TO_RADIO, Bytes{0x1F, 0x00});
    Bytes reply(query.size());

    std::chrono::duration<double> echo_total{0};
    std::chrono::duration<double> query_total{0};
    for (auto _ : state) {
        auto start = Clock::now();
        asio::write(echo, asio::buffer(query));
        asio::read(echo, asio::buffer(reply));
        auto middle = Clock::now();
        Event answer = run(client->get_channel(0));
        auto end = Clock::now();
        if (answer.kind != EventKind::CHANNEL_INFO) {
            state.SkipWithError("the fake radio did not answer the query");
            break;
        }
        echo_total += middle - start;
        query_total += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
    }
    auto iterations = static_cast<double>(state.iterations());
    state.counters["echo_us"] = echo_total.count() * 1e6 / iterations;
    state.counters["vs_echo"] = query_total.count() / echo_total.count();
    client->disconnect();
    echo.close();
}
BENCHMARK(BM_ChannelQueryRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
