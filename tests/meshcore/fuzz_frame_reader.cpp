// The frame reader takes any byte stream: every frame is 1 to MAX_FRAME_SIZE bytes, and
// feeding the stream in pieces gives exactly the frames that one read gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "meshcore/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t piece = data[0] % 16 + 1;  // the first byte picks the read size
    std::span<const std::uint8_t> stream(data + 1, size - 1);

    meshcore::FrameReader whole(meshcore::RADIO_TO_APP);
    auto expected = whole.feed(stream);
    meshcore::FrameReader pieces(meshcore::RADIO_TO_APP);
    std::vector<meshcore::Bytes> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        for (auto& frame : pieces.feed(stream.subspan(at, std::min(piece, stream.size() - at)))) {
            frames.push_back(std::move(frame));
        }
    }
    if (frames != expected) std::abort();
    for (const auto& frame : frames) {
        if (frame.empty() || frame.size() > meshcore::MAX_FRAME_SIZE) std::abort();
    }
    return 0;
}
