#pragma once
// The check-in line: one edit of one runner's record as a short "|"-separated text line.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sync/wire_tags.h"

namespace mesh_sync {

inline constexpr char DELIM = '|';
// Longest comment, in characters; the node cuts comments before building an event.
inline constexpr std::size_t MAX_COMMENT = 50;

struct MeshEvent {
    std::string station;   // sender's station id, also the merge tie-break
    std::int64_t seq = 0;  // sender's event number
    std::int64_t ts = 0;   // edit time, whole seconds since the Unix epoch
    std::string bib;
    std::string tent;
    std::string intime;
    std::string outtime;
    std::string comment;
    bool csend = true;  // receivers apply the comment only when set

    bool operator==(const MeshEvent&) const = default;
};

// What parse throws for a line that is not a well-formed check-in line.
struct FormatError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Escapes "\", "|", CR and LF so that the field holds no delimiter and no line break.
std::string _esc(std::string_view value);
std::string _unesc(std::string_view field);

// The check-in line, without terminator; always exactly nine "|".
std::string serialize(const MeshEvent& ev);
// Throws FormatError: "expected 10 fields, got %d", "unknown protocol %r", "bad seq/ts/csend".
MeshEvent parse(std::string_view line);

// Helpers shared by the sync line writers and readers.
// Doubles "\", turns "|" into "\p" and writes CR and LF as given.
std::string escape_field(std::string_view value, std::string_view cr, std::string_view lf);
std::string join_fields(std::initializer_list<std::string_view> fields);
std::vector<std::string_view> split_fields(std::string_view line);
// An optionally signed decimal integer with white space around it; nullopt otherwise.
std::optional<std::int64_t> parse_wire_int(std::string_view text);

}  // namespace mesh_sync
