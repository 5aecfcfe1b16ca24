#include "station_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "files/console_input.h"
#include "files/durable_file.h"
#include "heard_change.h"
#include "station/audit_log.h"
#include "station/bib_match.h"
#include "station/peer_clocks.h"
#include "station/station_desk.h"
#include "station_command.h"
#include "station_state.h"
#include "sync/heartbeat_chat.h"
#include "sync/merge.h"
#include "sync/mesh_event.h"
#include "sync/mesh_node.h"
#include "sync/record_line.h"
#include "text/time_stamp.h"
#include "text/utf8.h"
#include "trouble_report.h"

namespace mesh_sync::tool {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = StationCommand::Kind;

constexpr auto HEARTBEAT_EVERY = std::chrono::seconds(30);
// After a resend, differing heartbeats wait this long before the next one: a peer that keeps
// differing (it lacks bibs we never had) must not make every station resend for ever.
// Only a peer whose differing heartbeat comes twice unchanged starts one: during a race the
// stations' sets differ all the time for a moment, and resends then would flood a radio mesh.
constexpr auto RESEND_QUIET = std::chrono::seconds(30);
constexpr double RESEND_PACE = 0.05;  // seconds between resent lines
// Chats shown, remembered across restarts: the relay hands a restarted station every chat of
// the event again, and a race day has some dozens.
constexpr std::size_t RECENT_CHATS = 256;
constexpr std::string_view NOT_ON_ROSTER = "not on the roster";
// The table as CSV beside the state file, so that a station that dies leaves a readable table.
constexpr auto CSV_EVERY = std::chrono::minutes(5);

// "Aid1.state" keeps its audit in "Aid1.state.audit".
std::optional<std::filesystem::path> audit_path(const StationSetup& setup) {
    if (!setup.state_path) return std::nullopt;
    auto path = *setup.state_path;
    path += ".audit";
    return path;
}

std::string clock_time() { return text_base::local_stamp().substr(11); }

void print_error(const std::string& text) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << "error: " << text << std::endl;
}

class Station {
public:
    Station(const StationSetup& setup, Roster roster, Transport& transport)
        : _setup(setup),
          _roster(std::move(roster)),
          _node(
              setup.station, _roster.rows, transport,
              [this](const std::string& bib, const std::string& origin) { _updated(bib, origin); },
              true,
              [this](const std::string& station, std::int64_t count, const std::string& checksum) {
                  _heartbeat(station, count, checksum);
              }),
          _audit(audit_path(setup)),
          _desk(setup.tent, _roster.columns, _roster.rows, _node, _audit) {
        transport.on_receive = [this](const std::string& line) { _receive(line); };
        // From the transport's stop, on the thread that stops it.
        transport.on_not_sent = [this](const std::string& line) {
            const auto chat = parse_chat(line);
            if (!chat || chat->sender != _setup.station) return;
            std::lock_guard lock(_mutex);
            _unsent_chats.push_back(line);
        };
        _node.send_v1 = setup.send_v1;
    }

    ~Station() {
        _node.transport.on_not_sent = nullptr;  // the transport outlives the station
        _resend_stop = true;
        if (_resender.joinable()) _resender.join();
    }

    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    void load() {
        if (!_setup.state_path) return;
        const StationState state = load_state(*_setup.state_path, _roster.rows);
        _node.seq = std::max(_node.seq, state.seq);
        _recent_chats.assign(state.seen_chats.begin(), state.seen_chats.end());
        _unsent_chats = state.unsent_chats;
        // Written at once: a folder that cannot hold the file stops the start, instead of
        // failing every check-in once the race is on.
        save_state(*_setup.state_path, _roster.rows, _state());
        _desk.take_snapshot();
        if (state.converted) {
            print_line("state file " + _setup.state_path->string() + " converted to records");
        }
    }

    // False on "quit".
    bool run_command(std::string_view line) {
        const StationCommand command = parse_station_command(line);
        std::lock_guard lock(_mutex);
        try {
            return _run(command);
        } catch (const std::exception& error) {
            print_error(error.what());
            return true;
        }
    }

