/*
 * Matches a typed bib to table rows, first exactly and then by numeric value, ignoring leading
 * zeros.
 */
#include "station/bib_match.h"

#include <algorithm>

namespace checkin {

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digits without leading zeros ("0" for zero itself).
std::string_view number_value(std::string_view digits) {
    // An all-zero string such as "000" keeps its last digit, so it matches "0"; "0101" gives
    // "101".
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? digits.substr(digits.size() - 1)
                                           : digits.substr(first);
}

}  // namespace

std::vector<std::string> matching_bibs(const mesh_sync::BibTable& rows, std::string_view typed) {
    // An exact hit wins alone: with rows "0101" and "101", typing "0101" returns only "0101".
    if (rows.find(typed) != nullptr) return {std::string(typed)};
    if (!all_digits(typed)) return {};
    const std::string_view value = number_value(typed);
    std::vector<std::string> found;
    for (const auto& [bib, row] : rows) {
        if (all_digits(bib) && number_value(bib) == value) found.push_back(bib);
    }
    return found;
}

}  // namespace checkin
