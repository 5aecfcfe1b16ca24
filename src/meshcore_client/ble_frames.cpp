/*
 * Turns notifications into frames and keeps writes to one at a time. push hands a frame back only
 * when the queue is idle, and written frees the queue and hands out the next waiting frame.
 */
#include "meshcore_client/ble_frames.h"

#include <utility>

#include "meshcore/frame.h"

namespace meshcore {

std::optional<Bytes> frame_from_notification(std::span<const std::uint8_t> value) {
    if (value.empty() || value.size() > MAX_FRAME_SIZE) return std::nullopt;
    return Bytes(value.begin(), value.end());
}

std::optional<Bytes> BleWriteQueue::push(Bytes frame) {
    _frames.push_back(std::move(frame));
    if (_writing) return std::nullopt;
    return take_next();
}

std::optional<Bytes> BleWriteQueue::written() {
    _writing = false;
    return take_next();
}

std::optional<Bytes> BleWriteQueue::take_next() {
    if (_frames.empty()) return std::nullopt;
    Bytes next = std::move(_frames.front());
    _frames.pop_front();
    _writing = true;
    return next;
}

}  // namespace meshcore