    // Chats that did not leave before the last stop go now, under their first id, so that a
    // station that had them drops the copy.
    void send_kept_chats() {
        std::lock_guard lock(_mutex);
        std::vector<std::string> kept;
        for (const auto& line : _unsent_chats) {
            try {
                _node.transport.send(line);
                print_line("chat from before the stop sent again: " + parse_chat(line)->text);
            } catch (const std::exception& error) {
                print_error(std::string("chat not sent: ") + error.what());
                kept.push_back(line);
            }
        }
        _unsent_chats = std::move(kept);
        _save();
    }

    // After the transport's stop: the chats it could not send are kept for the next start.
    void keep_unsent_chats() {
        std::lock_guard lock(_mutex);
        if (!_setup.state_path) return;
        for (const auto& line : _unsent_chats) {
            print_line("chat kept for the next start: " + parse_chat(line)->text);
        }
        _save();
    }

    // At the start every peer hears of us at once; on the timer a heartbeat stands down when an
    // equal digest already told the peers as much.
    void send_heartbeat(bool periodic) {
        std::lock_guard lock(_mutex);
        periodic ? _node.send_periodic_heartbeat() : _node.send_heartbeat();
    }

    // False when the page or the board cannot listen where asked.
    bool start_pages() {
        if (!_setup.pages.web && !_setup.pages.board) return true;
        auto pages = std::make_unique<checkin::StationPages>(_desk, _audit, _mutex, _setup.station,
                                                             [this] { return _link_report(); });
        if (!pages->start(_setup.pages)) return false;
        std::lock_guard lock(_mutex);  // the transport's thread may be telling of a change
        _pages = std::move(pages);
        return true;
    }

    // Before the transport stops, so that no entry is confirmed that could no longer leave.
    // Outside the lock: the page's requests still running wait for it.
    void stop_pages() {
        std::unique_ptr<checkin::StationPages> pages;
        {
            std::lock_guard lock(_mutex);
            pages = std::move(_pages);
        }
    }

    // The transport's trouble as last asked ("" when none), for the page.
    void note_trouble(const std::string& trouble) {
        std::lock_guard lock(_mutex);
        if (trouble == _trouble && !_trouble_since.empty()) return;
        _trouble = trouble;
        _trouble_since = clock_time();
        if (_pages) _pages->link_changed();
    }

    // The whole table as CSV beside the state file ("Aid1.state.csv", as the audit is
    // "Aid1.state.audit": never the roster, which is often named after the station): a
    // temporary file renamed over the last.
    void write_csv() {
        if (!_setup.state_path) return;
        auto path = *_setup.state_path;
        path += ".csv";
        std::lock_guard lock(_mutex);
        try {
            file_base::replace_file_durably(path, _desk.csv());
        } catch (const std::exception& error) {
            print_error(std::string("CSV not written: ") + error.what());
        }
    }

    // The node's digest repair, and the state saved once for everything heard since the last
    // tick: a save per heard line would hold the lock through an fsync each, and what came from
    // the mesh is still on the peers should the station die before it is written.
    void tick() {
        std::lock_guard lock(_mutex);
        try {
            if (_node.tick() > 0) _unsaved = true;
        } catch (const std::exception& error) {
            print_error(error.what());
        }
        if (_unsaved) _save();
        _judge_clocks();
        _note_unconfirmed();
    }

private:
    bool _run(const StationCommand& command) {
        switch (command.kind) {
            case Kind::none:
                break;
            case Kind::error:
                print_error(command.text);
                break;
            case Kind::in:
            case Kind::out:
            case Kind::comment:
            case Kind::show:
            case Kind::history:
                for (const auto& bib : command.bibs) _run_on_bib(command, bib);
                break;
            case Kind::dump: {
                std::string text;
                for (const auto& [bib, each] : _roster.rows) text += _row_line(bib, each) + "\n";
                print_line(text + "end");
                break;
            }
            case Kind::resend:
                _start_resend(Resend::everything);
                break;
            case Kind::heartbeat:
                if (_node.send_heartbeat()) {
                    const auto bibs = checked_in_bibs(_roster.rows);
                    print_line("heartbeat sent: " + std::to_string(bibs.size()) +
                               " bibs, checksum " + bibset_checksum(bibs));
                } else {
                    print_error("this transport carries no heartbeats");
                }
                break;
            case Kind::chat: {
                const std::string id = chat_msgid(_setup.station, _node.clock.now_ms());
                _sent_chats.insert(id);
                if (!_node.send_chat("ALL", command.text, id))
                    print_error("the chat line was not sent");
                break;
            }
            case Kind::help:
                print_line(station_commands_text());
                break;
            case Kind::quit:
                return false;
        }
        return true;
    }

