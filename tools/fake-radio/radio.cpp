/*
 * Answers companion-protocol command frames from Radio's own state and turns heard packets into
 * app frames. handle dispatches on the first byte and answers unknown, short or malformed commands
 * with an error frame. Packets the radio sends go through transmit to on_transmit. hear pushes a
 * receive-log frame for each copy and, the first time a payload is seen, queues a channel message
 * if one of the channel secrets decrypts it. The app drains the queue with SYNC_NEXT_MESSAGE after
 * each MSG_WAITING push.
 */
#include "radio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

#include "meshcore/channel_crypto.h"
#include "meshcore/codes.h"
#include "meshcore/frame.h"
#include "meshcore/packet.h"
#include "outgoing_packets.h"
#include "text/little_endian.h"
#include "wire.h"

namespace fake_radio {

using meshcore::Bytes;
namespace cmd = meshcore::cmd;
namespace resp = meshcore::resp;
namespace err = meshcore::err;

namespace {

constexpr std::size_t APP_START_MIN = 8;
constexpr std::size_t SET_CHANNEL_SIZE = 50;
constexpr std::size_t SEND_CHANNEL_TEXT_MIN = 7;
constexpr std::uint8_t V3_MESSAGES = 3;
// How many recent packet ids first_sight remembers; a copy arriving after 128 newer packets counts
// as new again.
constexpr std::size_t SEEN_PACKETS = 128;

// What the radio reports about itself; the values of a typical 868 MHz board.
constexpr std::uint8_t FIRMWARE_VERSION_CODE = 13;
constexpr std::uint8_t TX_POWER_DBM = 22;
constexpr std::uint32_t FREQUENCY_KHZ = 869525;
constexpr std::uint32_t BANDWIDTH_HZ = 250000;
constexpr std::uint8_t SPREADING_FACTOR = 11;
constexpr std::uint8_t CODING_RATE = 5;
constexpr std::uint8_t MAX_CONTACTS_HALF = 100;
constexpr std::uint32_t STORAGE_USED_KB = 12;
constexpr std::uint32_t STORAGE_TOTAL_KB = 1024;

Bytes ok() { return {resp::OK}; }
std::vector<Bytes> ok_reply() { return {ok()}; }
std::vector<Bytes> error_reply(std::uint8_t code) { return {{resp::ERR, code}}; }

// SNR in quarter-dB steps, truncated toward zero and clamped to a signed byte: 7.3 dB gives 29,
// and -40 dB gives -160, clamped to -128.
std::int8_t quarter_db(double snr) {
    return static_cast<std::int8_t>(std::clamp(std::trunc(snr * 4), -128.0, 127.0));
}

std::int8_t whole_dbm(int rssi) { return static_cast<std::int8_t>(std::clamp(rssi, -128, 127)); }

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::uint32_t Radio::system_seconds() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// A given name goes through stored_name; the hash size is clamped into 1..3, so 0 becomes 1 and 5
// becomes 3.
Radio::Radio(Identity identity, RadioSettings settings, Clock clock)
    : _identity(std::move(identity)),
      _clock(std::move(clock)),
      _name(settings.name.empty() ? _identity.default_name()
                                  : std::string(stored_name(settings.name))),
      _path_hash_size(std::clamp<std::uint8_t>(settings.path_hash_size, 1, 3)),
      _battery_mv(settings.battery_mv) {}

std::uint32_t Radio::device_time() const {
    // The sum is taken in 64 bits, then cut to 32 bits.
    return static_cast<std::uint32_t>(std::int64_t{_clock()} + _time_offset);
}

Radio::Reply Radio::handle(std::span<const std::uint8_t> command) {
    // Every reply, errors included, is one or more frames; only a valid reboot sets the reboot
    // flag.
    if (command.empty()) return {error_reply(err::UNSUPPORTED_CMD)};
    switch (command[0]) {
        case cmd::APP_START:
            return {app_start(command)};
        case cmd::DEVICE_QUERY:
            return {device_query(command)};
        case cmd::GET_CHANNEL:
            return {get_channel(command)};
        case cmd::SET_CHANNEL:
            return {set_channel(command)};
        case cmd::SEND_CHANNEL_TXT_MSG:
            return {send_channel_text(command)};
        case cmd::GET_BATT_AND_STORAGE:
            return {battery()};
        case cmd::SET_ADVERT_NAME:
            return {set_name(command)};
        case cmd::SEND_SELF_ADVERT:
            return {send_advert(command)};
        case cmd::SET_DEVICE_TIME:
            return {set_time(command)};
        case cmd::SYNC_NEXT_MESSAGE:
            return {next_message()};
        case cmd::GET_DEVICE_TIME: {
            Bytes frame{resp::CURR_TIME};
            text_base::append_le<4>(frame, device_time());
            return {{frame}};
        }
        case cmd::GET_CONTACTS: {
            // This radio keeps no contacts: an empty listing.
            Bytes start{resp::CONTACTS_START};
            text_base::append_le<4>(start, 0);
            Bytes end{resp::END_OF_CONTACTS};
            text_base::append_le<4>(end, 0);
            return {{start, end}};
        }
        case cmd::REBOOT:
            // Reboot needs the exact text "reboot" after the command byte; anything else falls
            // through to the unsupported-command error. A reboot forgets the app version and the
            // queued messages but keeps the name, the channels and the time offset.
            if (as_text(command.subspan(1)) != "reboot") break;
            _app_version = 0;
            _messages.clear();
            return {{}, true};
        default:
            break;
    }
    return {error_reply(err::UNSUPPORTED_CMD)};
}

std::vector<Bytes> Radio::app_start(std::span<const std::uint8_t> command) {
    // Short app-start frames are refused; the reply carries the tx power twice, the public key,
    // zero location and flags, the radio parameters, and the name unpadded at the end.
    if (command.size() < APP_START_MIN) return error_reply(err::UNSUPPORTED_CMD);
    Bytes frame{resp::SELF_INFO, 1, TX_POWER_DBM, TX_POWER_DBM};
    frame.insert(frame.end(), _identity.public_key().begin(), _identity.public_key().end());
    text_base::append_le<4>(frame, 0);        // latitude
    text_base::append_le<4>(frame, 0);        // longitude
    frame.insert(frame.end(), {0, 0, 0, 0});  // multi-acks, location policy, telemetry, manual add
    text_base::append_le<4>(frame, FREQUENCY_KHZ);
    text_base::append_le<4>(frame, BANDWIDTH_HZ);
    frame.push_back(SPREADING_FACTOR);
    frame.push_back(CODING_RATE);
    frame.insert(frame.end(), _name.begin(), _name.end());
    return {frame};
}

std::vector<Bytes> Radio::device_query(std::span<const std::uint8_t> command) {
    if (command.size() < 2) return error_reply(err::UNSUPPORTED_CMD);
    // The app version stored here later decides whether channel messages use the V3 layout.
    _app_version = command[1];
    Bytes frame{resp::DEVICE_INFO, FIRMWARE_VERSION_CODE, MAX_CONTACTS_HALF,
                static_cast<std::uint8_t>(ChannelTable::SLOTS)};
    text_base::append_le<4>(frame, 0);  // no BLE PIN
    put_padded(frame, "16 Dec 2026", 12);
    put_padded(frame, "Vandrel fake-radio", 40);
    put_padded(frame, "v1.17.1", 20);
    frame.push_back(0);  // client repeat off
    // The wire carries the path hash size minus one, so sizes 1..3 go out as 0..2.
    frame.push_back(static_cast<std::uint8_t>(_path_hash_size - 1));
    return {frame};
}

std::vector<Bytes> Radio::get_channel(std::span<const std::uint8_t> command) {
    if (command.size() < 2) return error_reply(err::UNSUPPORTED_CMD);
    const Channel* channel = _channels.at(command[1]);
    // A slot for which at() returns no channel is answered NOT_FOUND.
    if (!channel) return error_reply(err::NOT_FOUND);
    Bytes frame{resp::CHANNEL_INFO, command[1]};
    put_padded(frame, channel->name, 32);
    frame.insert(frame.end(), channel->secret.begin(), channel->secret.end());
    return {frame};
}

std::vector<Bytes> Radio::set_channel(std::span<const std::uint8_t> command) {
    // 32-byte secrets (66-byte frames) are not offered over the companion protocol.
    if (command.size() != SET_CHANNEL_SIZE) return error_reply(err::UNSUPPORTED_CMD);
    Channel channel;
    channel.name = std::string(as_text(command.subspan(2, 32)));
    std::copy_n(command.begin() + 34, channel.secret.size(), channel.secret.begin());
    if (!_channels.set(command[1], std::move(channel))) return error_reply(err::NOT_FOUND);
    return ok_reply();
}

std::vector<Bytes> Radio::send_channel_text(std::span<const std::uint8_t> command) {
    // Byte 1 must be zero, byte 2 is the slot, bytes 3..6 a little-endian timestamp, and the rest
    // is the text; an empty slot counts as not found.
    if (command.size() < SEND_CHANNEL_TEXT_MIN || command[1] != 0) {
        return error_reply(err::UNSUPPORTED_CMD);
    }
    const Channel* channel = _channels.at(command[2]);
    if (!channel || channel->empty()) return error_reply(err::NOT_FOUND);
    transmit(group_text_packet(channel->secret, _name, as_text(command.subspan(7)),
                               text_base::read_le32(command.subspan(3, 4)), _path_hash_size));
    return ok_reply();
}

std::vector<Bytes> Radio::battery() const {
    Bytes frame{resp::BATT_AND_STORAGE};
    text_base::append_le<2>(frame, _battery_mv);
    text_base::append_le<4>(frame, STORAGE_USED_KB);
    text_base::append_le<4>(frame, STORAGE_TOTAL_KB);
    return {frame};
}

std::vector<Bytes> Radio::set_name(std::span<const std::uint8_t> command) {
    if (command.size() < 2) return error_reply(err::UNSUPPORTED_CMD);
    // The length check comes before refuse_rename, so a bare command is unsupported even while
    // renames are refused.
    if (refuse_rename) return error_reply(*refuse_rename);
    _name = std::string(stored_name(as_text(command.subspan(1))));
    return ok_reply();
}

std::vector<Bytes> Radio::send_advert(std::span<const std::uint8_t> command) {
    // Only a second byte of 1 floods the advert; a missing or other byte sends it zero-hop.
    bool flood = command.size() >= 2 && command[1] == 1;
    transmit(advert_packet(_identity, _name, device_time(), flood, _path_hash_size));
    return ok_reply();
}

std::vector<Bytes> Radio::set_time(std::span<const std::uint8_t> command) {
    if (command.size() < 5) return error_reply(err::UNSUPPORTED_CMD);
    std::uint32_t wanted = text_base::read_le32(command.subspan(1, 4));
    // Time may only move forward: with the clock at 1000 and offset 0, asking for 1500 sets the
    // offset to 500, so device_time then tracks the clock plus 500, while asking for 900 fails.
    // The current time itself is accepted.
    if (wanted < device_time()) return error_reply(err::ILLEGAL_ARG);
    _time_offset = std::int64_t{wanted} - std::int64_t{_clock()};
    return ok_reply();
}

std::vector<Bytes> Radio::next_message() {
    // Messages come out oldest first; an empty queue answers NO_MORE_MESSAGES.
    if (_messages.empty()) return {{resp::NO_MORE_MESSAGES}};
    Bytes frame = std::move(_messages.front());
    _messages.pop_front();
    return {frame};
}

// Without on_transmit the packet still counts as seen but goes nowhere.
void Radio::transmit(Bytes packet) {
    first_sight(packet);  // our own packet coming back through a repeater is no news
    if (on_transmit) on_transmit(std::move(packet));
}

bool Radio::first_sight(const Bytes& raw) {
    auto packet = meshcore::parse_packet(raw);
    // An unparseable packet is never new, so it never becomes a message.
    if (!packet) return false;
    // Only the payload type and the payload are hashed, never the path, so relayed copies with
    // longer paths get the same id: the first eight digest bytes read big-endian.
    Bytes hashed{packet->payload_type()};
    hashed.insert(hashed.end(), packet->payload.begin(), packet->payload.end());
    auto digest = meshcore::sha256(hashed);
    std::uint64_t id = 0;
    for (int i = 0; i < 8; ++i) id = id << 8 | digest[static_cast<std::size_t>(i)];
    if (std::find(_seen.begin(), _seen.end(), id) != _seen.end()) return false;
    _seen.push_back(id);
    // The window keeps the newest 128 ids, searched linearly.
    if (_seen.size() > SEEN_PACKETS) _seen.pop_front();
    return true;
}

void Radio::hear(const Reception& reception) {
    // Receive-log pushes carry every copy, but only when the whole frame fits.
    if (reception.packet.size() + 3 <= meshcore::MAX_FRAME_SIZE && on_push) {
        // Log frame: push code, SNR in quarter dB, RSSI in dBm, then the packet; the +3 above
        // counts these three leading bytes.
        Bytes frame{meshcore::push::LOG_RX_DATA,
                    static_cast<std::uint8_t>(quarter_db(reception.snr)),
                    static_cast<std::uint8_t>(whole_dbm(reception.rssi))};
        frame.insert(frame.end(), reception.packet.begin(), reception.packet.end());
        on_push(std::move(frame));
    }
    // Duplicates still reach the log above, but only the first copy can become a message.
    if (first_sight(reception.packet)) receive_group_text(reception.packet, reception);
}

void Radio::receive_group_text(const Bytes& raw, const Reception& reception) {
    auto packet = meshcore::parse_packet(raw);
    if (!packet || packet->payload_type() != meshcore::payload_type::GRP_TXT) return;
    // Slots are tried in order, and the first non-empty one whose secret decrypts the payload with
    // all flag bits above the lowest two clear takes the message.
    for (std::size_t slot = 0; slot < ChannelTable::SLOTS; ++slot) {
        const Channel& channel = *_channels.at(slot);
        if (channel.empty()) continue;
        auto message = meshcore::decrypt_group_text(channel.secret, packet->payload);
        if (!message || message->flags >> 2 != 0) continue;

        std::uint8_t path_len = packet->path_len_byte();
        Bytes frame;
        // V3 frames add the quarter-dB SNR and two zero bytes before the slot; both layouts then
        // give the path-length byte, a zero byte, the timestamp and the text.
        if (_app_version >= V3_MESSAGES) {
            frame = {resp::CHANNEL_MSG_RECV_V3,
                     static_cast<std::uint8_t>(quarter_db(reception.snr)),
                     0,
                     0,
                     static_cast<std::uint8_t>(slot),
                     path_len,
                     0};
        } else {
            frame = {resp::CHANNEL_MSG_RECV, static_cast<std::uint8_t>(slot), path_len, 0};
        }
        text_base::append_le<4>(frame, message->timestamp);
        frame.insert(frame.end(), message->text.begin(), message->text.end());
        // Long text is cut so that the frame fits MAX_FRAME_SIZE.
        frame.resize(std::min(frame.size(), meshcore::MAX_FRAME_SIZE));
        queue_message(std::move(frame));
        return;
    }
}

void Radio::queue_message(Bytes frame) {
    // A full queue of 16 drops its oldest message; each new message sends its own MSG_WAITING
    // push.
    if (_messages.size() == MESSAGE_QUEUE_SIZE) _messages.pop_front();
    _messages.push_back(std::move(frame));
    if (on_push) on_push({meshcore::push::MSG_WAITING});
}

}  // namespace fake_radio
