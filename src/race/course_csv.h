#pragma once
// The course file: one row per tent in course order under a "Tent" header, with an optional
// "Km" column (the distance from the start). Fields split on ',' or ';' as the header line does;
// a UTF-8 mark and quotes around a field are dropped. The same file goes on every station.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace race {

struct CourseTent {
    std::string name;
    std::optional<double> km;
};

struct Course {
    std::vector<CourseTent> tents;  // course order

    // The tent's place on the course; nothing for a tent the course does not name.
    std::optional<std::size_t> index_of(std::string_view tent) const;
    // The distance of the leg from tent `from` to the next, when both have a Km.
    std::optional<double> leg_km(std::size_t from) const;
};

// The course, or what is wrong with the file and on which line ("line 3: ...").
std::variant<Course, std::string> parse_course(std::string_view text);

}  // namespace race
