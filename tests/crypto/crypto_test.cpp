// The same published vectors for both implementations: OpenSSL on Linux, CNG (and our own
// Ed25519) on Windows.
#include "crypto/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace crypto {
namespace {

// Reads two hex digits at a time; a lone final digit is ignored, and std::stoi throws on digits
// that are not hex.
Bytes hex(std::string_view text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Copies the characters with no NUL terminator, so text("abc") is 3 bytes.
Bytes text(std::string_view value) { return {value.begin(), value.end()}; }

template <std::size_t N>
Bytes bytes(const std::array<std::uint8_t, N>& value) {
    return {value.begin(), value.end()};
}

// Copies the first N bytes, so the input must hold at least N.
template <std::size_t N>
std::array<std::uint8_t, N> array_of(const Bytes& value) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(value.begin(), N, out.begin());
    return out;
}

TEST(Hashes, PublishedDigests) {
    EXPECT_EQ(bytes(sha1(text("abc"))), hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(bytes(sha256(text("abc"))),
              hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // An empty input checks the zero-length path against its known digest.
    EXPECT_EQ(bytes(sha256({})),
              hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(bytes(sha512(text("abc"))),
              hex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                  "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"));
}

TEST(Hmac, Rfc4231Cases) {
    // Case 1: a 20-byte key; case 2: a short key; case 6: a key longer than the block.
    EXPECT_EQ(bytes(hmac_sha256(Bytes(20, 0x0b), text("Hi There"))),
              hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
    EXPECT_EQ(bytes(hmac_sha256(text("Jefe"), text("what do ya want for nothing?"))),
              hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    EXPECT_EQ(bytes(hmac_sha256(Bytes(131, 0xaa),
                                text("Test Using Larger Than Block-Size Key - Hash Key First"))),
              hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"));
    EXPECT_EQ(hmac_sha256({}, {}).size(), 32u);  // an empty key is a key too
}

TEST(Aes128Ecb, Fips197ExampleBothWays) {
    // One known block is checked through encryption and decryption.
    const auto key = array_of<16>(hex("000102030405060708090a0b0c0d0e0f"));
    const Bytes plain = hex("00112233445566778899aabbccddeeff");
    const Bytes cipher = hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(aes128_ecb_encrypt(key, plain), cipher);
    EXPECT_EQ(aes128_ecb_decrypt(key, cipher), plain);
    // ECB: two equal blocks give two equal blocks; a partial block at the end is dropped.
    Bytes two = plain;
    two.insert(two.end(), plain.begin(), plain.end());
    two.push_back(0x42);
    Bytes expected = cipher;
    expected.insert(expected.end(), cipher.begin(), cipher.end());
    EXPECT_EQ(aes128_ecb_encrypt(key, two), expected);
    // 15 bytes is less than one block, so nothing is decrypted.
    EXPECT_TRUE(aes128_ecb_decrypt(key, Bytes(15, 0)).empty());
}

TEST(RandomBytes, FillsAndDiffers) {
    std::array<std::uint8_t, 32> a{}, b{};
    random_bytes(a);
    random_bytes(b);
    // Two 32-byte draws matching, or coming out all zero, is too unlikely to cause false failures.
    EXPECT_NE(a, b);
    EXPECT_NE(a, (std::array<std::uint8_t, 32>{}));
}

TEST(Ed25519, Rfc8032Vectors) {
    struct Case {
        const char* seed;
        const char* public_key;
        const char* message;
        const char* signature;
    };
    // Each case gives a seed, its public key, a message and the signature that seed must produce;
    // the first message is empty hex, so it signs zero bytes.
    const Case cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
         "1cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
         "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760"
         "984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    // Signing is deterministic, so the same seed and message must give exactly the listed
    // signature, and c.seed in the failure text shows which case failed.
    for (const auto& c : cases) {
        const auto seed = array_of<32>(hex(c.seed));
        EXPECT_EQ(bytes(ed25519_public_key(seed)), hex(c.public_key)) << c.seed;
        EXPECT_EQ(bytes(ed25519_sign(seed, hex(c.message))), hex(c.signature)) << c.seed;
    }
}

}  // namespace
}  // namespace crypto
