#include "meshcore/channel_crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "text/little_endian.h"

namespace meshcore {

namespace {

constexpr std::size_t AES_BLOCK = 16;
constexpr std::size_t PLAINTEXT_HEADER = 5;  // timestamp and flags
constexpr std::size_t MAC_SIZE = 2;

Bytes aes128_ecb(const ChannelSecret& key, std::span<const std::uint8_t> input, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    Bytes out(input.size() + AES_BLOCK);
    int written = 0;
    int final_written = 0;
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final_written) != 1) {
        throw std::runtime_error("AES-128-ECB failed in OpenSSL");
    }
    out.resize(static_cast<std::size_t>(written + final_written));
    return out;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    Sha256Digest digest;
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

std::uint8_t channel_hash(const ChannelSecret& secret) { return sha256(secret)[0]; }

ChannelSecret hashtag_secret(std::string_view name) {
    Sha256Digest digest = sha256({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    ChannelSecret secret;
    std::copy_n(digest.begin(), secret.size(), secret.begin());
    return secret;
}

Bytes aes128_ecb_encrypt(const ChannelSecret& key, std::span<const std::uint8_t> plaintext) {
    Bytes padded(plaintext.begin(), plaintext.end());
    padded.resize((padded.size() + AES_BLOCK - 1) / AES_BLOCK * AES_BLOCK, 0);
    return aes128_ecb(key, padded, true);
}

Bytes aes128_ecb_decrypt(const ChannelSecret& key, std::span<const std::uint8_t> ciphertext) {
    return aes128_ecb(key, ciphertext.first(ciphertext.size() / AES_BLOCK * AES_BLOCK), false);
}

std::array<std::uint8_t, 2> channel_mac(const ChannelSecret& key,
                                        std::span<const std::uint8_t> ciphertext) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), ciphertext.data(),
         ciphertext.size(), digest.data(), &length);
    return {digest[0], digest[1]};
}

Bytes encrypt_group_text(const ChannelSecret& secret, const GroupText& message) {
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
    if (payload.size() < 1 + MAC_SIZE + AES_BLOCK || payload[0] != channel_hash(secret)) {
        return std::nullopt;
    }
    auto cipher = payload.subspan(1 + MAC_SIZE);
    auto mac = channel_mac(secret, cipher);
    if (mac[0] != payload[1] || mac[1] != payload[2]) return std::nullopt;

    Bytes plain = aes128_ecb_decrypt(secret, cipher);
    if (plain.size() < PLAINTEXT_HEADER) return std::nullopt;
    GroupText message;
    message.timestamp = text_base::read_le32(plain);
    message.flags = plain[4];
    auto text_begin = plain.begin() + PLAINTEXT_HEADER;
    message.text.assign(text_begin, std::find(text_begin, plain.end(), 0));
    return message;
}

}  // namespace meshcore
