#include "meshcore_client/ble_frames.h"

#include <utility>

#include "meshcore/frame.h"

namespace meshcore {

std::optional<Bytes> frame_from_notification(std::span<const std::uint8_t> value) {
    if (value.empty() || value.size() > MAX_FRAME_SIZE) return std::nullopt;
    return Bytes(value.begin(), value.end());
}

std::optional<Bytes> BleWriteQueue::push(Bytes frame) {
    frames_.push_back(std::move(frame));
    if (writing_) return std::nullopt;
    return take_next();
}

std::optional<Bytes> BleWriteQueue::written() {
    writing_ = false;
    return take_next();
}

std::optional<Bytes> BleWriteQueue::take_next() {
    if (frames_.empty()) return std::nullopt;
    Bytes next = std::move(frames_.front());
    frames_.pop_front();
    writing_ = true;
    return next;
}

}  // namespace meshcore
