#include "station_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "sync/mesh_event.h"

namespace mesh_sync::tool {

namespace {

constexpr std::string_view TAG = "state1";

[[noreturn]] void bad_line(std::size_t line, std::string_view why) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + std::string(why));
}

void write_all(int fd, std::string_view text, const std::filesystem::path& path) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) throw std::system_error(errno, std::generic_category(), path.string());
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

}  // namespace

std::string state_text(const BibTable& rows, const StationState& state) {
    std::string text = join_fields({TAG, std::to_string(state.seq)}) + "\n";
    for (const auto& [bib, row] : rows) {
        if (row._ts <= 0) continue;
        text += join_fields({_esc(bib), _esc(row.get(COL_TENT)), _esc(row.get(COL_INTIME)),
                             _esc(row.get(COL_OUTTIME)), _esc(row.get(COL_COMMENT)),
                             std::to_string(row._ts), _esc(row._ts_station)});
        text += '\n';
    }
    return text;
}

StationState apply_state_text(std::string_view text, BibTable& rows) {
    StationState state;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        ++number;
        const auto fields = split_fields(line);
        if (number == 1) {
            const auto seq =
                fields.size() == 2 && fields[0] == TAG ? parse_wire_int(fields[1]) : std::nullopt;
            if (!seq) bad_line(number, "not a station state file");
            state.seq = *seq;
            continue;
        }
        if (line.empty()) continue;
        const auto ts = fields.size() == 7 ? parse_wire_int(fields[5]) : std::nullopt;
        if (!ts) bad_line(number, "expected a row of 7 fields");
        BibRow* row = rows.find(_unesc(fields[0]));
        if (row == nullptr) continue;
        row->set(COL_TENT, _unesc(fields[1]));
        row->set(COL_INTIME, _unesc(fields[2]));
        row->set(COL_OUTTIME, _unesc(fields[3]));
        row->set(COL_COMMENT, _unesc(fields[4]));
        row->_ts = *ts;
        row->_ts_station = _unesc(fields[6]);
    }
    if (number == 0) bad_line(1, "empty");
    return state;
}

void save_state(const std::filesystem::path& path, const BibTable& rows,
                const StationState& state) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), temporary.string());
    try {
        write_all(fd, state_text(rows, state), temporary);
        if (::fsync(fd) != 0) {
            throw std::system_error(errno, std::generic_category(), temporary.string());
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    std::filesystem::rename(temporary, path);
}

StationState load_state(const std::filesystem::path& path, BibTable& rows) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        return apply_state_text(text, rows);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path.string() + ", " + error.what());
    }
}

}  // namespace mesh_sync::tool
