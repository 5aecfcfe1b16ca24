#pragma once
// The radio's group channels: 40 slots of name and secret, slot 0 "Public" from the factory.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "meshcore/channel_crypto.h"

namespace fake_radio {

struct Channel {
    std::string name;
    meshcore::ChannelSecret secret{};

    // A slot without a secret holds no channel.
    bool empty() const;
};

class ChannelTable {
public:
    static constexpr std::size_t SLOTS = 40;

    ChannelTable();

    // Nothing for a slot out of range.
    const Channel* at(std::size_t slot) const;
    // False for a slot out of range. The name is stored as a radio stores it (31 bytes).
    bool set(std::size_t slot, Channel channel);
    // The slot given by its number, or the lowest slot holding a channel of that exact name.
    std::optional<std::size_t> find(std::string_view slot_or_name) const;

private:
    std::array<Channel, SLOTS> _slots;
};

}  // namespace fake_radio
