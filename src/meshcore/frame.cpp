/*
 * Wraps companion frames for byte-stream links and cuts them back out. encode_frame puts a marker
 * and a 16-bit little-endian length before one frame. A FrameReader keeps what it has not yet
 * consumed in _pending, so a frame split across reads comes out of the feed call that completes
 * it. It counts discarded bytes in _skipped.
 */
#include "meshcore/frame.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "text/little_endian.h"

namespace meshcore {

Bytes encode_frame(std::uint8_t marker, std::span<const std::uint8_t> frame) {
    if (frame.empty()) throw std::invalid_argument("a companion frame cannot be empty");
    if (frame.size() > MAX_FRAME_SIZE) {
        throw std::invalid_argument("a companion frame holds at most " +
                                    std::to_string(MAX_FRAME_SIZE) + " bytes, not " +
                                    std::to_string(frame.size()));
    }
    Bytes out;
    out.reserve(FRAME_HEADER_SIZE + frame.size());
    out.push_back(marker);
    // The length takes two little-endian bytes: a 5-byte frame gets 0x05 0x00 after the marker.
    text_base::append_le<2>(out, frame.size());
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

FrameReader::FrameReader(std::uint8_t marker, std::size_t max_length)
    : _marker(marker), _max_length(max_length) {}

std::vector<Bytes> FrameReader::feed(std::span<const std::uint8_t> bytes) {
    _pending.insert(_pending.end(), bytes.begin(), bytes.end());
    std::vector<Bytes> frames;
    std::size_t pos = 0;
    while (pos < _pending.size()) {
        // Bytes before the next marker are junk. With no marker left, find gives the end, so the
        // whole rest is counted as skipped and then erased.
        if (_pending[pos] != _marker) {
            auto next = std::find(_pending.begin() + static_cast<std::ptrdiff_t>(pos),
                                  _pending.end(), _marker);
            std::size_t found = static_cast<std::size_t>(next - _pending.begin());
            _skipped += found - pos;
            pos = found;
            continue;
        }
        // An incomplete header or frame stops the scan with pos on its marker, so those bytes stay
        // in _pending for the next call.
        if (_pending.size() - pos < FRAME_HEADER_SIZE) break;
        std::size_t length = text_base::read_le16(_pending, pos + 1);
        // Only the marker byte is dropped, not all three header bytes, so a real marker among the
        // rejected length bytes is still found.
        if (length == 0 || length > _max_length) {
            ++_skipped;
            ++pos;
            continue;
        }
        if (_pending.size() - pos < FRAME_HEADER_SIZE + length) break;
        auto start = _pending.begin() + static_cast<std::ptrdiff_t>(pos + FRAME_HEADER_SIZE);
        frames.emplace_back(start, start + static_cast<std::ptrdiff_t>(length));
        pos += FRAME_HEADER_SIZE + length;
    }
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(pos));
    return frames;
}

}  // namespace meshcore
