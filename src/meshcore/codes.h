/*
 * Byte 0 of each companion-protocol frame, grouped by direction: cmd codes go from app to radio,
 * resp and push codes come back, and err codes are byte 1 of an ERR reply. The numbers overlap
 * across groups, so 0x02 is SEND_TXT_MSG going out and CONTACTS_START coming in, and 0x0A is both
 * SYNC_NEXT_MESSAGE and NO_MORE_MESSAGES. A frame's direction decides which table applies.
 */
#pragma once
// Companion-protocol frame codes. Codes below 0x80 are replies, 0x80 and above are pushes.

#include <cstdint>
#include <string_view>

namespace meshcore {

namespace cmd {
// Written as the first byte of each command frame the command builders make.
inline constexpr std::uint8_t APP_START = 0x01;
inline constexpr std::uint8_t SEND_TXT_MSG = 0x02;
inline constexpr std::uint8_t SEND_CHANNEL_TXT_MSG = 0x03;
inline constexpr std::uint8_t GET_CONTACTS = 0x04;
inline constexpr std::uint8_t GET_DEVICE_TIME = 0x05;
inline constexpr std::uint8_t SET_DEVICE_TIME = 0x06;
inline constexpr std::uint8_t SEND_SELF_ADVERT = 0x07;
inline constexpr std::uint8_t SET_ADVERT_NAME = 0x08;
inline constexpr std::uint8_t SYNC_NEXT_MESSAGE = 0x0A;
inline constexpr std::uint8_t REBOOT = 0x13;
inline constexpr std::uint8_t GET_BATT_AND_STORAGE = 0x14;
inline constexpr std::uint8_t DEVICE_QUERY = 0x16;
inline constexpr std::uint8_t GET_CHANNEL = 0x1F;
inline constexpr std::uint8_t SET_CHANNEL = 0x20;
}  // namespace cmd

namespace resp {
// Each is below 0x80, so is_push returns false for them.
inline constexpr std::uint8_t OK = 0x00;
inline constexpr std::uint8_t ERR = 0x01;
inline constexpr std::uint8_t CONTACTS_START = 0x02;
inline constexpr std::uint8_t CONTACT = 0x03;
inline constexpr std::uint8_t END_OF_CONTACTS = 0x04;
inline constexpr std::uint8_t SELF_INFO = 0x05;
inline constexpr std::uint8_t SENT = 0x06;
inline constexpr std::uint8_t CONTACT_MSG_RECV = 0x07;
inline constexpr std::uint8_t CHANNEL_MSG_RECV = 0x08;
inline constexpr std::uint8_t CURR_TIME = 0x09;
inline constexpr std::uint8_t NO_MORE_MESSAGES = 0x0A;
inline constexpr std::uint8_t BATT_AND_STORAGE = 0x0C;
inline constexpr std::uint8_t DEVICE_INFO = 0x0D;
inline constexpr std::uint8_t DISABLED = 0x0F;
inline constexpr std::uint8_t CONTACT_MSG_RECV_V3 = 0x10;
inline constexpr std::uint8_t CHANNEL_MSG_RECV_V3 = 0x11;
inline constexpr std::uint8_t CHANNEL_INFO = 0x12;
inline constexpr std::uint8_t CHANNEL_DATA_RECV = 0x1B;
}  // namespace resp

namespace push {
// Each is 0x80 or more, so is_push returns true for them.
inline constexpr std::uint8_t ADVERT = 0x80;
inline constexpr std::uint8_t PATH_UPDATED = 0x81;
inline constexpr std::uint8_t SEND_CONFIRMED = 0x82;
inline constexpr std::uint8_t MSG_WAITING = 0x83;
inline constexpr std::uint8_t RAW_DATA = 0x84;
inline constexpr std::uint8_t LOG_RX_DATA = 0x88;
inline constexpr std::uint8_t TRACE_DATA = 0x89;
inline constexpr std::uint8_t NEW_ADVERT = 0x8A;
inline constexpr std::uint8_t CONTACT_DELETED = 0x8F;
inline constexpr std::uint8_t CONTACTS_FULL = 0x90;
}  // namespace push

// Byte 1 of an ERR frame.
namespace err {
// In the same order as error_code_string's names, which looks a name up at code minus 1.
inline constexpr std::uint8_t UNSUPPORTED_CMD = 1;
inline constexpr std::uint8_t NOT_FOUND = 2;
inline constexpr std::uint8_t TABLE_FULL = 3;
inline constexpr std::uint8_t BAD_STATE = 4;
inline constexpr std::uint8_t FILE_IO_ERROR = 5;
inline constexpr std::uint8_t ILLEGAL_ARG = 6;
}  // namespace err

// "ERR_CODE_NOT_FOUND" and so on; empty for a code outside 1..6.
std::string_view error_code_string(std::uint8_t code);

// Splits incoming frames on the top bit: 0x7F is a reply, 0x80 a push.
inline constexpr bool is_push(std::uint8_t code) { return code >= 0x80; }

}  // namespace meshcore
