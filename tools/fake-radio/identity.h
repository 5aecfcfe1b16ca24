#pragma once
// The radio's Ed25519 key pair: its public key names it on the mesh and signs its adverts.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fake_radio {

class Identity {
public:
    using PublicKey = std::array<std::uint8_t, 32>;
    using Signature = std::array<std::uint8_t, 64>;

    // The same seed always gives the same key, so a radio started with the same name keeps
    // its key from run to run.
    static Identity from_seed_text(std::string_view text);
    static Identity random();

    const PublicKey& public_key() const { return _public_key; }
    Signature sign(std::span<const std::uint8_t> message) const;
    // A radio's name before it is given one: the first 4 key bytes in upper-case hex.
    std::string default_name() const;

private:
    explicit Identity(const std::array<std::uint8_t, 32>& seed);

    std::array<std::uint8_t, 32> _seed;
    PublicKey _public_key{};
};

}  // namespace fake_radio
