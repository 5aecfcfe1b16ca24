#pragma once
// The process-wide mesh debug log, switched on by a non-empty MESH_DEBUG variable. Every
// transport writes its failures here; when off, nothing is formatted at all.

#include <exception>
#include <sstream>
#include <string>
#include <type_traits>

namespace mesh_sync {

// Read once, the first time it is asked.
bool mesh_debug_enabled();

// "<APPDATA or home>/Halvick/mesh_debug.log", worked out once; empty when that failed.
const std::string& _dlog_path();

// Prints the line to standard output and appends it, time-stamped, to the debug file.
void dlog_line(const std::string& line);

namespace detail {
template <class T>
void dlog_part(std::ostringstream& out, const T& value) {
    if constexpr (std::is_base_of_v<std::exception, T>) {
        out << value.what();
    } else if constexpr (std::is_same_v<T, bool>) {
        out << (value ? "True" : "False");
    } else {
        out << value;
    }
}
}  // namespace detail

// Joins the parts with single blanks into one debug line.
template <class... Parts>
void _dlog(const Parts&... parts) {
    if (!mesh_debug_enabled()) return;
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : " "), detail::dlog_part(out, parts), first = false), ...);
    dlog_line(out.str());
}

}  // namespace mesh_sync
