/*
 * Checks the channel crypto layer against fixed test vectors: channel hashes and hashtag-derived
 * secrets, an encryption that must match a known payload byte for byte, decryption of captured
 * packets, rejection of altered, short or wrongly keyed input, and the cap on text length.
 * Payloads are taken from hex captures through parse_packet, so these tests also depend on the
 * packet parser accepting each capture.
 */
#include "meshcore/channel_crypto.h"

#include <gtest/gtest.h>

#include <optional>

#include "codec_vectors.h"
#include "meshcore/packet.h"

namespace meshcore {
namespace {

using vectors::hex;

// Copies the decoded bytes into a zero-filled secret, so shorter hex leaves trailing zeros;
// std::copy does no bound check, so the hex must not decode to more bytes than the secret holds.
ChannelSecret secret_from_hex(const std::string& text) {
    Bytes bytes = hex(text);
    ChannelSecret secret{};
    std::copy(bytes.begin(), bytes.end(), secret.begin());
    return secret;
}

// value() throws when a capture fails to parse, so a bad capture fails the test instead of
// yielding an empty payload.
Bytes payload_of(const char* packet_hex) { return parse_packet(hex(packet_hex)).value().payload; }

TEST(ChannelSecrets, HashesAndHashtagRule) {
    EXPECT_EQ(channel_hash(PUBLIC_CHANNEL_SECRET), 0x11);
    EXPECT_EQ(hashtag_secret("#test"), secret_from_hex("9ca8c1c06902b17b6fcfd903d00d437c"));
    EXPECT_EQ(channel_hash(hashtag_secret("#test")), 0xd9);
    EXPECT_EQ(hashtag_secret("#bot"), secret_from_hex(vectors::BOT_SECRET));
    EXPECT_EQ(channel_hash(hashtag_secret("#bot")), 0xca);
}

TEST(GroupText, EncryptReproducesTheWorkedExampleByteForByte) {
    GroupText cq{vectors::CQ_TIMESTAMP, 0, "K1ABC: CQ CQ DE K1ABC"};
    Bytes expected = hex(std::string("11cde5") + vectors::CQ_CIPHERTEXT);
    EXPECT_EQ(encrypt_group_text(PUBLIC_CHANNEL_SECRET, cq), expected);
    // The reverse direction must also hold: decrypting the expected payload gives back a message
    // equal to cq.
    EXPECT_EQ(decrypt_group_text(PUBLIC_CHANNEL_SECRET, expected), cq);
}

TEST(GroupText, CapturedPacketsDecrypt) {
    struct Case {
        const char* name;
        ChannelSecret secret;
        const char* packet;
        std::string text;
        std::optional<std::uint32_t> timestamp;
    };
    const Case cases[] = {
        {"public tree", PUBLIC_CHANNEL_SECRET, vectors::TREE_PACKET, vectors::TREE_TEXT,
         vectors::TREE_TIMESTAMP},
        {"block without NUL", secret_from_hex(vectors::BOT_SECRET), vectors::BOT_PACKET,
         "Roy B V4: P", 1772919297},
        {"two-byte hashes", secret_from_hex(vectors::BOT_SECRET), vectors::HOWL_PACKET,
         vectors::HOWL_TEXT, std::nullopt},
    };
    for (const auto& c : cases) {
        auto message = decrypt_group_text(c.secret, payload_of(c.packet));
        ASSERT_TRUE(message) << c.name;
        EXPECT_EQ(message->text, c.text) << c.name;
        EXPECT_EQ(message->flags, 0) << c.name;
        // Captures whose send time is not pinned down leave timestamp empty, so only their text
        // and flags are checked.
        if (c.timestamp) {
            EXPECT_EQ(message->timestamp, *c.timestamp) << c.name;
        }
    }
}

TEST(GroupText, TamperedOrForeignPacketsGiveNothing) {
    Bytes good = payload_of(vectors::TREE_PACKET);
    ASSERT_TRUE(decrypt_group_text(PUBLIC_CHANNEL_SECRET, good));
    // Flipping the low bit of each byte in turn, from the first byte to the last, must make
    // decryption fail every time.
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes flipped = good;
        flipped[i] ^= 0x01;
        EXPECT_FALSE(decrypt_group_text(PUBLIC_CHANNEL_SECRET, flipped)) << "byte " << i;
    }
    EXPECT_FALSE(decrypt_group_text(hashtag_secret("#test"), good));
    // Same hash byte, other key: only the MAC tells them apart.
    ChannelSecret other = PUBLIC_CHANNEL_SECRET;
    // The loop body runs at least once because other starts equal to the public secret; it writes
    // tweak little-endian into the first two bytes until the hash is 0x11 while the key differs
    // from the public one.
    for (int tweak = 0; channel_hash(other) != 0x11 || other == PUBLIC_CHANNEL_SECRET; ++tweak) {
        other[0] = static_cast<std::uint8_t>(tweak);
        other[1] = static_cast<std::uint8_t>(tweak >> 8);
    }
    EXPECT_FALSE(decrypt_group_text(other, good));
    // Three bytes are too short to hold any ciphertext, and an empty payload must be rejected as
    // well.
    EXPECT_FALSE(decrypt_group_text(PUBLIC_CHANNEL_SECRET, std::span(good).first(3)));
    EXPECT_FALSE(decrypt_group_text(PUBLIC_CHANNEL_SECRET, Bytes{}));
}

TEST(GroupText, TextIsCutAtTheRadioLimit) {
    // Encrypting 200 characters must truncate rather than fail, and decryption then yields exactly
    // GROUP_TEXT_MAX copies of 'A'.
    GroupText long_text{1, 0, std::string(200, 'A')};
    Bytes payload = encrypt_group_text(PUBLIC_CHANNEL_SECRET, long_text);
    auto round_trip = decrypt_group_text(PUBLIC_CHANNEL_SECRET, payload);
    ASSERT_TRUE(round_trip);
    EXPECT_EQ(round_trip->text, std::string(GROUP_TEXT_MAX, 'A'));
}

}  // namespace
}  // namespace meshcore
