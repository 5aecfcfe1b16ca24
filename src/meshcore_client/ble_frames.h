#pragma once
// Framing over Bluetooth LE, apart from the radio stack: each notification from the radio is
// one whole frame, and each write to it carries one whole frame, with no header. Writes go
// with response and one at a time, since overlapping writes drop the link on some stacks.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "meshcore/value.h"

namespace meshcore {

// The frame a notification carries; nothing for one that cannot be a frame (empty, or
// longer than MAX_FRAME_SIZE).
std::optional<Bytes> frame_from_notification(std::span<const std::uint8_t> value);

class BleWriteQueue {
public:
    // Queues a frame; gives it back when no write is under way, to be written now.
    std::optional<Bytes> push(Bytes frame);
    // The radio confirmed the write under way; gives the next frame to write, if any.
    std::optional<Bytes> written();
    bool writing() const { return _writing; }
    std::size_t waiting() const { return _frames.size(); }

private:
    std::optional<Bytes> take_next();

    std::deque<Bytes> _frames;
    bool _writing = false;
};

}  // namespace meshcore
