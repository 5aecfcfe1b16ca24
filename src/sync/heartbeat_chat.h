#pragma once
// The heartbeat line (how many bibs a station has processed, and a checksum of that set) and
// the chat line (a short operator message), both on the check-in line's delimiter.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/bib_table.h"
#include "sync/wire_tags.h"

namespace mesh_sync {

// Longest chat text, in characters, counted before escaping.
inline constexpr std::size_t MAX_CHAT = 100;

struct Heartbeat {
    std::string station;
    std::int64_t count = 0;
    std::string checksum;

    bool operator==(const Heartbeat&) const = default;
};

struct ChatMessage {
    std::string sender;
    std::string recipient;  // a tent name or "ALL"; only says whose operator to alert
    std::string msgid;
    std::string text;

    bool operator==(const ChatMessage&) const = default;
};

// Bibs with a non-blank in or out time: numeric bibs by value, then the rest by code point.
std::vector<std::string> checked_in_bibs(const BibTable& rows_by_bib);
// zlib CRC-32 of the bibs sorted as text and joined by ",", as "%08x"; order-independent.
std::string bibset_checksum(const std::vector<std::string>& bibs);

std::string make_heartbeat(std::string_view station, const BibTable& rows_by_bib);
std::optional<Heartbeat> parse_heartbeat(std::string_view line);

// Like the check-in escaping, except that line breaks become blanks.
std::string _chat_esc(std::string_view value);
std::string _chat_unesc(std::string_view field);

// The message id that make_chat makes up when none is given: "<sender>-<unix ms>".
std::string chat_msgid(std::string_view sender, std::int64_t unix_ms);
// The sender's clock in such an id; nullopt for an id of another form.
std::optional<std::int64_t> chat_written_ms(std::string_view msgid);
// The text is cut to MAX_CHAT characters; an absent or empty msgid is made from the clock.
std::string make_chat(std::string_view sender, std::string_view recipient, std::string_view text,
                      std::optional<std::string_view> msgid = std::nullopt);
std::optional<ChatMessage> parse_chat(std::string_view line);

}  // namespace mesh_sync
