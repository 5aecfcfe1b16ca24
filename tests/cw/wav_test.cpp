/*
 * Checks the WAV container written for rendered samples: each header field is read back
 * little-endian at its fixed offset, the sample bytes are compared exactly, and build_wav is
 * checked for pairing those bytes with a duration in seconds.
 */
#include "cw/wav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace cw {
namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // b[at + 3] is widened to uint32 before the shift by 24. Otherwise it would be promoted to
    // int, and a byte of 0x80 or more would shift into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::string tag(const std::vector<std::uint8_t>& b, std::size_t at) {
    // This reads a four-byte chunk tag and needs at + 4 to be no greater than b.size().
    return std::string(b.begin() + at, b.begin() + at + 4);
}

TEST(WavBytes, HeaderIsMonoSixteenBitPcmAtRate) {
    const Samples samples{0, 1, -1, 32767, -32768, 0x1234};
    const auto b = _wav_bytes(samples);
    // The header is 44 bytes, followed by 2 bytes for each of the 6 samples.
    ASSERT_EQ(b.size(), 44u + 12u);
    EXPECT_EQ(tag(b, 0), "RIFF");
    // The RIFF size is 36 plus the data bytes, which is the file length minus the 8 bytes of the
    // RIFF tag and size.
    EXPECT_EQ(le32(b, 4), 36u + 12u);
    EXPECT_EQ(tag(b, 8), "WAVE");
    EXPECT_EQ(tag(b, 12), "fmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), 1);  // mono
    EXPECT_EQ(le32(b, 24), 22050u);
    // 22050 samples a second times 2 bytes each.
    EXPECT_EQ(le32(b, 28), 44100u);  // bytes per second
    EXPECT_EQ(le16(b, 32), 2);       // block align
    EXPECT_EQ(le16(b, 34), 16);      // bits per sample
    EXPECT_EQ(tag(b, 36), "data");
    EXPECT_EQ(le32(b, 40), 12u);
    // Little-endian two's complement whatever the host.
    const std::vector<std::uint8_t> data(b.begin() + 44, b.end());
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00,
                                               0x80, 0x34, 0x12}));
}

TEST(BuildWav, EmptyTextIsJustUnderAQuarterSecond) {
    const Wav wav = build_wav("");
    // Empty text still renders 1102 lead and 4410 tail samples, 5512 in all, and 5512 / 22050 is
    // about 0.24998 s.
    EXPECT_EQ(wav.bytes.size(), 44u + 2u * 5512u);
    EXPECT_DOUBLE_EQ(wav.seconds, 5512.0 / 22050.0);
    EXPECT_LT(wav.seconds, 0.25);
}

TEST(BuildWav, CarriesTheSamplesAtRate) {
    const Wav wav = build_wav("PARIS", 20);
    // build_wav must give exactly the bytes of _wav_bytes over build_samples with the same
    // arguments, and its seconds must be the sample count divided by 22050.
    EXPECT_EQ(wav.bytes, _wav_bytes(build_samples("PARIS", 20)));
    EXPECT_DOUBLE_EQ(wav.seconds, 62401.0 / 22050.0);
}

}  // namespace
}  // namespace cw
