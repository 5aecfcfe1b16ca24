/*
 * Turns routing-log text into a plain-text coverage report. build_coverage_report parses the log
 * with read_coverage_log, and CoverageReport pairs each logged reception and send with its wire
 * text, its station and a local epoch time read by one shared EpochReader. text() then appends
 * sections to a line list in fixed order, running the hop, path, signal and per-tent sections only
 * when something was received, and joins the lines. The own station is the given name or else the
 * busiest sender; receptions naming any other station are peers. The records hold views into the
 * log text, which must outlive the report.
 */
#include "coverage/coverage_report.h"

#include <algorithm>
#include <charconv>
#include <compare>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "coverage/coverage_log.h"
#include "sync/wire_tags.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace mesh_sync {

namespace {

// A logged send longer than this many characters keeps only its head plus "...", which the echo
// check has to allow for.
constexpr std::size_t kSendChars = 80;
// Events and unechoed sends past these counts are not listed; a single "... (N more)" line stands
// for them.
constexpr std::size_t kMaxEvents = 20;
constexpr std::size_t kMaxUnechoed = 25;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first vsnprintf only measures the text, the second writes it into a
// string of that size.
std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    // A va_list that vsnprintf has consumed cannot be read again, so the second pass needs its own
    // copy.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    // A negative size (an encoding error) gives an empty string.
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    // The size + 1 limit lets vsnprintf put its terminator on the string's own closing null slot,
    // so no byte is cut off.
    std::vsnprintf(out.data(), out.size() + 1, pattern, again);
    va_end(again);
    return out;
}

