#pragma once
// Group-channel text: the channel hash, AES-128-ECB with zero padding, and the 2-byte
// HMAC-SHA256 over the ciphertext that radios use for channel messages.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "meshcore/value.h"

namespace meshcore {

using ChannelSecret = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

// Radios cut the "Name: text" part of a channel message to this many bytes (10 AES blocks).
inline constexpr std::size_t GROUP_TEXT_MAX = 160;
// Slot 0 of a radio in factory state, the channel "Public".
inline constexpr ChannelSecret PUBLIC_CHANNEL_SECRET = {
    0x8b, 0x33, 0x87, 0xe9, 0xc5, 0xcd, 0xea, 0x6a, 0xc9, 0xe5, 0xed, 0xba, 0xa1, 0x15, 0xcd, 0x72};

Sha256Digest sha256(std::span<const std::uint8_t> data);
// First byte of SHA-256 of the secret: byte 0 of every packet of that channel.
std::uint8_t channel_hash(const ChannelSecret& secret);
// The secret of a hashtag channel such as "#test": SHA-256 of the name, first 16 bytes.
ChannelSecret hashtag_secret(std::string_view name);

// Zero-pads to whole blocks.
Bytes aes128_ecb_encrypt(const ChannelSecret& key, std::span<const std::uint8_t> plaintext);
// Decrypts whole blocks; a trailing partial block is ignored.
Bytes aes128_ecb_decrypt(const ChannelSecret& key, std::span<const std::uint8_t> ciphertext);
std::array<std::uint8_t, 2> channel_mac(const ChannelSecret& key,
                                        std::span<const std::uint8_t> ciphertext);

struct GroupText {
    std::uint32_t timestamp = 0;
    std::uint8_t flags = 0;  // txt_type << 2 | attempt
    std::string text;        // "Sender Name: text"
    bool operator==(const GroupText&) const = default;
};

// The GRP_TXT packet payload: channel hash, MAC, ciphertext. The text is cut to
// GROUP_TEXT_MAX bytes as a radio cuts it (which can split a UTF-8 character).
Bytes encrypt_group_text(const ChannelSecret& secret, const GroupText& message);
// Nothing when the hash byte or MAC do not match the secret, or the plaintext is too short
// to hold a timestamp and flags. The text ends at the first NUL or at the end of the blocks.
std::optional<GroupText> decrypt_group_text(const ChannelSecret& secret,
                                            std::span<const std::uint8_t> payload);

}  // namespace meshcore
