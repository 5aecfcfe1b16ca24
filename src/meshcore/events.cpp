/*
 * Turns frames from the radio into Events. decode_event picks a parser by the code in byte 0, and
 * each parser checks that the frame is long enough, then reads little-endian fields at fixed
 * offsets into a Record. A frame too short for its kind still yields its Event, with an empty or
 * partial Record. known_channel goes the other way, rebuilding a channel from a CHANNEL_INFO
 * record.
 */
#include "meshcore/events.h"

#include <algorithm>
#include <array>

#include "meshcore/codes.h"
#include "meshcore/hex.h"
#include "text/little_endian.h"
#include "text/utf8.h"

namespace meshcore {

namespace {

// Little-endian fields at fixed offsets; callers check the frame length first.
struct Fields {
    // A view only; the frame it points at must outlive the Fields.
    std::span<const std::uint8_t> frame;

    std::uint8_t u8(std::size_t at) const { return frame[at]; }
    std::int8_t i8(std::size_t at) const { return static_cast<std::int8_t>(frame[at]); }
    std::uint16_t u16(std::size_t at) const { return text_base::read_le16(frame, at); }
    std::uint32_t u32(std::size_t at) const { return text_base::read_le32(frame, at); }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    std::string hex(std::size_t at, std::size_t size) const {
        return to_hex(frame.subspan(at, size));
    }
    // Text of a NUL-padded field, cut at the first NUL.
    std::string text(std::size_t at, std::size_t size) const {
        auto field = frame.subspan(at, size);
        // Bytes after the first NUL are ignored, and the rest passes through utf8_valid_only.
        return text_base::utf8_valid_only(
            std::string(field.begin(), std::find(field.begin(), field.end(), 0)));
    }
};

Record self_info(const Fields& f) {
    Record r;
    // 58 bytes hold the fixed fields; anything shorter gives an empty record.
    if (f.frame.size() < 58) return r;
    r.set("adv_type", f.u8(1));
    r.set("tx_power", f.i8(2));
    r.set("max_tx_power", f.i8(3));
    r.set("public_key", f.hex(4, 32));
    // Coordinates are signed integers in millionths: 51500000 reads as 51.5.
    r.set("adv_lat", f.i32(36) / 1e6);
    r.set("adv_lon", f.i32(40) / 1e6);
    r.set("multi_acks", f.u8(44));
    r.set("adv_loc_policy", f.u8(45));
    // Byte 46 packs three 2-bit modes: 0x26 gives env 2, loc 1 and base 2.
    r.set("telemetry_mode_env", (f.u8(46) >> 4) & 0x03);
    r.set("telemetry_mode_loc", (f.u8(46) >> 2) & 0x03);
    r.set("telemetry_mode_base", f.u8(46) & 0x03);
    r.set("manual_add_contacts", f.u8(47) != 0);
    r.set("radio_freq", f.u32(48) / 1000.0);
    r.set("radio_bw", f.u32(52) / 1000.0);
    r.set("radio_sf", f.u8(56));
    r.set("radio_cr", f.u8(57));
    // The name is whatever follows the fixed fields, up to the first NUL.
    r.set("name", f.text(58, f.frame.size() - 58));
    return r;
}

Record device_info(const Fields& f) {
    Record r;
    if (f.frame.size() < 2) return r;
    int version = f.u8(1);
    r.set("fw ver", version);
    // Below version 3, or in a frame under 80 bytes, only the version is recorded.
    if (version < 3 || f.frame.size() < 80) return r;
    // The byte holds half the count: 50 reads as 100.
    r.set("max_contacts", f.u8(2) * 2);
    r.set("max_channels", f.u8(3));
    r.set("ble_pin", f.u32(4));
    r.set("fw_build", f.text(8, 12));
    r.set("model", f.text(20, 40));
    r.set("ver", f.text(60, 20));
    // Later fields are read only when both the version and the frame length allow them.
    if (version >= 9 && f.frame.size() >= 81) r.set("repeat", f.u8(80) != 0);
    if (version >= 10 && f.frame.size() >= 82) r.set("path_hash_mode", f.u8(81));
    return r;
}

Record channel_info(const Fields& f) {
    Record r;
    ChannelSecret secret;
    // The record stays empty unless the frame reaches through all 16 secret bytes.
    if (f.frame.size() < CHANNEL_INFO_SECRET_AT + secret.size()) return r;
    std::copy_n(f.frame.begin() + CHANNEL_INFO_SECRET_AT, secret.size(), secret.begin());
    r.set("channel_idx", f.u8(1));
    r.set("channel_name", f.text(2, 32));
    r.set("channel_secret", Bytes(secret.begin(), secret.end()));
    // The hash is computed here from the secret, as one hex byte matching byte 0 of that channel's
    // packets.
    r.set("channel_hash", to_hex(std::array{channel_hash(secret)}));
    return r;
}

Record battery(const Fields& f) {
    Record r;
    if (f.frame.size() < 3) return r;
    r.set("level", f.u16(1));
    // Storage figures are optional; a 3-byte frame gives the level alone.
    if (f.frame.size() >= 11) {
        r.set("used_kb", f.u32(3));
        r.set("total_kb", f.u32(7));
    }
    return r;
}

Record radio_error(const Fields& f) {
    Record r;
    if (f.frame.size() < 2) return r;
    r.set("error_code", f.u8(1));
    std::string_view name = error_code_string(f.u8(1));
    // code_string is set only for codes 1 to 6.
    if (!name.empty()) r.set("code_string", name);
    return r;
}

Record public_key(const Fields& f) {
    Record r;
    if (f.frame.size() >= 33) r.set("public_key", f.hex(1, 32));
    return r;
}

// The fields of a queued message from `at` on: path_len, txt_type, sender_timestamp, text.
void message_tail(const Fields& f, std::size_t at, Record& r) {
    // Six bytes hold path_len, txt_type and the 4-byte timestamp, and the text runs to the frame's
    // end; a shorter tail leaves all these keys out.
    if (f.frame.size() < at + 6) return;
    r.set("path_len", f.u8(at));
    r.set("txt_type", f.u8(at + 1));
    r.set("sender_timestamp", f.u32(at + 2));
    r.set("text", f.text(at + 6, f.frame.size() - at - 6));
}

Record channel_message(const Fields& f, bool v3) {
    Record r;
    // A V3 frame puts SNR in byte 1 and its fields from byte 4; SNR is in quarters, so -22 reads
    // as -5.5.
    const std::size_t at = v3 ? 4 : 1;
    // Only channel_idx is required; a frame that ends there has no message fields.
    if (f.frame.size() < at + 1) return r;
    if (v3) r.set("snr", f.i8(1) / 4.0);
    r.set("channel_idx", f.u8(at));
    message_tail(f, at + 1, r);
    return r;
}

Record contact_message(const Fields& f, bool v3) {
    Record r;
    const std::size_t at = v3 ? 4 : 1;
    // The 6-byte sender key prefix is required before anything is recorded.
    if (f.frame.size() < at + 6) return r;
    if (v3) r.set("snr", f.i8(1) / 4.0);
    r.set("pubkey_prefix", f.hex(at, 6));
    message_tail(f, at + 6, r);
    return r;
}

}  // namespace

std::string_view kind_name(EventKind kind) {
    switch (kind) {
        case EventKind::OK:
            return "OK";
        case EventKind::ERROR:
            return "ERROR";
        case EventKind::SELF_INFO:
            return "SELF_INFO";
        case EventKind::DEVICE_INFO:
            return "DEVICE_INFO";
        case EventKind::CHANNEL_INFO:
            return "CHANNEL_INFO";
        case EventKind::BATTERY:
            return "BATTERY";
        case EventKind::CURRENT_TIME:
            return "CURRENT_TIME";
        case EventKind::NO_MORE_MSGS:
            return "NO_MORE_MSGS";
        case EventKind::MESSAGES_WAITING:
            return "MESSAGES_WAITING";
        case EventKind::RX_LOG_DATA:
            return "RX_LOG_DATA";
        case EventKind::ADVERTISEMENT:
            return "ADVERTISEMENT";
        case EventKind::PATH_UPDATE:
            return "PATH_UPDATE";
        case EventKind::ACK:
            return "ACK";
        case EventKind::CONTACT_DELETED:
            return "CONTACT_DELETED";
        case EventKind::CONTACTS_FULL:
            return "CONTACTS_FULL";
        case EventKind::DISCONNECTED:
            return "DISCONNECTED";
        case EventKind::CHANNEL_MSG_RECV:
            return "CHANNEL_MSG_RECV";
        case EventKind::CONTACT_MSG_RECV:
            return "CONTACT_MSG_RECV";
    }
    // Reached only for a value outside the enumerators.
    return "UNKNOWN";
}

std::optional<Event> decode_event(std::span<const std::uint8_t> frame,
                                  const DecodeContext& context) {
    // An empty frame gives nothing, as does any code not listed below, RAW_DATA and TRACE_DATA
    // among them.
    if (frame.empty()) return std::nullopt;
    Fields f{frame};
    switch (frame[0]) {
        case resp::OK: {
            Record r;
            // OK carries a value only when four bytes follow the code.
            if (frame.size() >= 5) r.set("value", f.u32(1));
            return Event{EventKind::OK, r};
        }
        case resp::ERR:
            return Event{EventKind::ERROR, radio_error(f)};
        case resp::SELF_INFO:
            return Event{EventKind::SELF_INFO, self_info(f)};
        case resp::DEVICE_INFO:
            return Event{EventKind::DEVICE_INFO, device_info(f)};
        case resp::CHANNEL_INFO:
            return Event{EventKind::CHANNEL_INFO, channel_info(f)};
        case resp::BATT_AND_STORAGE:
            return Event{EventKind::BATTERY, battery(f)};
        case resp::CURR_TIME: {
            Record r;
            if (frame.size() >= 5) r.set("time", f.u32(1));
            return Event{EventKind::CURRENT_TIME, r};
        }
        case resp::NO_MORE_MESSAGES:
            return Event{EventKind::NO_MORE_MSGS, {}};
        case resp::CHANNEL_MSG_RECV:
        case resp::CHANNEL_MSG_RECV_V3:
            return Event{EventKind::CHANNEL_MSG_RECV,
                         channel_message(f, frame[0] == resp::CHANNEL_MSG_RECV_V3)};
        case resp::CONTACT_MSG_RECV:
        case resp::CONTACT_MSG_RECV_V3:
            return Event{EventKind::CONTACT_MSG_RECV,
                         contact_message(f, frame[0] == resp::CONTACT_MSG_RECV_V3)};
        case push::MSG_WAITING:
            return Event{EventKind::MESSAGES_WAITING, {}};
        case push::LOG_RX_DATA:
            // The code byte is dropped; context.recv_time, channels and decrypt pass through
            // unchanged.
            return Event{EventKind::RX_LOG_DATA, rx_log_record(frame.subspan(1), context.recv_time,
                                                               context.channels, context.decrypt)};
        case push::ADVERT:
            return Event{EventKind::ADVERTISEMENT, public_key(f)};
        case push::PATH_UPDATED:
            return Event{EventKind::PATH_UPDATE, public_key(f)};
        case push::SEND_CONFIRMED: {
            Record r;
            // The 4-byte code is kept as hex in frame order, not read as a number.
            if (frame.size() >= 9) {
                r.set("code", f.hex(1, 4));
                r.set("trip_time", f.u32(5));
            }
            return Event{EventKind::ACK, r};
        }
        case push::CONTACT_DELETED:
            return Event{EventKind::CONTACT_DELETED, public_key(f)};
        case push::CONTACTS_FULL:
            return Event{EventKind::CONTACTS_FULL, {}};
        default:
            return std::nullopt;
    }
}

Event client_error(std::string reason) {
    Record r;
    // Shares the ERROR kind with radio errors; a reason key in place of error_code tells it apart.
    r.set("reason", std::move(reason));
    return Event{EventKind::ERROR, r};
}

std::optional<KnownChannel> known_channel(const Record& info) {
    const auto* index = info.get<std::int64_t>("channel_idx");
    const auto* name = info.get<std::string>("channel_name");
    const auto* secret = info.get<Bytes>("channel_secret");
    // channel_idx, channel_name and a 16-byte channel_secret must all be present, with these
    // types.
    if (!index || !name || !secret || secret->size() != ChannelSecret{}.size()) return std::nullopt;
    // A secret of all zero bytes gives nothing too.
    if (std::all_of(secret->begin(), secret->end(), [](std::uint8_t b) { return b == 0; })) {
        return std::nullopt;
    }
    KnownChannel channel{static_cast<int>(*index), *name, {}};
    std::copy(secret->begin(), secret->end(), channel.secret.begin());
    return channel;
}

}  // namespace meshcore
