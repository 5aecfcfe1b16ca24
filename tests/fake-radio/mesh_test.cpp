// Routes, relayed copies and the simulated mesh, within a process and through a shared file.

#include "fake-radio/mesh.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "fake-radio/outgoing_packets.h"
#include "meshcore/hex.h"
#include "meshcore/packet.h"

namespace fake_radio {
namespace {

using meshcore::Bytes;
using namespace std::chrono_literals;

Bytes hex(const std::string& text) { return meshcore::from_hex(text).value(); }

TEST(RouteTest, ParsesAndRefusesSpecs) {
    // A spec reads route:snr:rssi with an optional fourth field, the delay in milliseconds. The
    // route is either direct or comma-separated repeater hashes in hex.
    auto direct = parse_route("direct:9.5:-58:20");
    ASSERT_TRUE(direct);
    EXPECT_TRUE(direct->direct());
    EXPECT_EQ(direct->snr, 9.5);
    EXPECT_EQ(direct->rssi, -58);
    EXPECT_EQ(direct->delay, 20ms);

    auto relayed = parse_route("a1b2c3,d4:-3.25:-110");
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->repeaters, (std::vector<Bytes>{hex("a1b2c3"), hex("d4")}));
    // Without a fourth field the delay is zero, and describe writes it back out as an explicit :0.
    EXPECT_EQ(relayed->delay, 0ms);
    EXPECT_EQ(describe(*relayed), "a1b2c3,d4:-3.25:-110:0");

    // The specs refused here are: an empty spec, missing fields, an snr that is not a number, a
    // four-byte hash, hex that does not parse, an empty field, a negative delay and a fifth field.
    for (const char* bad : {"", "direct", "direct:1", "a1:x:-1", "a1b2c3d4:1:-1", "zz:1:-1",
                            "a1::1:-1", "direct:1:-1:-5", "direct:1:-1:5:9"}) {
        EXPECT_FALSE(parse_route(bad)) << bad;
    }
}

// The carried copy puts each repeater's hash into the path at the packet's own hash size and
// raises the path length to match. With one-byte hashes, the repeaters a1b2c3 and d4e5f6 add only
// a1 and d4, so the length byte goes from 00 to 02. With three-byte hashes, whole hashes are
// inserted and 0x80 becomes 0x82.
TEST(RouteTest, RelayedCopiesGrowThePathInTheHashSizeOfThePacket) {
    Route two_hops = *parse_route("a1b2c3,d4e5f6:0:0");
    // one-byte hashes, as in the receive-log worked example
    Bytes packet =
        hex("150011cde5"
            "00");
    EXPECT_EQ(meshcore::to_hex(carried_copy(packet, two_hops).value()), "1502a1d411cde500");
    // three-byte hashes: path_len 0x82
    Bytes wide =
        hex("158011cde5"
            "00");
    EXPECT_EQ(meshcore::to_hex(carried_copy(wide, two_hops).value()), "1582a1b2c3d4e5f611cde500");
    // transport codes stay in front of the path
    Bytes scoped =
        hex("14"
            "01020304"
            "00"
            "11cde500");
    EXPECT_EQ(meshcore::to_hex(carried_copy(scoped, two_hops).value()),
              "1401020304"
              "02a1d4"
              "11cde500");
}

TEST(RouteTest, RepeatersCarryNeitherDirectPacketsNorFullPaths) {
    // A relayed route refuses to carry a zero-hop packet. A direct route passes that packet
    // through byte for byte.
    Route relay = *parse_route("a1:0:0");
    Route direct = *parse_route("direct:0:0");
    Bytes zero_hop_advert =
        hex("1200"
            "aabbcc");
    EXPECT_FALSE(carried_copy(zero_hop_advert, relay));
    EXPECT_EQ(carried_copy(zero_hop_advert, direct), zero_hop_advert);

    // Path length 0x3f followed by 63 one-byte hashes is a full path, so one more repeater hash
    // cannot be added.
    Bytes full = hex("153f" + std::string(63 * 2, 'e') + "11cde5");
    EXPECT_FALSE(carried_copy(full, relay));
    EXPECT_FALSE(carried_copy(hex("15"), relay));  // unreadable
}

// Holds one delivery as the listener saw it: which member, what it got and the delay the mesh gave
// with it.
struct Heard {
    int member;
    Reception reception;
    std::chrono::milliseconds delay;
};

// Listeners may be called from other threads, so every recorded delivery goes through the mutex,
// and the condition variable wakes waiters.
class Recorder {
public:
    Mesh::Listener listener(int member) {
        return [this, member](Reception reception, std::chrono::milliseconds delay) {
            std::lock_guard lock(_mutex);
            _heard.push_back({member, std::move(reception), delay});
            _changed.notify_all();
        };
    }
    // Waits up to 5 s for at least count deliveries, then returns a copy of everything recorded so
    // far. It can return fewer on timeout, which the callers' size checks catch, and with a count
    // of 0 it returns at once.
    std::vector<Heard> wait_for(std::size_t count) {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, 5s, [&] { return _heard.size() >= count; });
        return _heard;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Heard> _heard;
};

TEST(MeshTest, EveryMemberHearsEachRouteAndTheSenderOnlyTheRelays) {
    // Route 0 is direct with a 20 ms delay. Route 1 goes through repeater a1b2c3 with a 120 ms
    // delay, so each transmission yields one copy per route for every other member.
    Mesh mesh({*parse_route("direct:9.5:-58:20"), *parse_route("a1b2c3:6.25:-91:120")});
    Recorder recorder;
    Mesh::MemberId a = mesh.join(recorder.listener(0));
    Mesh::MemberId b = mesh.join(recorder.listener(1));
    Bytes packet = hex("150011cde500");
    mesh.transmit(a, packet);

    // Sender a hears only the relayed copy, with a1 added to the path and route 1's 120 ms delay.
    // Member b hears the original packet on the direct route and the relayed copy, which gives 3
    // deliveries in all.
    auto heard = recorder.wait_for(3);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].member, 0);
    EXPECT_EQ(meshcore::to_hex(heard[0].reception.packet), "1501a111cde500");
    EXPECT_EQ(heard[0].delay, 120ms);
    EXPECT_EQ(heard[1].member, 1);
    EXPECT_EQ(heard[1].reception.packet, packet);
    EXPECT_EQ(heard[1].reception.snr, 9.5);
    EXPECT_EQ(heard[2].member, 1);
    EXPECT_EQ(heard[2].reception.rssi, -91);

    mesh.leave(b);
    // An outsider is no member, so the one remaining member hears both routes, which adds 2 to the
    // earlier 3.
    mesh.transmit(Mesh::OUTSIDER, packet);
    EXPECT_EQ(recorder.wait_for(5).size(), 5u);  // both routes, member 0 only
}

