/*
 * Builds and opens channel text packets. The timestamp, flags and text are zero-padded to whole
 * AES blocks, encrypted with the channel secret, and prefixed with the channel hash byte and two
 * MAC bytes computed over the ciphertext. Opening checks size, hash and MAC before decrypting.
 */
#include "meshcore/channel_crypto.h"

#include <algorithm>

#include "crypto/crypto.h"
#include "text/little_endian.h"

namespace meshcore {

namespace {

using crypto::AES_BLOCK;
constexpr std::size_t PLAINTEXT_HEADER = 5;  // timestamp and flags
constexpr std::size_t MAC_SIZE = 2;

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) { return crypto::sha256(data); }

// One byte only, so different secrets can give the same hash; the MAC is checked as well.
std::uint8_t channel_hash(const ChannelSecret& secret) { return sha256(secret)[0]; }

ChannelSecret hashtag_secret(std::string_view name) {
    Sha256Digest digest = sha256({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    ChannelSecret secret;
    std::copy_n(digest.begin(), secret.size(), secret.begin());
    return secret;
}

Bytes aes128_ecb_encrypt(const ChannelSecret& key, std::span<const std::uint8_t> plaintext) {
    Bytes padded(plaintext.begin(), plaintext.end());
    // Rounds up to a multiple of 16: 12 bytes become 16, 17 become 32, and empty input stays
    // empty.
    padded.resize((padded.size() + AES_BLOCK - 1) / AES_BLOCK * AES_BLOCK, 0);
    return crypto::aes128_ecb_encrypt(key, padded);
}

Bytes aes128_ecb_decrypt(const ChannelSecret& key, std::span<const std::uint8_t> ciphertext) {
    return crypto::aes128_ecb_decrypt(key, ciphertext);
}

std::array<std::uint8_t, 2> channel_mac(const ChannelSecret& key,
                                        std::span<const std::uint8_t> ciphertext) {
    const crypto::Sha256Digest digest = crypto::hmac_sha256(key, ciphertext);
    return {digest[0], digest[1]};
}

Bytes encrypt_group_text(const ChannelSecret& secret, const GroupText& message) {
    // Example: "Ann: hi" gives 5 + 7 = 12 plain bytes, one block, so a payload of 1 + 2 + 16 = 19
    // bytes.
    std::size_t text_size = std::min(message.text.size(), GROUP_TEXT_MAX);
    Bytes plain;
    plain.reserve(PLAINTEXT_HEADER + text_size);
    text_base::append_le<4>(plain, message.timestamp);
    plain.push_back(message.flags);
    plain.insert(plain.end(), message.text.begin(),
                 message.text.begin() + static_cast<std::ptrdiff_t>(text_size));

    Bytes cipher = aes128_ecb_encrypt(secret, plain);
    auto mac = channel_mac(secret, cipher);
    Bytes payload;
    payload.reserve(1 + MAC_SIZE + cipher.size());
    payload.push_back(channel_hash(secret));
    payload.insert(payload.end(), mac.begin(), mac.end());
    payload.insert(payload.end(), cipher.begin(), cipher.end());
    return payload;
}

std::optional<GroupText> decrypt_group_text(const ChannelSecret& secret,
                                            std::span<const std::uint8_t> payload) {
    // The shortest payload is 19 bytes: hash, MAC and one block.
    if (payload.size() < 1 + MAC_SIZE + AES_BLOCK || payload[0] != channel_hash(secret)) {
        return std::nullopt;
    }
    auto cipher = payload.subspan(1 + MAC_SIZE);
    auto mac = channel_mac(secret, cipher);
    // The MAC is checked before decrypting, so a packet that fails it is never decrypted.
    if (mac[0] != payload[1] || mac[1] != payload[2]) return std::nullopt;

    Bytes plain = aes128_ecb_decrypt(secret, cipher);
    if (plain.size() < PLAINTEXT_HEADER) return std::nullopt;
    GroupText message;
    message.timestamp = text_base::read_le32(plain);
    message.flags = plain[4];
    auto text_begin = plain.begin() + PLAINTEXT_HEADER;
    // The zero padding after the text is dropped here; a text with an embedded NUL ends at it.
    message.text.assign(text_begin, std::find(text_begin, plain.end(), 0));
    return message;
}

}  // namespace meshcore