    // The roster's row for what was typed, leading zeros aside; an edit of a bib the roster
    // lacks records a late entrant, marked, rather than losing it.
    BibRow* _row_for_typed(const StationCommand& command, std::string& bib) {
        const auto matches = checkin::matching_bibs(_roster.rows, bib);
        if (matches.size() > 1) {
            std::string list;
            for (const auto& each : matches) list += (list.empty() ? "" : " or ") + each;
            print_error("bib " + bib + " could be " + list + ": type it as the roster has it");
            return nullptr;
        }
        if (matches.size() == 1) {
            bib = matches.front();
            return _roster.rows.find(bib);
        }
        if (command.kind == Kind::show || command.kind == Kind::history) {
            print_error("bib " + bib + " is not known here");
            return nullptr;
        }
        return &row_for(_roster.rows, bib);
    }

    void _run_on_bib(const StationCommand& command, std::string bib) {
        if (_setup.tent.empty() && (command.kind == Kind::in || command.kind == Kind::out)) {
            print_error("this station only observes: it checks nobody in");
            return;
        }
        BibRow* row = _row_for_typed(command, bib);
        if (row == nullptr) return;
        const auto report = [&] {
            print_line("-> " + _row_line(bib, *row) + _roster_columns(*row));
        };
        switch (command.kind) {
            case Kind::in:
                _node.record_time(bib, RecordKind::in_time, _setup.tent, clock_time());
                report();
                break;
            case Kind::out:
                _node.record_time(bib, RecordKind::out_time, _setup.tent, clock_time());
                report();
                break;
            case Kind::comment: {
                _node.set_comment(bib, command.text);
                report();
                const std::string_view kept = row->get(COL_COMMENT);
                if (kept != command.text) {
                    print_line("note: the comment was shortened to " +
                               std::to_string(text_base::utf8_length(kept)) +
                               " characters to fit the line: " + std::string(kept));
                }
                break;
            }
            case Kind::show:
                print_line(_row_line(bib, *row));
                break;
            case Kind::history:
                print_line(_history(bib, *row) + "end");
                break;
            default:
                break;
        }
    }

    static std::string _row_line(const std::string& bib, const BibRow& row) {
        std::string line = bib;
        for (const auto column : MESH_FIELDS) {
            line += '\t';
            line += row.get(column);
        }
        return line + _roster_mark(row);
    }

    static std::string _roster_mark(const BibRow& row) {
        return row.on_roster ? std::string() : "\t(" + std::string(NOT_ON_ROSTER) + ")";
    }

    // One line per tent, oldest first, with the station that recorded it (the in's, then the
    // out's when another station recorded that); then the drop status.
    static std::string _history(const std::string& bib, const BibRow& row) {
        std::string text;
        for (const auto& visit : tent_history(row.records)) {
            const std::string in_by = is_blank(visit.in) ? "" : visit.in_version.station;
            const std::string out_by = is_blank(visit.out) ? "" : visit.out_version.station;
            std::string by = in_by.empty() ? out_by : in_by;
            if (!in_by.empty() && !out_by.empty() && out_by != in_by) by += ", " + out_by;
            text +=
                bib + "\t" + visit.tent + "\t" + visit.in + "\t" + visit.out + "\tby " + by + "\n";
        }
        const auto drop = row.records.find({RecordKind::drop, {}});
        if (drop != row.records.end() && !drop->second.first.empty()) {
            text += bib + "\t" + drop->second.first + "\t" + drop->second.second + "\tby " +
                    drop->second.version.station + "\n";
        }
        return text;
    }

    // The roster's own columns (name, club, ...), so the operator sees who was checked in.
    std::string _roster_columns(const BibRow& row) const {
        std::string text;
        for (const auto& column : _roster.columns) {
            const auto value = row.get(column);
            const bool synced =
                std::find(MESH_FIELDS.begin(), MESH_FIELDS.end(), column) != MESH_FIELDS.end();
            if (value.empty() || synced) continue;
            text += (text.empty() ? "\t(" : ", ") + column + ": " + std::string(value);
        }
        return text.empty() ? text : text + ")";
    }