TEST(MeshTest, LossTakesEachCopyOnItsOwn) {
    constexpr int SENT = 2000;
    for (int loss : {0, 30, 100}) {
        // There is one direct route, so each transmission gives each member at most one copy, and
        // loss is drawn per copy.
        Mesh mesh({*parse_route("direct:9.5:-58")}, loss);
        Recorder recorder;
        mesh.join(recorder.listener(0));
        mesh.join(recorder.listener(1));
        for (int i = 0; i < SENT; ++i) mesh.transmit(Mesh::OUTSIDER, hex("150011cde500"));

        auto heard = recorder.wait_for(0);
        std::array<int, 2> per_member{};
        for (const Heard& h : heard) ++per_member[static_cast<std::size_t>(h.member)];
        // Binomial spread at 30 %: a standard deviation of about 20 copies.
        const int expected = SENT * (100 - loss) / 100;
        for (int count : per_member) EXPECT_NEAR(count, expected, 150) << loss << " % loss";
    }
}

TEST(MeshTest, MeshesOfTwoProcessesMeetThroughTheSharedFile) {
    // Putting the process id in the name keeps parallel test runs from sharing the file. The
    // remove clears anything left from an earlier run.
    auto path =
        std::filesystem::temp_directory_path() / ("fake-radio-mesh-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    Recorder recorder;
    {
        Mesh here({*parse_route("direct:1:-50")}, path);
        Mesh there({*parse_route("d4:2:-60")}, path);
        here.join(recorder.listener(0));
        there.join(recorder.listener(1));

        // Member id 0 is the first member to join each mesh, so each side transmits as its own
        // only member.
        here.transmit(0, hex("150011aa"));
        there.transmit(0, hex("150011bb"));
        auto heard = recorder.wait_for(3);
        ASSERT_EQ(heard.size(), 3u);
        std::multiset<std::string> got;
        for (const Heard& h : heard)
            got.insert(std::to_string(h.member) + ":" + meshcore::to_hex(h.reception.packet));
        // Each side hears the other's packet over its own routes, and its own only when
        // a repeater brings it back.
        EXPECT_EQ(got, (std::multiset<std::string>{"1:1501d411aa", "1:1501d411bb", "0:150011bb"}));
    }
    // The meshes are destroyed at the end of the block above, so they no longer hold the file when
    // it is removed.
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace fake_radio
