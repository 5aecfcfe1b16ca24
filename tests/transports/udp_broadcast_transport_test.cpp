// Everything here goes to 127.255.255.255, the loopback broadcast; nothing leaves the machine.
#include "transports/udp_broadcast_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "free_port.h"
#include "line_collector.h"

using namespace std::chrono_literals;
using mesh_sync::UDPBroadcastTransport;

namespace {

// Datagrams to this address reach every socket on this machine that is bound to the port.
constexpr const char* LOOPBACK_BROADCAST = "127.255.255.255";

using test_support::free_udp_port;

// Sends one hand-made datagram, as a station of another build or event would.
void send_datagram(int port, const std::string& bytes) {
    // SO_BROADCAST is required before sendto may target a broadcast address. The return values are
    // not checked, so a failed send shows up only as a missing line in the collector.
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, LOOPBACK_BROADCAST, &to.sin_addr);
    ::sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    ::close(sock);
}

// The transport starts in the constructor, so each station is already listening before any
// datagram is sent. Members are destroyed in reverse order, so the transport goes before the
// collector it feeds.
struct Station {
    Station(int port, const std::string& tag)
        : transport(std::to_string(port), LOOPBACK_BROADCAST, tag) {
        transport.on_receive = heard.sink();
        transport.start();
    }
    LineCollector heard;
    UDPBroadcastTransport transport;
};

}  // namespace

// An empty, zero, non-numeric, negative or above-65535 port falls back to 4000. Blanks are trimmed
// from the port, the address and the tag.
TEST(UDPBroadcastTransportSettings, PortAndAddressDefaults) {
    struct Case {
        const char* port;
        int expected;
    };
    for (const Case& c : {Case{"", 4000}, Case{"0", 4000}, Case{"abc", 4000}, Case{"70000", 4000},
                          Case{"-5", 4000}, Case{"4001", 4001}, Case{" 4002 ", 4002}}) {
        EXPECT_EQ(UDPBroadcastTransport(c.port).port, c.expected) << "port '" << c.port << "'";
    }
    EXPECT_EQ(UDPBroadcastTransport().address, "255.255.255.255");
    EXPECT_EQ(UDPBroadcastTransport("", "  10.1.2.255 ").address, "10.1.2.255");
    EXPECT_EQ(UDPBroadcastTransport("", "", " EVENTA ").tag, "EVENTA");
    EXPECT_TRUE(UDPBroadcastTransport().wants_heartbeat);
}

// The byte 0x1F separates a tag from its line. The tagged station keeps only lines with its own
// tag. The untagged station keeps every line with the tag removed, including lines that carry no
// tag.
TEST(UDPBroadcastTransport, TagRulesDecideWhoHearsWhat) {
    const int port = free_udp_port();
    Station tagged(port, "EVENTA");
    Station untagged(port, "");

    send_datagram(port, "EVENTA\x1Fv1|for A\n");
    send_datagram(port, "EVENTB\x1Fv1|for B\n");
    send_datagram(port, "v1|no tag\n");
    send_datagram(port, "EVENTA\x1Flast\n");  // marks the end for the tagged station

    ASSERT_TRUE(untagged.heard.wait_for(4));
    // The tagged station's second expected line comes from the last datagram. Datagrams sent in
    // order over loopback arrive in order, so any wrongly accepted line would already appear among
    // them.
    ASSERT_TRUE(tagged.heard.wait_for(2));
    EXPECT_EQ(tagged.heard.lines(), (std::vector<std::string>{"v1|for A", "last"}));
    EXPECT_EQ(untagged.heard.lines(),
              (std::vector<std::string>{"v1|for A", "v1|for B", "v1|no tag", "last"}));
}

