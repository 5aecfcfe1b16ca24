/*
 * Turns fields of outside JSON answers into integers or text, giving nothing rather than throwing
 * or overflowing when the kind or range does not fit.
 */
#include "transports/http_answer.h"

#include <charconv>
#include <cmath>

#include "text/strings.h"
#include "text/utf8.h"

namespace mesh_sync {

std::optional<std::int64_t> answer_integer(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // Read as int64, an unsigned integer above INT64_MAX would wrap, so it gives nothing
        // instead.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Only a finite whole number within 9e18 converts, below INT64_MAX (about 9.22e18), so the
        // cast cannot overflow: 3.0 gives 3, while 3.5 and NaN give nothing.
        if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 9e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_string()) {
        const auto text = text_base::trim(value.get_ref<const std::string&>());
        std::int64_t parsed = 0;
        // from_chars must consume the whole trimmed text: " 42 " gives 42, while "42x" gives
        // nothing.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (error == std::errc() && end == text.data() + text.size()) return parsed;
    }
    return std::nullopt;
}

std::optional<std::string> answer_text(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
    return std::nullopt;
}

const nlohmann::json& answer_field(const nlohmann::json& object, const char* key) {
    static const nlohmann::json null;
    if (!object.is_object()) return null;
    const auto found = object.find(key);
    return found == object.end() ? null : *found;
}

}  // namespace mesh_sync
