/*
 * A frame is a direction marker byte, a two-byte little-endian length and the payload. These tests
 * encode frames, then check that FrameReader recovers exactly the valid ones from a noisy stream,
 * however the stream is split into reads.
 */
#include "meshcore/frame.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace meshcore {
namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(EncodeFrame, PutsMarkerAndLittleEndianLength) {
    // A one-byte payload gives the marker, length bytes 01 00, then the payload. The full-size
    // check expects a zero high length byte, which holds only while MAX_FRAME_SIZE fits in one
    // byte.
    EXPECT_EQ(encode_frame(RADIO_TO_APP, Bytes{0x00}), (Bytes{'>', 0x01, 0x00, 0x00}));
    Bytes big(MAX_FRAME_SIZE, 0x42);
    Bytes framed = encode_frame(APP_TO_RADIO, big);
    ASSERT_EQ(framed.size(), MAX_FRAME_SIZE + 3);
    EXPECT_EQ(framed[0], '<');
    EXPECT_EQ(framed[1], MAX_FRAME_SIZE);
    EXPECT_EQ(framed[2], 0);
}

TEST(EncodeFrame, RefusesEmptyAndOversizeFrames) {
    EXPECT_THROW(encode_frame(APP_TO_RADIO, Bytes{}), std::invalid_argument);
    EXPECT_THROW(encode_frame(APP_TO_RADIO, Bytes(MAX_FRAME_SIZE + 1, 1)), std::invalid_argument);
}

// The stream below holds, in order: junk ending in a stray marker (which reads as an
// oversize header), frame A, a zero-length header, frame B, an oversize header, frame C (whose
// payload itself contains the marker), then frame D.
struct FrameStream : ::testing::Test {
    Bytes a{0x05, 0x01, 0x02};
    Bytes b{0x00};
    // The payload contains the marker byte twice. The reader must take both as data, because the
    // length header already covers them.
    Bytes c{0x12, '>', 0x03, 0x00, '>'};
    Bytes d = Bytes(MAX_FRAME_SIZE, 0x88);
    // The '<' in the junk is the other direction's marker, so this RADIO_TO_APP reader treats it
    // as junk as well.
    Bytes stream =
        concat({Bytes{'x', 'y', '\n', '<', 0x01, 0x00, 0x09, '>'}, encode_frame(RADIO_TO_APP, a),
                Bytes{'>', 0x00, 0x00}, encode_frame(RADIO_TO_APP, b), Bytes{'>', 0xb1, 0x00},
                encode_frame(RADIO_TO_APP, c), encode_frame(RADIO_TO_APP, d)});
    std::vector<Bytes> expected{a, b, c, d};
};

TEST_F(FrameStream, OneReadYieldsExactlyTheValidFrames) {
    FrameReader reader(RADIO_TO_APP);
    EXPECT_EQ(reader.feed(stream), expected);
}

TEST_F(FrameStream, ByteByByteYieldsTheSameFrames) {
    FrameReader reader(RADIO_TO_APP);
    std::vector<Bytes> frames;
    for (std::uint8_t byte : stream) {
        for (auto& frame : reader.feed(Bytes{byte})) frames.push_back(std::move(frame));
    }
    EXPECT_EQ(frames, expected);
}

TEST_F(FrameStream, EverySplitPointYieldsTheSameFrames) {
    // cut runs up to stream.size() inclusive, so the test covers both an empty first read and an
    // empty second read.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        FrameReader reader(RADIO_TO_APP);
        auto frames = reader.feed(std::span(stream).first(cut));
        for (auto& frame : reader.feed(std::span(stream).subspan(cut))) {
            frames.push_back(std::move(frame));
        }
        EXPECT_EQ(frames, expected) << "split at " << cut;
    }
}

TEST(FrameReader, ReadsTheOtherDirectionWithItsOwnMarker) {
    FrameReader radio_side(APP_TO_RADIO);
    Bytes command{0x16, 0x03};
    auto stream =
        concat({encode_frame(RADIO_TO_APP, Bytes{0x00}), encode_frame(APP_TO_RADIO, command)});
    EXPECT_EQ(radio_side.feed(stream), std::vector<Bytes>{command});
    // The four skipped bytes are the whole RADIO_TO_APP frame (marker, two length bytes and
    // payload), which a reader for the other direction does not accept.
    EXPECT_EQ(radio_side.skipped(), 4u);
}

}  // namespace
}  // namespace meshcore