// The shortest decimal that reads back as the same number, always with a decimal point.
std::string shortest_decimal(double value) {
    // Fixed notation of any finite double fits here: the largest has 309 integer digits and the
    // tiniest shortest form is about 330 characters.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string out(text, result.ptr);
    // A whole value such as -97 comes out as "-97", so ".0" is added to give "-97.0"; -97.25 stays
    // as it is.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

const char* plural(long long count) { return count == 1 ? "" : "s"; }

// The sync line inside a channel message: the text from the first marker found; a message
// without one is other traffic.
std::optional<std::string_view> sync_line(std::string_view message) {
    // Markers are tried in list order, so the first listed marker that is present wins, even when
    // another one starts earlier in the message.
    for (std::string_view marker : LINE_MARKERS) {
        const auto at = message.find(marker);
        if (at != std::string_view::npos) return message.substr(at);
    }
    return std::nullopt;
}

// The sync line, or the text after the radio's "Name: " prefix.
std::string_view wire_text(std::string_view message, std::optional<std::string_view> sync) {
    if (sync) return *sync;
    // For example, "Ann: hello" gives "hello". A message without ": " is used whole.
    const auto colon = message.find(": ");
    return colon == std::string_view::npos ? message : message.substr(colon + 2);
}

// The second '|' field, trimmed, of a wire text whose first field is a line tag: "<tag>| North
// |rest" gives "North". A text with no bar, or with an unknown tag, names no station.
std::string_view station_of(std::string_view wire) {
    const auto bar = wire.find('|');
    if (bar == std::string_view::npos) return {};
    const std::string_view tag = wire.substr(0, bar);
    if (!is_line_tag(tag)) return {};
    const std::string_view rest = wire.substr(bar + 1);
    return text_base::trim(rest.substr(0, rest.find('|')));
}

// The trimmed name before the first ": ". It is kept only when it is 1 to 40 code points long;
// otherwise the device counts as unnamed.
std::string_view device_of(std::string_view message) {
    const auto colon = message.find(": ");
    if (colon == std::string_view::npos) return {};
    const std::string_view name = text_base::trim(message.substr(0, colon));
    const std::size_t length = text_base::utf8_length(name);
    return length >= 1 && length <= 40 ? name : std::string_view();
}

// Days from 1970-01-01 to a proleptic Gregorian date (month 1-12); a day past the month's end
// carries into the next month, as mktime carries it.
long days_from_civil(long year, long month, long day) {
    // Counts years from March, so February's leap day falls at the end of the year. Tracing
    // 1970-01-01: year 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and
    // 4*146097 + 135080 - 719468 = 0.
    year -= month <= 2;
    // Subtracting 399 first makes the division round down for negative years, so each era starts
    // on a multiple of 400.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long year_of_era = year - era * 400;
    const long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// A wall-clock reading counted in seconds as if every day were 86400 s long.
long wall_seconds(const std::tm& parts) {
    // std::tm counts years from 1900 and months from 0, hence the offsets.
    return days_from_civil(parts.tm_year + 1900L, parts.tm_mon + 1L, parts.tm_mday) * 86400 +
           parts.tm_hour * 3600L + parts.tm_min * 60L + parts.tm_sec;
}

// Local time of a "%Y-%m-%d %H:%M:%S" stamp in seconds; 0 when it does not read.
// mktime checks the time-zone file on every call, which would dominate a big capture, so a
// stamp is first placed at the UTC offset of the last mktime answer and kept there when
// localtime_r shows the same wall clock; only a change of offset goes back to mktime.
class EpochReader {
public:
    // Consecutive log lines often share a stamp, so a repeat of the last stamp returns the cached
    // answer without parsing.
    long operator()(std::string_view stamp) {
        if (stamp != _last_stamp) {
            _last_stamp = stamp;
            _last_value = convert(_last_stamp);
        }
        return _last_value;
    }

private:
    struct Anchor {
        long wall;
        std::time_t time;
    };

    long convert(const std::string& stamp) {
        std::tm parts{};
        std::istringstream in(stamp);
        in >> std::get_time(&parts, "%Y-%m-%d %H:%M:%S");
        // A stamp that fails to parse, or has characters after the seconds, reads as 0.
        if (in.fail() || in.peek() != std::char_traits<char>::eof()) return 0;
        const long wall = wall_seconds(parts);
        std::optional<std::time_t> seconds = at_anchor_offset(wall);
        if (!seconds) {
            // With -1, mktime decides for itself whether daylight saving applies to that
            // wall-clock time.
            parts.tm_isdst = -1;
            seconds = std::mktime(&parts);
            // -1 may be a real answer (one second before 1970); a wrong anchor costs nothing,
            // since every guess from it is checked.
            _anchor = Anchor{wall, *seconds};
        }
        return *seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<long>(*seconds);
    }

    // The guess adds the wall-clock distance from the anchor to the anchor's time. A stamp 10 s
    // after the anchor gives anchor time + 10. It is kept only if localtime_r shows exactly that
    // wall clock; across an offset change it shows a different wall clock, and mktime is used
    // instead.
    std::optional<std::time_t> at_anchor_offset(long wall) const {
        if (!_anchor) return std::nullopt;
        const std::time_t guess = _anchor->time + (wall - _anchor->wall);
        std::tm local{};
        if (localtime_r(&guess, &local) == nullptr || wall_seconds(local) != wall) {
            return std::nullopt;
        }
        return guess;
    }

    std::string _last_stamp = "\x01";  // never a stamp
    long _last_value = 0;
    std::optional<Anchor> _anchor;
};

// Copies of one packet share a key: its hash when logged, else its message.
struct MessageKey {
    // When a hash is present, key() leaves the message empty, so the hash alone decides equality
    // and ordering.
    std::optional<std::uint64_t> hash;
    std::string_view message;
    auto operator<=>(const MessageKey&) const = default;
};

struct MessageKeyHash {
    std::size_t operator()(const MessageKey& key) const {
        // Hashing only the hash when it is present matches the equality, because the message is
        // blank in that case.
        return key.hash ? std::hash<std::uint64_t>()(*key.hash)
                        : std::hash<std::string_view>()(key.message);
    }
};

// One reception as the report sees it. time is 0 when the stamp could not be read, and sync is
// true when a sync marker was found.
struct Reception {
    const LoggedReception* logged;
    std::string_view wire;
    std::string_view station;
    bool sync;
    long time;

    MessageKey key() const {
        // Blanking the message makes two logged copies with the same hash the same message, even
        // if their literal texts differ.
        return {logged->packet_hash, logged->packet_hash ? std::string_view() : logged->message};
    }
};

struct Send {
    const LoggedSend* logged;
    std::string_view station;
    long time;
};

class Stats {
public:
    // Absent values are skipped, and the first value present sets both min and max.
    void add(const std::optional<double>& value) {
        if (!value) return;
        _min = _count ? std::min(_min, *value) : *value;
        _max = _count ? std::max(_max, *value) : *value;
        _sum += *value;
        ++_count;
    }
    bool any() const { return _count > 0; }
    double min() const { return _min; }
    double max() const { return _max; }
    // With no values this would divide by zero, so every caller checks any() first.
    double mean() const { return _sum / static_cast<double>(_count); }

private:
    double _min = 0, _max = 0, _sum = 0;
    long _count = 0;
};

struct Signal {
    Stats snr, rssi;
    void add(const Reception& rx) {
        snr.add(rx.logged->snr);
        rssi.add(rx.logged->rssi);
    }
};

// "  SNR min/avg/max  RSSI min/avg/max", each part only when present.
std::string signal_summary(const Signal& signal) {
    std::string out;
    if (signal.snr.any()) {
        out +=
            format("  SNR %.1f/%.1f/%.1f", signal.snr.min(), signal.snr.mean(), signal.snr.max());
    }
    if (signal.rssi.any()) {
        out += format("  RSSI %.0f/%.0f/%.0f", signal.rssi.min(), signal.rssi.mean(),
                      signal.rssi.max());
    }
    return out;
}

// The peer receptions grouped by station and, within a station, by message key: stations in
// code-point order, each station's messages in first-heard order, copies in log order.
// A message is named by the index of its first copy and its copies form a chain through
// `_next_copy`, so grouping needs one index entry per message and no list per message.
class PeerMessages {
public:
    // last_copy is keyed by the index of a message's first copy, found through station and key,
    // and holds the index of its latest copy. Each new copy is therefore linked onto the chain in
    // one step. Copies at 2, 5 and 9 give _next_copy[2] = 5 and _next_copy[5] = 9, and only 2 goes
    // into by_station.
    template <class IsPeer>
    PeerMessages(const std::vector<Reception>& receptions, IsPeer is_peer)
        : _receptions(receptions), _next_copy(receptions.size(), kNoCopy) {
        // Sizing the table for every reception up front avoids rehashing while receptions are
        // added.
        std::unordered_map<std::size_t, std::size_t, SameMessageHash, SameMessage> last_copy(
            receptions.size(), SameMessageHash{&receptions}, SameMessage{&receptions});
        for (std::size_t i = 0; i < receptions.size(); ++i) {
            if (!is_peer(receptions[i])) continue;
            const auto [message, fresh] = last_copy.try_emplace(i, i);
            if (fresh) {
                _by_station[receptions[i].station].push_back(i);
            } else {
                _next_copy[message->second] = i;
                message->second = i;
            }
        }
    }

    // Station -> its messages.
    const std::map<std::string_view, std::vector<std::size_t>>& by_station() const {
        return _by_station;
    }

    template <class Visit>
    void for_each_copy(std::size_t message, Visit visit) const {
        // message must be a first-copy index taken from by_station; the walk follows the chain
        // until kNoCopy.
        for (std::size_t i = message; i != kNoCopy; i = _next_copy[i]) visit(_receptions[i]);
    }

private:
    static constexpr std::size_t kNoCopy = std::numeric_limits<std::size_t>::max();

    // Receptions, by index, that are copies of one message: same station, same message key.
    struct SameMessageHash {
        const std::vector<Reception>* receptions;
        std::size_t operator()(std::size_t i) const {
            const Reception& rx = (*receptions)[i];
            // Station and key both go into the hash, because SameMessage treats two copies as one
            // message only when both are equal.
            return MessageKeyHash()(rx.key()) * 31 + std::hash<std::string_view>()(rx.station);
        }
    };
    struct SameMessage {
        const std::vector<Reception>* receptions;
        bool operator()(std::size_t a, std::size_t b) const {
            const Reception& x = (*receptions)[a];
            const Reception& y = (*receptions)[b];
            return x.station == y.station && x.key() == y.key();
        }
    };

    // Only a reference is held, so the reception vector must outlive this object; per_tent passes
    // the report's own member.
    const std::vector<Reception>& _receptions;
    std::vector<std::size_t> _next_copy;
    std::map<std::string_view, std::vector<std::size_t>> _by_station;
};

class CoverageReport {
public:
    CoverageReport(const CoverageLog& log, std::string_view source,
                   const std::optional<std::vector<std::string>>& tents,
                   std::string_view my_station)
        : _log(log), _source(source) {
        // One reader serves receptions and sends alike, so its cache and anchor carry over between
        // the two loops.
        EpochReader epoch;
        _receptions.reserve(log.receptions.size());
        for (const LoggedReception& logged : log.receptions) {
            const auto sync = sync_line(logged.message);
            const std::string_view wire = wire_text(logged.message, sync);
            _receptions.push_back(
                {&logged, wire, station_of(wire), sync.has_value(), epoch(logged.timestamp)});
        }
        _sends.reserve(log.sends.size());
        for (const LoggedSend& logged : log.sends) {
            const std::string_view wire = wire_text(logged.message, sync_line(logged.message));
            _sends.push_back({&logged, station_of(wire), epoch(logged.timestamp)});
        }
        // When no station is given, the busiest sender is used. That may also be empty, and then
        // the station stays unknown.
        _this_station = std::string(text_base::trim(my_station));
        if (_this_station.empty()) _this_station = busiest_sender();
        if (tents) {
            for (const std::string& tent : *tents) {
                const std::string_view name = text_base::trim(tent);
                // Blank tent names are dropped here. Duplicates are kept and removed later in
                // per_tent.
                if (!name.empty()) _expected_tents.emplace_back(name);
            }
        }
    }

    // Each section appends to _lines; the result joins them with line feeds and has no trailing
    // line feed.
    std::string text() {
        header();
        received();
        if (!_receptions.empty()) {
            hop_counts();
            by_path();
            signal();
            per_tent();
        }
        other_traffic();
        events();
        echo_check();
        std::string out;
        for (std::size_t i = 0; i < _lines.size(); ++i) {
            if (i) out += '\n';
            out += _lines[i];
        }
        return out;
    }

private:
    bool station_known() const { return !_this_station.empty(); }
    bool is_own(const Reception& rx) const {
        return station_known() && rx.station == _this_station;
    }
    // While the own station is unknown, this compares against an empty name, so every reception
    // that names a station counts as a peer.
    bool is_peer(const Reception& rx) const {
        return !rx.station.empty() && rx.station != _this_station;
    }

    // The station with the most sends; the earliest sender wins a tie.
    std::string busiest_sender() const {
        // counts maps each station to its number of sends and the index of its first send. For
        // example, A with 3 sends first seen at index 4 loses to B with 3 sends first seen at
        // index 1. The result is empty when no send names a station.
        std::map<std::string_view, std::pair<long, std::size_t>>
            counts;  // station -> (sends, first)
        for (std::size_t i = 0; i < _sends.size(); ++i) {
            if (_sends[i].station.empty()) continue;
            // try_emplace stores the index only on first sight, so later sends do not move the
            // tie-break position.
            auto [it, fresh] = counts.try_emplace(_sends[i].station, 0, i);
            ++it->second.first;
        }
        std::string_view best;
        std::pair<long, std::size_t> best_count{0, 0};
        for (const auto& [station, count] : counts) {
            if (count.first > best_count.first ||
                (count.first == best_count.first && count.second < best_count.second)) {
                best = station;
                best_count = count;
            }
        }
        return std::string(best);
    }

    void add(std::string line) { _lines.push_back(std::move(line)); }

    void header() {
        add("MESH COVERAGE REPORT");
        if (!_source.empty()) add("Source: " + std::string(_source));
        if (!_log.first_timestamp.empty()) {
            add("Captured: " + std::string(_log.first_timestamp) + "  ->  " +
                std::string(_log.last_timestamp) +
                format("   (%d session%s)", _log.log_starts, plural(_log.log_starts)));
        }
        add("");
    }

    void received() {
        add(format("RECEIVED PACKETS: %zu  (physical receptions, incl. duplicates)",
                   _receptions.size()));
        if (_receptions.empty()) {
            add("  (Nothing received yet - another node must transmit on the");
            add("   same channel for any RX/coverage data to appear.)");
            return;
        }
        // The own/peer split needs a known station, so without one only the total is shown.
        if (!station_known()) return;
        long own = 0, peer = 0, other = 0;
        for (const Reception& rx : _receptions) {
            own += is_own(rx);
            peer += is_peer(rx);
            other += !rx.sync;
        }
        std::string line = format("  = your own echoes %ld + peer receptions %ld", own, peer);
        if (other > 0) line += format(" + other traffic %ld", other);
        add(line);
    }

    void hop_counts() {
        long direct = 0, one = 0, more = 0;
        for (const Reception& rx : _receptions) {
            const auto hops = rx.logged->hops;
            direct += hops == 0;
            one += hops == 1;
            more += hops >= 2;
        }
        add(format("  Direct (0 hops):     %ld", direct));
        add(format("  Via 1 repeater hop:  %ld", one));
        add(format("  Via 2+ hops:         %ld", more));
        add("");
    }

    void by_path() {
        add("BY PATH (repeater hash):");
        // Groups are keyed by (hops, path), so the map lists them by hop count first and then by
        // path text.
        std::map<std::pair<std::int64_t, std::string_view>, std::pair<long, Signal>> groups;
        for (const Reception& rx : _receptions) {
            auto& group = groups[{rx.logged->hops, rx.logged->path}];
            ++group.first;
            group.second.add(rx);
        }
        for (const auto& [where, group] : groups) {
            const auto& [hops, path] = where;
            // A reception with 0 hops or no path gets the direct label. A 2-hop reception with a
            // path reads "via <path> (2 hops)".
            const std::string label =
                hops == 0 || path.empty()
                    ? std::string("direct (0 hop)")
                    : "via " + std::string(path) +
                          format(" (%lld hop%s)", static_cast<long long>(hops), plural(hops));
            std::string line = "  " + text_base::pad_right(label, 20) +
                               " pkts=" + text_base::pad_right(std::to_string(group.first), 4);
            const Signal& signal = group.second;
            if (signal.snr.any()) {
                line += format(" SNR %.1f/%.1f/%.1f", signal.snr.min(), signal.snr.mean(),
                               signal.snr.max());
            }
            if (signal.rssi.any()) {
                line += format(" RSSI %.0f/%.0f/%.0f", signal.rssi.min(), signal.rssi.mean(),
                               signal.rssi.max());
            }
            add(line);
        }
        add("  (min/avg/max; SNR in dB, RSSI in dBm)");
        add("");
    }

    void signal() {
        Signal all;
        const Reception* weakest = nullptr;
        for (const Reception& rx : _receptions) {
            all.add(rx);
            const auto& snr = rx.logged->snr;
            // Keeps the first reception with the lowest SNR; the strict comparison leaves earlier
            // ties in place.
            if (snr && (weakest == nullptr || *snr < *weakest->logged->snr)) weakest = &rx;
        }
        // The section is left out when no reception has an SNR. Getting past this line means
        // weakest was set, so the dereference below has a reception.
        if (!all.snr.any()) return;
        add("SIGNAL:");
        add(format("  SNR  %.1f to %.1f dB  (avg %.1f)", all.snr.min(), all.snr.max(),
                   all.snr.mean()));
        if (all.rssi.any()) {
            add(format("  RSSI %.0f to %.0f dBm (avg %.0f)", all.rssi.min(), all.rssi.max(),
                       all.rssi.mean()));
        }
        const LoggedReception& weak = *weakest->logged;
        // A reception may carry an SNR without an RSSI; "n/a" keeps the line readable.
        const std::string rssi = weak.rssi ? shortest_decimal(*weak.rssi) : "n/a";
        add(format("  Weakest: SNR %.1f dB, RSSI %s dBm at ", *weak.snr, rssi.c_str()) +
            std::string(weak.timestamp) + " via " +
            (weak.path.empty() ? std::string("direct") : std::string(weak.path)));
        add("");
    }

    void per_tent() {
        add("PER-TENT COVERAGE (how each tent's messages reach you):");
        own_echo_line();
        add("");

        // Peer messages are grouped once and shared by every tent block below.
        const PeerMessages peers(_receptions, [this](const Reception& rx) { return is_peer(rx); });
        const auto& heard = peers.by_station();
        std::vector<std::string_view> silent;
        for (const std::string& tent : _expected_tents) {
            if (heard.count(tent) || tent == _this_station) continue;
            if (std::find(silent.begin(), silent.end(), tent) == silent.end()) {
                silent.push_back(tent);
            }
        }
        if (heard.empty() && silent.empty()) {
            add("  (No peer tents heard yet.)");
            return;
        }
        // Every peer station heard gets a block, including stations that are not in the expected
        // list.
        for (const auto& [tent, messages] : heard) heard_tent(tent, messages, peers);
        for (std::string_view tent : silent) {
            add("  From " + std::string(tent) + ":  SILENT - expected but not heard (gap)");
            add("");
        }
    }

    void own_echo_line() {
        if (!station_known()) {
            add("  (Own station unknown - can't separate your own echoes.)");
            return;
        }
        long own = 0;
        // Copies of one send share a key, so the set counts unique messages while own counts every
        // reception.
        std::unordered_set<MessageKey, MessageKeyHash> keys;
        for (const Reception& rx : _receptions) {
            if (!is_own(rx)) continue;
            ++own;
            keys.insert(rx.key());
        }
        if (own == 0) {
            add(format("  This node = station '%s'.", _this_station.c_str()));
            return;
        }
        add(
            format("  This node = station '%s'.  Your own sends echoed back: %ld reception(s), "
                   "%zu unique (all via repeater).",
                   _this_station.c_str(), own, keys.size()));
    }

    // Each message is classed by whether its copies arrived direct (empty path), through a
    // repeater, or both. The first pass over the chain finds the class, and the second files each
    // copy's signal under that class. A message heard once direct and twice via a repeater counts
    // under "Both paths": its direct copy goes to both_direct and the two others to both_repeater.
    void heard_tent(std::string_view tent, const std::vector<std::size_t>& messages,
                    const PeerMessages& peers) {
        long direct_only = 0, repeater_only = 0, both = 0;
        Signal direct_signal, repeater_signal, both_direct, both_repeater;
        std::set<std::string_view> paths;
        for (const std::size_t message : messages) {
            bool any_direct = false, any_repeater = false;
            peers.for_each_copy(message, [&](const Reception& rx) {
                (rx.logged->path.empty() ? any_direct : any_repeater) = true;
            });
            peers.for_each_copy(message, [&](const Reception& rx) {
                const bool direct = rx.logged->path.empty();
                // The set keeps the repeater paths sorted and unique; they are joined with '/'
                // into the "[a/b]" note on the repeater label.
                if (!direct) paths.insert(rx.logged->path);
                if (any_direct && any_repeater) {
                    (direct ? both_direct : both_repeater).add(rx);
                } else {
                    (direct ? direct_signal : repeater_signal).add(rx);
                }
            });
            if (any_direct && any_repeater) {
                ++both;
            } else if (any_direct) {
                ++direct_only;
            } else {
                ++repeater_only;
            }
        }
        std::string note;
        for (std::string_view path : paths) {
            if (!note.empty()) note += '/';
            note += path;
        }
        if (!note.empty()) note = " [" + note + "]";

        add("  From " + std::string(tent) + format(" - %zu message(s):", messages.size()));
        add("     " + text_base::pad_right("Direct only:", 20) + format("%3ld", direct_only) +
            signal_summary(direct_signal));
        add("     " + text_base::pad_right("Repeater only" + note + ":", 20) +
            format("%3ld", repeater_only) + signal_summary(repeater_signal));
        add("     " + text_base::pad_right("Both paths:", 20) + format("%3ld", both));
        if (both != 0) {
            add("        via direct:  " + summary_or_none(both_direct));
            add("        via repeater: " + summary_or_none(both_repeater));
        }
        add("");
    }

    static std::string summary_or_none(const Signal& signal) {
        // Trimming removes the leading blanks that signal_summary puts in front of each part.
        const std::string summary(text_base::trim(signal_summary(signal)));
        return summary.empty() ? "(no signal)" : summary;
    }

    void other_traffic() {
        // first is the device's position among the other-traffic packets. It breaks ties in packet
        // count in favour of the device heard first.
        struct Device {
            long packets = 0;
            std::size_t first = 0;
            Stats snr;
        };
        std::map<std::string_view, Device> devices;
        long other = 0;
        for (const Reception& rx : _receptions) {
            if (rx.sync) continue;
            std::string_view name = device_of(rx.logged->message);
            // Messages without a usable name are all counted under one shared label.
            if (name.empty()) name = "(unnamed device)";
            auto [it, fresh] = devices.try_emplace(name);
            if (fresh) it->second.first = static_cast<std::size_t>(other);
            ++it->second.packets;
            it->second.snr.add(rx.logged->snr);
            ++other;
        }
        add(format("OTHER TRAFFIC ON THIS CHANNEL: %ld packet(s)", other));
        if (other == 0) {
            add("  (none - everything heard was Halvick's.)");
            return;
        }
        add("  Not Halvick messages. They can't affect your data, but they");
        add("  share the airtime with your check-ins.");
        std::vector<const std::pair<const std::string_view, Device>*> order;
        for (const auto& entry : devices) order.push_back(&entry);
        // Devices are sorted through pointers into the map, by packet count from most to fewest,
        // with the device heard first winning a tie.
        std::sort(order.begin(), order.end(), [](auto* a, auto* b) {
            if (a->second.packets != b->second.packets)
                return a->second.packets > b->second.packets;
            return a->second.first < b->second.first;
        });
        for (const auto* entry : order) {
            std::string line = "    " + text_base::pad_right(entry->first, 24) +
                               format(" %ld packet(s)", entry->second.packets);
            const Stats& snr = entry->second.snr;
            if (snr.any())
                line += format("   SNR %.1f/%.1f/%.1f", snr.min(), snr.mean(), snr.max());
            add(line);
        }
    }

    void events() {
        add("");
        add(format("ADVERTS / PATH EVENTS: %zu", _log.events.size()));
        if (_log.events.empty()) {
            add("  (none - press Advertise on each repeater during a capture to");
            add("   see whether adverts + SNR surface here.)");
        }
        for (std::size_t i = 0; i < _log.events.size() && i < kMaxEvents; ++i) {
            const LoggedEvent& event = _log.events[i];
            add("  " + std::string(event.timestamp) + "  " +
                std::string(text_base::utf8_head(event.body, 100)));
        }
        if (_log.events.size() > kMaxEvents) {
            add(format("  ... (%zu more)", _log.events.size() - kMaxEvents));
        }
        add("");
    }

    void echo_check() {
        add("COVERAGE (TX echo check):");
        std::vector<const Send*> unechoed = unechoed_sends();
        // A send counts as echoed when it was paired with a reception, so echoed is the number of
        // sends minus the unechoed ones.
        add(format("  Sends: %zu   Echoed back (relayed): %zu   No echo: %zu", _sends.size(),
                   _sends.size() - unechoed.size(), unechoed.size()));
        if (!unechoed.empty()) {
            add("  Sends with no echo (possible out-of-range moments):");
            for (std::size_t i = 0; i < unechoed.size() && i < kMaxUnechoed; ++i) {
                add("    " + std::string(unechoed[i]->logged->timestamp) + "  " +
                    std::string(text_base::utf8_head(unechoed[i]->logged->message, 60)));
            }
            if (unechoed.size() > kMaxUnechoed) {
                add(format("    ... (%zu more)", unechoed.size() - kMaxUnechoed));
            }
        }
        add("  (A send that never comes back = no repeater/peer heard it there.");
        add("   On a site walk, unechoed bursts mark weak-coverage spots.)");
    }

    // A send logged longer than 80 characters keeps only its head and "..."; so does a
    // summary reception longer than 48. Such a cut text matches any text it begins.
    static std::optional<std::string_view> cut_head(std::string_view text, std::size_t chars) {
        // A text counts as cut only if it ends in "..." and is at least chars + 3 code points
        // long. With 80, an 83-code-point send ending in "..." gives its 80-character head, while
        // an 82-code-point one stays whole. With 0, only the "..." matters.
        if (!text.ends_with("...") || text_base::utf8_length(text) < chars + 3) return std::nullopt;
        return text.substr(0, text.size() - 3);
    }

    static bool cut_match(std::string_view send, bool send_cut, std::string_view wire,
                          bool wire_cut) {
        // When both texts are cut, the shorter head must begin the longer one.
        if (send_cut && wire_cut) {
            return send.size() <= wire.size() ? wire.starts_with(send) : send.starts_with(wire);
        }
        // When only the send is cut, the wire must be longer than the head, because a text no
        // longer than the head would not have been cut. The last return covers a cut wire against
        // a whole send.
        if (send_cut) return wire.starts_with(send) && wire.size() > send.size();
        return send.starts_with(wire);
    }

    // Pairs each send, in time order, with the first unpaired reception of its text inside the
    // echo window. Exact texts are looked up through an index, so the cost stays linear.
    std::vector<const Send*> unechoed_sends() {
        // With a known station, only its own receptions can echo a send. Without one, any
        // reception with a message can.
        std::vector<const Reception*> pool;
        for (const Reception& rx : _receptions) {
            if (station_known() ? is_own(rx) : !rx.logged->message.empty()) pool.push_back(&rx);
        }
        // Stable sorting keeps log order among equal times, and times stays sorted for the
        // lower_bound calls below.
        std::stable_sort(pool.begin(), pool.end(),
                         [](auto* a, auto* b) { return a->time < b->time; });
        std::vector<const Send*> sends;
        for (const Send& send : _sends) sends.push_back(&send);
        std::stable_sort(sends.begin(), sends.end(),
                         [](auto* a, auto* b) { return a->time < b->time; });

        std::vector<bool> paired(pool.size(), false);
        std::vector<std::optional<std::string_view>> wire_cut(pool.size());
        std::vector<std::size_t> cut_receptions;
        std::vector<long> times;
        times.reserve(pool.size());
        for (std::size_t i = 0; i < pool.size(); ++i) {
            times.push_back(pool[i]->time);
            // Only summary receptions flagged as cut are compared by their head. The length was
            // already checked when the flag was set, hence the limit of 0.
            if (pool[i]->logged->message_cut) wire_cut[i] = cut_head(pool[i]->wire, 0);
            if (wire_cut[i]) cut_receptions.push_back(i);
        }
        // The receptions of each whole wire text form a chain in pool order: `exact` holds the
        // first one still in play, `next_exact` leads to the next one of the same text.
        constexpr std::size_t kChainEnd = std::numeric_limits<std::size_t>::max();
        std::unordered_map<std::string_view, std::size_t> exact;
        std::vector<std::size_t> next_exact(pool.size(), kChainEnd);
        // Walking backwards builds each chain in rising pool order and leaves the map holding the
        // smallest index. Copies at 3 and 7 give next_exact[3] = 7 and exact = 3.
        for (std::size_t i = pool.size(); i-- > 0;) {
            if (wire_cut[i]) continue;
            const auto [it, fresh] = exact.try_emplace(pool[i]->wire, i);
            if (!fresh) {
                next_exact[i] = it->second;
                it->second = i;
            }
        }

        std::vector<const Send*> unechoed;
        for (const Send* send : sends) {
            // The window opens one second before the send, so a reception stamped a second early
            // still counts.
            const long from = send->time - 1;
            const long to = send->time + ECHO_WINDOW;
            const std::string_view text = send->logged->message;
            const auto send_head = cut_head(text, kSendChars);
            std::optional<std::size_t> echo;
            // Of the candidates from the exact chain and the cut scan, the smaller pool index,
            // which is the earlier reception, wins.
            auto consider = [&](std::size_t i) {
                if (!echo || i < *echo) echo = i;
            };
            if (!send_head) {
                auto found = exact.find(text);
                if (found != exact.end()) {
                    std::size_t& head = found->second;
                    // Advancing the chain head is permanent. This holds because sends come in time
                    // order, so from never decreases, and a paired reception stays paired.
                    while (head != kChainEnd && (paired[head] || times[head] < from)) {
                        head = next_exact[head];
                    }
                    // Pool order is time order, so the head is the earliest unpaired copy at or
                    // after from; it counts only if it is not later than to.
                    if (head != kChainEnd && times[head] <= to) consider(head);
                }
            }
            // Cut texts are rare; they are matched by scanning the window itself.
            const std::size_t first =
                std::lower_bound(times.begin(), times.end(), from) - times.begin();
            if (send_head) {
                // Indices rise through the window, so the first match is also the earliest one and
                // the scan can stop there.
                for (std::size_t i = first; i < pool.size() && times[i] <= to; ++i) {
                    const std::string_view wire = wire_cut[i] ? *wire_cut[i] : pool[i]->wire;
                    if (!paired[i] && cut_match(*send_head, true, wire, wire_cut[i].has_value())) {
                        consider(i);
                        break;
                    }
                }
            } else {
                // cut_receptions holds pool indices in rising order, so lower_bound finds the
                // first cut reception inside the window.
                auto it = std::lower_bound(cut_receptions.begin(), cut_receptions.end(), first);
                for (; it != cut_receptions.end() && times[*it] <= to; ++it) {
                    if (!paired[*it] && cut_match(text, false, *wire_cut[*it], true)) {
                        consider(*it);
                        break;
                    }
                }
            }
            if (echo) {
                // Marking the echo paired stops any later send from claiming the same reception.
                paired[*echo] = true;
            } else {
                unechoed.push_back(send);
            }
        }
        return unechoed;
    }

    const CoverageLog& _log;
    std::string_view _source;
    std::vector<Reception> _receptions;
    std::vector<Send> _sends;
    std::string _this_station;
    std::vector<std::string> _expected_tents;
    std::vector<std::string> _lines;
};

}  // namespace

std::string build_coverage_report(std::string_view log, std::string_view source,
                                  const std::optional<std::vector<std::string>>& tents,
                                  std::string_view my_station) {
    // parsed lives until text() returns, so every view that the report holds into it stays valid.
    const CoverageLog parsed = read_coverage_log(log);
    return CoverageReport(parsed, source, tents, my_station).text();
}

}  // namespace mesh_sync
