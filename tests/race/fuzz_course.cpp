// Feeds any bytes to the course reader: it either says what is wrong, or gives a course of named,
// distinct tents whose distances never go back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "race/course_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read =
        race::parse_course(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto* error = std::get_if<std::string>(&read)) {
        if (error->empty()) std::abort();
        return 0;
    }
    const auto& course = std::get<race::Course>(read);
    if (course.tents.empty()) std::abort();
    for (std::size_t i = 0; i < course.tents.size(); ++i) {
        if (course.tents[i].name.empty() || course.index_of(course.tents[i].name) != i)
            std::abort();
        const auto leg = course.leg_km(i);
        if (leg && *leg < 0) std::abort();
    }
    return 0;
}