    // On the transport's thread.
    void _receive(const std::string& line) {
        std::lock_guard lock(_mutex);
        if (const auto chat = parse_chat(line)) {
            if (chat->sender == _setup.station) {
                const auto written = chat_written_ms(chat->msgid);
                if (!_sent_chats.contains(chat->msgid) && written && *written > _start_ms)
                    _another_with_our_id();
            } else if (_first_time(chat->msgid)) {
                print_line("chat from " + chat->sender + _written_at(chat->msgid) + ": " +
                           chat->text);
                _unsaved = true;
            }
            return;
        }
        _heard = parse_record(line);
        if (_heard) _clocks.heard(*_heard, _node.clock.now_ms());
        // Our own lines come back from a radio mesh's repeaters; a line under our id that we
        // never sent, numbered after our start, is another station's.
        if (_heard && _heard->sender == _setup.station && _heard->seq > _start_ms &&
            !_node.seen.contains(_heard->sender, _heard->seq)) {
            _another_with_our_id();
        }
        _node._on_text(line);
        _heard.reset();
    }

    // Under _mutex. A radio mesh hands a chat line over once per path it took; the copies
    // come within seconds, so the latest few ids are enough to drop them.
    bool _first_time(const std::string& chat_id) {
        if (std::find(_recent_chats.begin(), _recent_chats.end(), chat_id) != _recent_chats.end())
            return false;
        _recent_chats.push_back(chat_id);
        if (_recent_chats.size() > RECENT_CHATS) _recent_chats.pop_front();
        return true;
    }

    // Under _mutex: from _on_text or local_change.
    void _updated(const std::string& bib, const std::string& origin) {
        try {
            _desk.changed(bib, origin);
        } catch (const std::exception& error) {
            print_error(std::string("audit not saved: ") + error.what());
        }
        if (_pages) _pages->changed(bib, origin);
        if (origin == "mesh") {
            const BibRow* row = _roster.rows.find(bib);
            const std::string what = _heard && _heard->bib == bib
                                         ? describe_heard(*_heard)
                                         : bib + " from " + (row ? row->_ts_station : "?");
            print_line("<- " + what +
                       (row && !row->on_roster ? " (" + std::string(NOT_ON_ROSTER) + ")" : ""));
            _unsaved = true;
        } else {
            _save();  // the operator's own entry is on disk before it is confirmed
        }
    }

    // Under _mutex. The pages show the warning as it stands; standard input hears when clock
    // trouble starts and ends, not each change of its minutes.
    void _judge_clocks() {
        const std::string warning = checkin::clock_warning(_clocks.skews(_node.clock.now_ms()));
        if (warning.empty() != _clock_warning.empty()) {
            print_line(warning.empty() ? "clock trouble over: the clocks agree within 2 min"
                                       : "warning: " + warning);
        }
        if (warning != _clock_warning && _pages) _pages->link_changed();
        _clock_warning = warning;
    }

    // Under _mutex. The runners whose check-ins the radio has not confirmed, for the page.
    void _note_unconfirmed() {
        if (!_setup.unconfirmed) return;
        std::set<std::string> bibs;
        for (const auto& line : _setup.unconfirmed()) {
            if (const auto record = parse_record(line)) bibs.insert(record->bib);
        }
        if (bibs == _unconfirmed) return;
        _unconfirmed = std::move(bibs);
        if (_pages) _pages->link_changed();
    }

    // Under _mutex. Said once: two stations under one id drop each other's lines as their own.
    void _another_with_our_id() {
        if (_warned_of_twin) return;
        _warned_of_twin = true;
        print_line("warning: another station is using the ID " + _setup.station +
                   "; its check-ins and this one's are lost to each other: give each station "
                   "its own --station ID");
    }

    StationState _state() const {
        return {_node.seq, false, {_recent_chats.begin(), _recent_chats.end()}, _unsent_chats};
    }

