/*
 * Keeps a fixed array of channel slots, with slot 0 set to the public channel at construction. set
 * stores the name the way stored_name shortens it. find accepts either a decimal slot number or an
 * exact channel name.
 */
#include "channel_table.h"

#include <algorithm>
#include <charconv>

#include "wire.h"

namespace fake_radio {

bool Channel::empty() const {
    return std::all_of(secret.begin(), secret.end(), [](std::uint8_t b) { return b == 0; });
}

ChannelTable::ChannelTable() { _slots[0] = {"Public", meshcore::PUBLIC_CHANNEL_SECRET}; }

const Channel* ChannelTable::at(std::size_t slot) const {
    return slot < SLOTS ? &_slots[slot] : nullptr;
}

bool ChannelTable::set(std::size_t slot, Channel channel) {
    if (slot >= SLOTS) return false;
    channel.name = std::string(stored_name(channel.name));
    _slots[slot] = std::move(channel);
    return true;
}

std::optional<std::size_t> ChannelTable::find(std::string_view slot_or_name) const {
    std::size_t slot = 0;
    auto [end, ec] =
        std::from_chars(slot_or_name.data(), slot_or_name.data() + slot_or_name.size(), slot);
    // Only a full parse counts as a number, so "3x" is looked up as a name. A number past the last
    // slot finds nothing and is not retried as a name.
    if (ec == std::errc() && end == slot_or_name.data() + slot_or_name.size()) {
        if (slot < SLOTS) return slot;
        return std::nullopt;
    }
    for (std::size_t i = 0; i < SLOTS; ++i) {
        if (!_slots[i].empty() && _slots[i].name == slot_or_name) return i;
    }
    return std::nullopt;
}

}  // namespace fake_radio
