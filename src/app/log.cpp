/*
 * Stamps each line of log text with local time before it reaches the file, and moves an oversized
 * log aside at start. LogWriter holds its mutex across stamping, writing and flushing, so text
 * from different threads never interleaves within one write.
 */
#include "app/log.h"

#include <system_error>

#include "app/constants.h"
#include "text/time_stamp.h"

namespace vandrel {
namespace fs = std::filesystem;

std::string stamp_lines(std::string_view text, bool& at_line_start, std::string_view stamp) {
    std::string out;
    out.reserve(text.size() + stamp.size());
    while (!text.empty()) {
        const auto end = text.find('\n');
        // For "ab\ncd" the first pass takes "ab\n" (len 3) and the second "cd"; len is never 0
        // while text is non-empty, so text[len - 1] is valid.
        const std::size_t len = end == std::string_view::npos ? text.size() : end + 1;
        if (at_line_start) {
            out += stamp;
        }
        out += text.substr(0, len);
        at_line_start = text[len - 1] == '\n';
        text.remove_prefix(len);
    }
    return out;
}

std::string log_stamp(std::time_t when) { return text_base::local_stamp(when) + "  "; }

LogWriter::LogWriter(std::FILE* file, Clock now) : _file(file), _now(std::move(now)) {}

void LogWriter::write(std::string_view text) {
    if (text.empty()) {
        return;
    }
    std::lock_guard lock(_mutex);
    const std::string out = stamp_lines(text, _at_line_start, log_stamp(_now()));
    std::fwrite(out.data(), 1, out.size(), _file);
    std::fflush(_file);
}

void LogWriter::flush() {
    std::lock_guard lock(_mutex);
    std::fflush(_file);
}

bool rotate_log(const fs::path& path) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (ec) {
        return false;
    }
    if (!exists) {
        return true;
    }
    const auto size = fs::file_size(path, ec);
    if (ec) {
        return false;
    }
    // A failed rename leaves ec set, so rotate_log returns false and start_log_in leaves output as
    // it was.
    if (size > LOG_MAX) {
        fs::path old = path;
        old += ".old";
        fs::rename(path, old, ec);
    }
    return !ec;
}

}  // namespace vandrel
