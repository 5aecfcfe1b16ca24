/*
 * Reads a course table in CSV form into a Course, an ordered list of tents each with an optional
 * km, and answers lookups on it. parse_course splits the text into lines and takes the first
 * non-blank one as the header. From the header it chooses ';' or ',' as the separator and finds
 * the Tent and Km columns by case-insensitive name. Every later non-blank line becomes one tent.
 * The result is either the Course or a message naming the first bad line, counted from 1.
 */
#include "race/course_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "text/strings.h"

namespace race {

namespace {

// There is no quote handling, so a separator inside quotes still splits the field. Each field is
// trimmed, then one pair of surrounding quotes is stripped and the inside is trimmed again.
// Example: ` "A 1" ;5` with ';' gives `A 1` and `5`.
std::vector<std::string> split_fields(std::string_view line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        // With no separator left, end is npos and substr takes the rest of the line.
        const std::size_t end = line.find(separator, start);
        std::string_view field = text_base::trim(line.substr(start, end - start));
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
            field = text_base::trim(field.substr(1, field.size() - 2));
        }
        fields.emplace_back(field);
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

std::optional<double> parse_km(std::string_view text) {
    std::string number(text);
    std::replace(number.begin(), number.end(), ',', '.');  // "12,5" from a European sheet
    double km = 0;
    // from_chars must consume the whole text, so "12 km" or an empty string is rejected; infinite,
    // NaN and negative values are rejected too. Example: "12,5" becomes 12.5.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), km);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(km) ||
        km < 0) {
        return std::nullopt;
    }
    return km;
}

// The header cell is lowercased before comparing, so name must be passed in lower case; the first
// match wins.
std::optional<std::size_t> column(const std::vector<std::string>& header, std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (text_base::lower(header[i]) == name) return i;
    }
    return std::nullopt;
}

std::string at_line(std::size_t line, const std::string& why) {
    return "line " + std::to_string(line) + ": " + why;
}

}  // namespace

std::optional<std::size_t> Course::index_of(std::string_view tent) const {
    for (std::size_t i = 0; i < tents.size(); ++i) {
        if (tents[i].name == tent) return i;
    }
    return std::nullopt;
}

// The distance from tent from to the next one; nothing when from is the last tent or either tent
// lacks a km. Example: km 3.5 then 10 gives 6.5.
std::optional<double> Course::leg_km(std::size_t from) const {
    if (from + 1 >= tents.size() || !tents[from].km || !tents[from + 1].km) return std::nullopt;
    return *tents[from + 1].km - *tents[from].km;
}

std::variant<Course, std::string> parse_course(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::string_view> lines;
    // The loop runs while start <= size, so text ending in a newline adds one empty last line and
    // empty text gives one empty line; the blank checks then skip them.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::size_t first = 0;
    while (first < lines.size() && text_base::is_blank(lines[first])) ++first;
    if (first == lines.size()) return std::string("the course file is empty");
    // The separator is ';' when the header holds one anywhere, else ','; every row uses the same
    // separator.
    const char separator = lines[first].find(';') != std::string_view::npos ? ';' : ',';
    const auto header = split_fields(lines[first], separator);
    const auto tent_column = column(header, "tent");
    const auto km_column = column(header, "km");
    // Messages count lines from 1, so index first is reported as line first + 1.
    if (!tent_column) return at_line(first + 1, "the header needs a Tent column");
    Course course;
    for (std::size_t i = first + 1; i < lines.size(); ++i) {
        if (text_base::is_blank(lines[i])) continue;
        const auto fields = split_fields(lines[i], separator);
        // A row too short to reach the Tent column gets an empty name and is reported as unnamed.
        const std::string name = *tent_column < fields.size() ? fields[*tent_column] : "";
        if (name.empty()) return at_line(i + 1, "the tent has no name");
        // Names are compared exactly, case included.
        if (course.index_of(name)) return at_line(i + 1, "tent " + name + " comes twice");
        CourseTent tent{name, std::nullopt};
        // Km is optional per row: a missing column, a short row or an empty cell leaves km empty;
        // only a non-empty cell must parse.
        if (km_column && *km_column < fields.size() && !fields[*km_column].empty()) {
            tent.km = parse_km(fields[*km_column]);
            if (!tent.km) return at_line(i + 1, "Km must be a number, not " + fields[*km_column]);
            // Km is compared only with the tent just before, and only when that tent has a km; so
            // 5, empty, 3 is accepted.
            if (!course.tents.empty() && course.tents.back().km &&
                *tent.km < *course.tents.back().km) {
                return at_line(i + 1, "Km goes back from the tent before");
            }
        }
        course.tents.push_back(std::move(tent));
    }
    // A header with no rows after it gives this error rather than an empty Course.
    if (course.tents.empty()) return std::string("the course file names no tent");
    return course;
}

}  // namespace race