TEST(UDPBroadcastTransport, EveryLineOfADatagramIsDeliveredTrimmed) {
    const int port = free_udp_port();
    Station station(port, "");

    // Every line is delivered trimmed. Blank and whitespace-only lines are skipped and CRLF
    // endings are handled. A foreign tag on one line is stripped for an untagged station.
    send_datagram(port, "  one \n\n\r\ntwo\r\nEVENTX\x1Fthree\n   \n");

    ASSERT_TRUE(station.heard.wait_for(3));
    EXPECT_EQ(station.heard.lines(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(UDPBroadcastTransport, ACutOffDatagramLosesOnlyItsLastLine) {
    const int port = free_udp_port();
    Station station(port, "");

    // The 5000-byte line is longer than the part of the datagram the receiver keeps. The line
    // before it survives, and the next datagram starts fresh.
    send_datagram(port, "kept\n" + std::string(5000, 'x') + "\n");
    send_datagram(port, "next\n");

    ASSERT_TRUE(station.heard.wait_for(2));
    EXPECT_EQ(station.heard.lines(), (std::vector<std::string>{"kept", "next"}));
}

TEST(UDPBroadcastTransport, StationsOfOneEventHearEachOtherAndThemselves) {
    const int port = free_udp_port();
    Station a(port, "RACE");
    Station b(port, "RACE");
    Station foreign(port, "OTHER");

    a.transport.send("v1|A|1|1000|101|Tent 1|08:00|||");
    b.transport.send("hb1|B|0|00000000");
    foreign.transport.send("v1|not for us");

    // Both stations of the event hear both lines, including their own. Arrival order between the
    // two senders is not fixed, so the lists are sorted; "hb1" sorts before "v1".
    const std::vector<std::string> both{"v1|A|1|1000|101|Tent 1|08:00|||", "hb1|B|0|00000000"};
    ASSERT_TRUE(a.heard.wait_for(2));
    ASSERT_TRUE(b.heard.wait_for(2));
    ASSERT_TRUE(foreign.heard.wait_for(1));
    // This leaves room for a wrongly delivered third line to arrive before the check.
    std::this_thread::sleep_for(200ms);  // room for a wrongly delivered third line
    auto heard_a = a.heard.lines();
    auto heard_b = b.heard.lines();
    std::sort(heard_a.begin(), heard_a.end());
    std::sort(heard_b.begin(), heard_b.end());
    EXPECT_EQ(heard_a, (std::vector<std::string>{both[1], both[0]}));
    EXPECT_EQ(heard_b, heard_a);
    EXPECT_EQ(foreign.heard.lines(), std::vector<std::string>{"v1|not for us"});
}

TEST(UDPBroadcastTransport, APortHeldByAnotherProgramFailsStart) {
    const int port = free_udp_port();
    // A socket bound without SO_REUSEADDR or SO_REUSEPORT makes the transport's own bind fail.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);  // no address or port reuse
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);

    UDPBroadcastTransport transport(std::to_string(port), LOOPBACK_BROADCAST);
    try {
        transport.start();
        ADD_FAILURE() << "start should have failed";
    } catch (const mesh_sync::TransportError& error) {
        // The TransportError text must name the port that could not be bound.
        EXPECT_NE(std::string(error.what()).find(std::to_string(port)), std::string::npos)
            << error.what();
    }
    ::close(holder);
}

// A send before start and a send after stop both reach nothing. stop has to return within 1 s.
TEST(UDPBroadcastTransport, SendBeforeStartAndAfterStopIsDropped) {
    const int port = free_udp_port();
    Station listener(port, "");
    UDPBroadcastTransport transport(std::to_string(port), LOOPBACK_BROADCAST);
    transport.send("before start");
    transport.start();
    const auto began = std::chrono::steady_clock::now();
    transport.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    transport.send("after stop");
    // The marker is sent last. Once it is heard, either dropped line would have arrived before it
    // and been seen.
    send_datagram(port, "marker\n");

    ASSERT_TRUE(listener.heard.wait_for(1));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(listener.heard.lines(), std::vector<std::string>{"marker"});
}
