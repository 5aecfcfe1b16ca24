// Raw packets and radio frames take any bytes: a packet that parses builds back to the same
// bytes, and decoding a frame (receive log with decryption included) never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "meshcore/events.h"
#include "meshcore/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    if (auto packet = meshcore::parse_packet(bytes)) {
        auto rebuilt = meshcore::build_packet(*packet);
        if (!std::equal(rebuilt.begin(), rebuilt.end(), bytes.begin(), bytes.end())) std::abort();
    }
    static const meshcore::KnownChannel channels[] = {
        {0, "Public", meshcore::PUBLIC_CHANNEL_SECRET},
        {1, "#test", meshcore::hashtag_secret("#test")}};
    meshcore::decode_event(bytes, {0, channels, true});
    return 0;
}
