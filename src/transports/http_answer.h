#pragma once
// Reading fields of JSON answers from MeshChat and the relay, which are outside input: a value
// of the wrong kind gives nothing rather than an exception or undefined behaviour.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mesh_sync {

// An integer written as a JSON integer, a whole number within range, or decimal text.
std::optional<std::int64_t> answer_integer(const nlohmann::json& value);

// A text written as a JSON string or a number; nothing for other kinds.
std::optional<std::string> answer_text(const nlohmann::json& value);

// The member `key` of an object, or null when absent (or when `object` is no object).
const nlohmann::json& answer_field(const nlohmann::json& object, const char* key);

}  // namespace mesh_sync
