#pragma once
// The companion firmware's side of the protocol, apart from any link: a command frame in,
// its reply frames out; packets heard on air in, pushes and queued messages out.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channel_table.h"
#include "identity.h"
#include "meshcore/value.h"
#include "reception.h"

namespace fake_radio {

struct RadioSettings {
    std::string name;                 // empty: the key's default name
    std::uint8_t path_hash_size = 1;  // bytes per path entry of our own floods, 1..3
    std::uint16_t battery_mv = 4124;
};

class Radio {
public:
    // Unix seconds of the host; the radio keeps its own offset from it.
    using Clock = std::function<std::uint32_t()>;
    static std::uint32_t system_seconds();

    static constexpr std::size_t MESSAGE_QUEUE_SIZE = 16;

    Radio(Identity identity, RadioSettings settings, Clock clock = system_seconds);

    struct Reply {
        std::vector<meshcore::Bytes> frames;
        bool reboot = false;  // the link drops, and nothing is answered
    };
    Reply handle(std::span<const std::uint8_t> command);
    void hear(const Reception& reception);

    // Packets we put on air, and frames we push to the app unasked.
    std::function<void(meshcore::Bytes packet)> on_transmit;
    std::function<void(meshcore::Bytes frame)> on_push;

    // When set, a rename is answered with this error code and the name stays.
    std::optional<std::uint8_t> refuse_rename;

    ChannelTable& channels() { return _channels; }
    const ChannelTable& channels() const { return _channels; }
    const Identity& identity() const { return _identity; }
    const std::string& name() const { return _name; }
    std::uint32_t device_time() const;
    void set_battery(std::uint16_t millivolts) { _battery_mv = millivolts; }

private:
    std::vector<meshcore::Bytes> app_start(std::span<const std::uint8_t> command);
    std::vector<meshcore::Bytes> device_query(std::span<const std::uint8_t> command);
    std::vector<meshcore::Bytes> get_channel(std::span<const std::uint8_t> command);
    std::vector<meshcore::Bytes> set_channel(std::span<const std::uint8_t> command);
    std::vector<meshcore::Bytes> send_channel_text(std::span<const std::uint8_t> command);
    std::vector<meshcore::Bytes> set_name(std::span<const std::uint8_t> command);
    std::vector<meshcore::Bytes> send_advert(std::span<const std::uint8_t> command);
    std::vector<meshcore::Bytes> set_time(std::span<const std::uint8_t> command);
    std::vector<meshcore::Bytes> next_message();
    std::vector<meshcore::Bytes> battery() const;

    void transmit(meshcore::Bytes packet);
    // True the first time a packet's payload is seen; relayed copies share it.
    bool first_sight(const meshcore::Bytes& packet);
    void receive_group_text(const meshcore::Bytes& packet, const Reception& reception);
    void queue_message(meshcore::Bytes frame);

    Identity _identity;
    Clock _clock;
    std::string _name;
    std::uint8_t _path_hash_size;
    std::uint16_t _battery_mv;
    ChannelTable _channels;
    std::int64_t _time_offset = 0;
    std::uint8_t _app_version = 0;
    std::deque<meshcore::Bytes> _messages;
    std::deque<std::uint64_t> _seen;
};

}  // namespace fake_radio