    // " at HH:MM:SS" (with the date when not today) from the sender's clock in the chat's id,
    // "" for an id that holds none.
    static std::string _written_at(const std::string& chat_id) {
        const auto unix_ms = chat_written_ms(chat_id);
        if (!unix_ms || *unix_ms <= 0) return {};
        const std::string stamp = text_base::local_stamp(static_cast<std::time_t>(*unix_ms / 1000));
        const bool today = stamp.substr(0, 10) == text_base::local_stamp().substr(0, 10);
        return " at " + (today ? stamp.substr(11) : stamp);
    }

    void _save() {
        _unsaved = false;
        if (!_setup.state_path) return;
        try {
            save_state(*_setup.state_path, _roster.rows, _state());
        } catch (const std::exception& error) {
            print_error(std::string("state not saved: ") + error.what());
        }
    }

    // Under _mutex.
    nlohmann::json _link_report() const {
        nlohmann::json heard = nlohmann::json::array();
        for (const auto& [station, at] : _last_heard)
            heard.push_back({{"station", station}, {"at", at}});
        return {
            {"trouble", _trouble}, {"since", _trouble_since}, {"waiting", _node.repair_backlog()},
            {"heard", heard},      {"clock", _clock_warning}, {"unconfirmed", _unconfirmed}};
    }

    // Under _mutex, from _on_text.
    void _heartbeat(const std::string& station, std::int64_t count, const std::string& checksum) {
        _last_heard[station] = clock_time();
        const auto ours = checked_in_bibs(_roster.rows);
        if (count == static_cast<std::int64_t>(ours.size()) && checksum == bibset_checksum(ours)) {
            _differing_heartbeats.erase(station);
            return;
        }
        print_line("heartbeat from " + station + " differs: " + std::to_string(count) +
                   " bibs there, " + std::to_string(ours.size()) + " here");
        const std::string heard = std::to_string(count) + " " + checksum;
        const bool stuck = _differing_heartbeats[station] == heard;
        _differing_heartbeats[station] = heard;
        // Each station sends its own check-ins: the peer learns every station's work once,
        // not once from every station, and digest repair fills in for a station that is gone.
        if (stuck && Clock::now() >= _quiet_until) _start_resend(Resend::own_edits);
    }

    // Under _mutex. At most one resend runs; it takes the lock one line at a time, so
    // check-ins and the mesh go on while it paces itself.
    enum class Resend { everything, own_edits };
    void _start_resend(Resend what) {
        if (_resending) return;
        if (_resender.joinable()) _resender.join();
        const std::string author = what == Resend::own_edits ? _setup.station : std::string();
        std::vector<std::string> bibs;
        for (const auto& [bib, row] : _roster.rows) {
            const bool any = std::any_of(row.records.begin(), row.records.end(), [&](auto& each) {
                return author.empty() || each.second.version.station == author;
            });
            if (any) bibs.push_back(bib);
        }
        print_line("resending the records of " + std::to_string(bibs.size()) + " runners");
        _resending = true;
        _resender = std::thread([this, author, bibs = std::move(bibs)] {
            std::size_t sent = 0;
            for (const auto& bib : bibs) {
                if (_resend_stop) break;
                try {
                    std::lock_guard lock(_mutex);
                    _node.resend(bib, author);
                    ++sent;
                    _unsaved = true;  // the resend used up event numbers
                } catch (const std::exception& error) {
                    print_error(std::string("resend stopped: ") + error.what());
                    break;
                }
                std::this_thread::sleep_for(std::chrono::duration<double>(RESEND_PACE));
            }
            std::lock_guard lock(_mutex);
            print_line("resend done: " + std::to_string(sent) + " of " +
                       std::to_string(bibs.size()) + " runners sent");
            _quiet_until = Clock::now() + RESEND_QUIET;
            _resending = false;
        });
    }

