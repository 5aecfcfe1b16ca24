#pragma once
// Companion frames on byte-stream links (serial, TCP): a direction marker, the length as
// uint16 little-endian, then the frame itself (code byte and payload).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "meshcore/value.h"

namespace meshcore {

inline constexpr std::uint8_t APP_TO_RADIO = '<';
inline constexpr std::uint8_t RADIO_TO_APP = '>';
inline constexpr std::size_t FRAME_HEADER_SIZE = 3;
// The largest frame a radio sends or accepts (companion firmware 1.16 and later).
inline constexpr std::size_t MAX_FRAME_SIZE = 176;

// Header plus frame. Throws std::invalid_argument for an empty frame (a radio would lose
// sync on it) or one longer than MAX_FRAME_SIZE (a radio would discard it).
Bytes encode_frame(std::uint8_t marker, std::span<const std::uint8_t> frame);

// Cuts one direction's frames out of a byte stream that may hold junk, split frames or
// several frames per read. A header with length 0 or above max_length is taken for junk:
// its marker byte is skipped and the scan goes on from the next byte.
class FrameReader {
public:
    explicit FrameReader(std::uint8_t marker, std::size_t max_length = MAX_FRAME_SIZE);

    // Every frame completed by these bytes, in order.
    std::vector<Bytes> feed(std::span<const std::uint8_t> bytes);
    // Bytes skipped as junk since construction.
    std::size_t skipped() const { return _skipped; }

private:
    std::uint8_t _marker;
    std::size_t _max_length;
    Bytes _pending;
    std::size_t _skipped = 0;
};

}  // namespace meshcore
