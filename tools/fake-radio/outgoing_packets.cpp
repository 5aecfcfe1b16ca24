/*
 * Builds raw packets for the air: channel text encrypted with the channel secret, and signed
 * adverts. Both set the header's route and payload type and the path hash size, then let
 * build_packet assemble the bytes.
 */
#include "outgoing_packets.h"

#include <string>

#include "meshcore/packet.h"
#include "text/little_endian.h"
#include "wire.h"

namespace fake_radio {

namespace {

constexpr std::uint8_t ADVERT_TYPE_CHAT = 0x01;
constexpr std::uint8_t ADVERT_HAS_NAME = 0x80;
// Offset of the signature in the advert payload: the public key and the four-byte timestamp must
// together take these 36 bytes.
constexpr std::ptrdiff_t KEY_AND_TIMESTAMP = 36;

}  // namespace

meshcore::Bytes group_text_packet(const meshcore::ChannelSecret& secret, std::string_view sender,
                                  std::string_view text, std::uint32_t timestamp,
                                  std::uint8_t hash_size) {
    meshcore::Packet packet;
    packet.header = meshcore::make_header(meshcore::route::FLOOD, meshcore::payload_type::GRP_TXT);
    packet.hash_size = hash_size;
    // The sender's name travels inside the encrypted text: sender "base" and text "hi" give "base:
    // hi".
    std::string line = std::string(sender) + ": " + std::string(text);
    packet.payload = meshcore::encrypt_group_text(secret, {timestamp, 0, line});
    return meshcore::build_packet(packet);
}

meshcore::Bytes advert_packet(const Identity& identity, std::string_view name,
                              std::uint32_t timestamp, bool flood, std::uint8_t hash_size) {
    // App data is one flags byte, chat type with the has-name bit, followed by stored_name's form
    // of the name.
    meshcore::Bytes app_data{ADVERT_TYPE_CHAT | ADVERT_HAS_NAME};
    std::string_view stored = stored_name(name);
    app_data.insert(app_data.end(), stored.begin(), stored.end());

    // The signature covers the key, the little-endian timestamp and the app data in that order,
    // the same bytes that later form the payload.
    meshcore::Bytes signed_part(identity.public_key().begin(), identity.public_key().end());
    text_base::append_le<4>(signed_part, timestamp);
    signed_part.insert(signed_part.end(), app_data.begin(), app_data.end());
    Identity::Signature signature = identity.sign(signed_part);

    meshcore::Packet packet;
    packet.header = meshcore::make_header(flood ? meshcore::route::FLOOD : meshcore::route::DIRECT,
                                          meshcore::payload_type::ADVERT);
    packet.hash_size = hash_size;
    // On air the signature sits between the timestamp and the app data it covers.
    packet.payload = std::move(signed_part);
    packet.payload.insert(packet.payload.begin() + KEY_AND_TIMESTAMP, signature.begin(),
                          signature.end());
    return meshcore::build_packet(packet);
}

}  // namespace fake_radio