    const StationSetup& _setup;
    Roster _roster;
    std::mutex _mutex;  // the node, the table and the resend state
    MeshNode _node;
    bool _resending = false;
    bool _unsaved = false;                   // heard or resent since the last save
    std::deque<std::string> _recent_chats;   // ids, oldest first
    std::vector<std::string> _unsent_chats;  // chat lines kept over a stop
    std::optional<RecordLine> _heard;        // the record line being merged, for its report
    // Lines of this id numbered or written after this start are this run's own, or a twin's.
    const std::int64_t _start_ms = _node.clock.now_ms();
    std::set<std::string> _sent_chats;  // ids of this run's chats
    bool _warned_of_twin = false;
    Clock::time_point _quiet_until{};
    // Per peer, the count and checksum of its last heartbeat that differed from ours.
    std::map<std::string, std::string> _differing_heartbeats;
    std::atomic<bool> _resend_stop{false};
    std::thread _resender;
    checkin::AuditLog _audit;
    checkin::StationDesk _desk;
    std::string _trouble;
    std::string _trouble_since;
    std::map<std::string, std::string> _last_heard;  // station -> when its last heartbeat came
    checkin::PeerClocks _clocks{_setup.station};
    std::string _clock_warning;                     // "" while the clocks agree
    std::set<std::string> _unconfirmed;             // bibs with lines the radio has not confirmed
    std::unique_ptr<checkin::StationPages> _pages;  // last: its server stops first
};

// Reads standard input a line at a time without blocking Ctrl-C or the heartbeat timer.
class InputLines {
public:
    // Waits up to `timeout` for input; false at end of input.
    template <class OnLine>
    bool read(std::chrono::milliseconds timeout, OnLine on_line) {
        const auto got = file_base::read_console_input(timeout);
        if (!got) {
            if (!_pending.empty()) on_line(_pending);
            return false;
        }
        _pending += *got;
        for (std::size_t end; (end = _pending.find('\n')) != std::string::npos;) {
            const std::string line = _pending.substr(0, end);
            _pending.erase(0, end + 1);
            if (!on_line(line)) return false;
        }
        return true;
    }

private:
    std::string _pending;
};

}  // namespace

int run_station(const StationSetup& setup, Roster roster, Transport& transport,
                InterruptWait& interrupt) {
#if defined(SIGTTIN)
    // Started in the background of a terminal, reading it would stop the station; ignored,
    // the read fails as at the end of input.
    std::signal(SIGTTIN, SIG_IGN);
#endif
    Station station(setup, std::move(roster), transport);
    try {
        station.load();
    } catch (const std::exception& error) {
        std::cerr << "mesh-sync: cannot use the state file: " << error.what() << "\n";
        return 1;
    }
    try {
        transport.start();
    } catch (const std::exception& error) {
        std::cerr << "mesh-sync: the transport did not start: " << error.what() << "\n";
        return 1;
    }
    if (!station.start_pages()) {
        transport.stop();
        return 1;
    }
    print_line(
        "station " + setup.station +
        (setup.tent.empty() ? " ready, observing the whole race" : " ready at " + setup.tent));
    station.send_kept_chats();
    station.send_heartbeat(false);
    InputLines input;
    auto next_heartbeat = Clock::now() + HEARTBEAT_EVERY;
    auto next_csv = Clock::now() + CSV_EVERY;
    TroubleReport trouble("transport working again");
    // A station with a page runs on when its standard input ends (started by a service
    // manager, or in the background): the page is where its entries come from.
    const bool has_pages = setup.pages.web || setup.pages.board;
    bool console_open = true;
    bool quit = false;
    while (!quit && !interrupt.interrupted_within(std::chrono::milliseconds(1))) {
        if (console_open) {
            console_open = input.read(std::chrono::milliseconds(200), [&](const std::string& line) {
                quit = !station.run_command(line);
                return !quit;
            });
            if (!console_open && !quit) {
                if (!has_pages) break;
                print_line("standard input closed: the station runs on with its page until Ctrl-C");
            }
        } else if (interrupt.interrupted_within(std::chrono::milliseconds(200))) {
            break;
        }
        if (Clock::now() >= next_heartbeat) {
            station.send_heartbeat(true);
            next_heartbeat = Clock::now() + HEARTBEAT_EVERY;
        }
        station.tick();
        if (Clock::now() >= next_csv) {
            station.write_csv();
            next_csv = Clock::now() + CSV_EVERY;
        }
        if (setup.trouble) {
            const std::string now = setup.trouble();
            station.note_trouble(now);
            if (const std::string line = trouble.update(now); !line.empty()) print_line(line);
        }
    }
    station.stop_pages();
    station.write_csv();
    transport.stop();
    station.keep_unsent_chats();
    return 0;
}

}  // namespace mesh_sync::tool
