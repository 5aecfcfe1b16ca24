#pragma once
// Published channel packets and the worked pipeline example, shared by the codec and client
// tests.

#include <cstdint>
#include <string>

#include "meshcore/hex.h"
#include "meshcore/value.h"

namespace meshcore::vectors {

inline Bytes hex(const std::string& text) { return from_hex(text).value(); }

// A captured packet on the Public channel.
inline const char* const TREE_PACKET =
    "150011C3C1354D619BAE9590E4D177DB7EEAF982F5BDCF78005D75157D9535FA90178F785D";
inline const std::string TREE_TEXT = "\xF0\x9F\x8C\xB2 Tree: \xE2\x98\x81\xEF\xB8\x8F";
inline constexpr std::uint32_t TREE_TIMESTAMP = 1758484279;

// "#bot" channel: three 3-byte path hashes, and a plaintext that fills its block exactly.
inline const char* const BOT_SECRET = "eb50a1bcb3e4e5d7bf69a57c9dada211";
inline const char* const BOT_PACKET =
    "15833fa002860ccae0eed9ca78b9ab0775d477c1f6490a398bf4edc75240";
inline const char* const BOT_PATH = "3fa002860ccae0eed9";
// "#bot" with 2-byte hashes and no hops.
inline const char* const HOWL_PACKET =
    "1540cab3b15626481a5ba64247ab25766e410b026e0678a32da9f0c3946fae5b714cab170f";
inline const std::string HOWL_TEXT = "Howl \xF0\x9F\x91\xBE: prefix 0101";

// "K1ABC: CQ CQ DE K1ABC" at 1700000000 on Public, heard after two relays.
inline const char* const CQ_CIPHERTEXT =
    "1879efd483c813e9874477ada4d569f550d36ff9417d0c75fd29125508cab1d2";
inline const char* const CQ_RX_LOG_FRAME =
    "881da91502a1b211cde51879efd483c813e9874477ada4d569f550d36ff9417d0c75fd29125508cab1d2";
inline constexpr std::uint32_t CQ_TIMESTAMP = 1700000000;

}  // namespace meshcore::vectors
