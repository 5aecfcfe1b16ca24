#include "meshcore/frame.h"
#include "text/little_endian.h"

#include <algorithm>
#include <stdexcept>
#include <string>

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
    text_base::append_le<2>(out, frame.size());
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

FrameReader::FrameReader(std::uint8_t marker, std::size_t max_length)
    : marker_(marker), max_length_(max_length) {}

std::vector<Bytes> FrameReader::feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<Bytes> frames;
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        if (pending_[pos] != marker_) {
            auto next = std::find(pending_.begin() + static_cast<std::ptrdiff_t>(pos),
                                  pending_.end(), marker_);
            std::size_t found = static_cast<std::size_t>(next - pending_.begin());
            skipped_ += found - pos;
            pos = found;
            continue;
        }
        if (pending_.size() - pos < FRAME_HEADER_SIZE) break;
        std::size_t length = text_base::read_le16(pending_, pos + 1);
        if (length == 0 || length > max_length_) {
            ++skipped_;
            ++pos;
            continue;
        }
        if (pending_.size() - pos < FRAME_HEADER_SIZE + length) break;
        auto start = pending_.begin() + static_cast<std::ptrdiff_t>(pos + FRAME_HEADER_SIZE);
        frames.emplace_back(start, start + static_cast<std::ptrdiff_t>(length));
        pos += FRAME_HEADER_SIZE + length;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
    return frames;
}

}  // namespace meshcore
