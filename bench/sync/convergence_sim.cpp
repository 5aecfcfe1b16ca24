// Convergence of N stations over a lossy shared broadcast channel, in simulated time.
//
// Every station holds its own copy of one roster and runs a real MeshNode. Bibs are checked in
// at random stations during the edit phase (one in ten with a comment), half of them checked out
// later at another one, each at the tent of the station that records it.
// Every line occupies the shared channel for `airtime` seconds and is then heard by each other
// station unless lost (independently per listener, at the loss rate). Stations' heartbeat
// timers fire every 30 s (MeshNode::send_periodic_heartbeat, which a digest may stand in for);
// a station that hears a heartbeat whose bib count or checksum differs from its own, unchanged
// since that peer's previous heartbeat, and whose own count is not smaller, runs resend_all
// (paced 50 ms, at most once per cooldown). That is the "heartbeat resend" strategy; under
// "digest repair" the stations repair only through MeshNode's digests, ticking every second
// ("repair" counts the digests and the rows they make stations re-send; "dg1" the digests among
// them). The run ends when every station holds the same records (every register with its
// version) after the last edit, or at the horizon. In the restart scenario the first station's
// program stops halfway through the edit phase and starts again a minute later: it hears nothing
// meanwhile, its operator records that minute's edits once it is back, and it comes back with a new
// node and the records its state file kept. Both strategies run on the same seeds; the last lines
// give each strategy's worst seed per scenario and loss rate (--strategy runs one of them only).
// The exit status is 1 when a digest repair run never agreed.
//
//   sync_convergence_sim [--stations N] [--bibs B] [--loss R ...] [--seeds K]
//                        [--strategy resend|digest ...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sync/heartbeat_chat.h"
#include "sync/mesh_node.h"
#include "sync/wire_tags.h"

namespace {

using namespace mesh_sync;

constexpr std::int64_t EPOCH_MS = 1'700'000'000'000;
constexpr std::int64_t SECOND = 1000;
constexpr std::int64_t AIRTIME_MS = 300;  // one radio send every 0.3 s
constexpr std::int64_t LATENCY_MS = 200;  // end of airtime to the listener's handler
constexpr std::int64_t EDIT_PHASE_MS = 600 * SECOND;
constexpr std::int64_t HEARTBEAT_MS = 30 * SECOND;
constexpr std::int64_t RESEND_COOLDOWN_MS = 120 * SECOND;
constexpr std::int64_t HORIZON_MS = 6 * 3600 * SECOND;
constexpr std::int64_t CHECK_EVERY_MS = 5 * SECOND;
constexpr std::int64_t RESTART_MS = EDIT_PHASE_MS / 2;
constexpr std::int64_t DOWN_MS = 60 * SECOND;

struct Settings {
    int stations = 10;
    int bibs = 500;
    std::vector<double> losses = {0.0, 0.1, 0.3};
    unsigned seeds = 20;
    std::vector<int> strategies = {0, 1};  // indices into STRATEGY_NAMES
};

enum class Strategy { HeartbeatResend, DigestRepair };
constexpr const char* STRATEGY_NAMES[] = {"heartbeat resend", "digest repair"};

struct Outcome {
    long edits = 0;
    long edit_lines = 0;
    long heartbeat_lines = 0;
    long resend_lines = 0;
    long digest_lines = 0;  // of the resend lines
    long resend_runs = 0;
    std::int64_t last_edit_ms = 0;
    std::int64_t converged_ms = -1;  // -1: not within the horizon
    int differing_rows = 0;
};

class Simulation;

// One station's radio: a send takes the next free slot on the shared channel.
class SimRadio : public Transport {
public:
    SimRadio(Simulation& sim, int index) : _sim(sim), _index(index) {}
    void start() override {}
    void send(const std::string& text) override;

private:
    Simulation& _sim;
    int _index;
};

struct Station {
    std::string name;
    BibTable table;
    std::unique_ptr<SimRadio> radio;
    std::unique_ptr<MeshNode> node;
    std::int64_t pause_ms = 0;  // paces of the call in progress, which runs at one instant
    std::int64_t last_resend_ms = -RESEND_COOLDOWN_MS;
    std::map<std::string, std::string> peer_state;  // last "count/checksum" heard per peer
};

class Simulation {
public:
    Simulation(const Settings& settings, Strategy strategy, double loss, unsigned seed,
               bool restart)
        : _strategy(strategy), _loss(loss), _rng(seed), _bibs(settings.bibs), _restart(restart) {
        BibTable roster;
        for (int b = 0; b < settings.bibs; ++b) {
            BibRow& row = roster[std::to_string(101 + b)];
            row.set("Last", "Runner");
            row.set("First", std::to_string(b));
            for (const auto column : MESH_FIELDS) row.set(column, "");
        }
        _stations.resize(static_cast<std::size_t>(settings.stations));
        for (int i = 0; i < settings.stations; ++i) {
            Station& s = _stations[static_cast<std::size_t>(i)];
            s.name = "Aid" + std::to_string(i + 1);
            s.table = roster;
            s.radio = std::make_unique<SimRadio>(*this, i);
            _start_node(i);
        }
    }

    Outcome run() {
        _schedule_edits();
        if (_restart) _at(RESTART_MS + DOWN_MS, [this] { _restart_station(0); });
        for (std::size_t i = 0; i < _stations.size(); ++i) {
            _at(static_cast<std::int64_t>(i) * HEARTBEAT_MS /
                    static_cast<std::int64_t>(_stations.size()),
                [this, i] { _heartbeat(i); });
            if (_strategy == Strategy::DigestRepair) {
                _at(static_cast<std::int64_t>(i) * SECOND /
                        static_cast<std::int64_t>(_stations.size()),
                    [this, i] { _tick(i); });
            }
        }
        _at(CHECK_EVERY_MS, [this] { _check(); });
        while (!_queue.empty() && _outcome.converged_ms < 0 && _queue.top().at <= HORIZON_MS) {
            auto next = _queue.top();
            _queue.pop();
            _now = next.at;
            next.action();
        }
        if (_outcome.converged_ms < 0) _outcome.differing_rows = _differing_rows();
        return _outcome;
    }

    // A line handed to a radio at the sender's current (paced) time.
    void transmit(int sender, const std::string& line) {
        Station& from = _stations[static_cast<std::size_t>(sender)];
        const std::int64_t ready = _now + from.pause_ms;
        const std::int64_t start = std::max(ready, _channel_free);
        _channel_free = start + AIRTIME_MS;
        _count_line(line);
        for (std::size_t i = 0; i < _stations.size(); ++i) {
            if (static_cast<int>(i) == sender || _lose(_rng)) continue;
            _at(_channel_free + LATENCY_MS, [this, i, line] {
                if (!_down(i)) _stations[i].node->_on_text(line);
            });
        }
    }

private:
    struct Timed {
        std::int64_t at;
        std::uint64_t order;
        std::function<void()> action;
        bool operator>(const Timed& other) const {
            return at != other.at ? at > other.at : order > other.order;
        }
    };

    void _start_node(int index) {
        Station& s = _stations[static_cast<std::size_t>(index)];
        SyncClock clock;
        clock.now_ms = [this, &s] { return EPOCH_MS + _now + s.pause_ms; };
        clock.sleep = [&s](double seconds) {
            s.pause_ms += static_cast<std::int64_t>(seconds * 1000);
        };
        s.node = std::make_unique<MeshNode>(
            s.name, s.table, *s.radio, MeshNode::UpdateCallback{}, true,
            [this, index](const std::string& peer, std::int64_t count,
                          const std::string& checksum) {
                _on_heartbeat(index, peer, count, checksum);
            },
            clock);
    }

    bool _down(std::size_t index) const {
        return _restart && index == 0 && _now >= RESTART_MS && _now < RESTART_MS + DOWN_MS;
    }

    // The records stay: the state file kept them. Everything else of the program is new.
    void _restart_station(int index) {
        Station& s = _stations[static_cast<std::size_t>(index)];
        s.peer_state.clear();
        s.last_resend_ms = -RESEND_COOLDOWN_MS;
        _start_node(index);
    }

    void _at(std::int64_t at, std::function<void()> action) {
        _queue.push({at, _order++, std::move(action)});
    }

    // Runs one node call at the current instant; paces inside it push its sends later.
    template <class Call>
    void _on_station(Station& s, Call call) {
        s.pause_ms = 0;
        call();
        s.pause_ms = 0;
    }

    void _schedule_edits() {
        std::uniform_int_distribution<std::int64_t> when(0, EDIT_PHASE_MS);
        std::uniform_int_distribution<std::int64_t> stay(30 * SECOND, 300 * SECOND);
        std::uniform_int_distribution<std::size_t> station(0, _stations.size() - 1);
        for (int b = 0; b < _bibs; ++b) {
            const std::string bib = std::to_string(101 + b);
            const std::int64_t in_at = when(_rng);
            const std::size_t in_station = station(_rng);
            _edit(in_at, in_station, bib, true);
            if (_rng() % 2 == 0) _edit(in_at + stay(_rng), station(_rng), bib, false);
        }
    }

    void _edit(std::int64_t at, std::size_t index, const std::string& bib, bool check_in) {
        // A station that is down records the edit once it is back.
        if (_restart && index == 0 && at >= RESTART_MS && at < RESTART_MS + DOWN_MS) {
            at = RESTART_MS + DOWN_MS;
        }
        _outcome.last_edit_ms = std::max(_outcome.last_edit_ms, at);
        ++_outcome.edits;
        const bool with_comment = _rng() % 10 == 0;
        _at(at, [this, index, bib, check_in, with_comment] {
            Station& s = _stations[index];
            const BibRow& row = *s.table.find(bib);
            const TentVisit here = visit_at(row.records, s.name);
            char clock[32];
            std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld",
                          static_cast<long long>(8 + _now / 3'600'000),
                          static_cast<long long>(_now / 60'000 % 60),
                          static_cast<long long>(_now / 1000 % 60));
            const std::string intime = check_in ? std::string(clock) : here.in;
            const std::string outtime = check_in ? here.out : std::string(clock);
            const std::string comment =
                with_comment ? "seen by " + s.name : std::string(row.get(COL_COMMENT));
            _on_station(s, [&] { s.node->local_change(bib, s.name, intime, outtime, comment); });
        });
    }

    void _heartbeat(std::size_t index) {
        Station& s = _stations[index];
        _on_station(s, [&] { s.node->send_periodic_heartbeat(); });
        _at(_now + HEARTBEAT_MS, [this, index] { _heartbeat(index); });
    }

    void _tick(std::size_t index) {
        Station& s = _stations[index];
        _resending = true;
        _on_station(s, [&] { s.node->tick(); });
        _resending = false;
        _at(_now + SECOND, [this, index] { _tick(index); });
    }

    // Resends only when the peer's set stayed the same for a whole heartbeat period and still
    // differs from ours, and we hold at least as many bibs: a heartbeat that merely trails
    // lines still queued on the channel must not start a resend storm.
    void _on_heartbeat(int index, const std::string& peer, std::int64_t count,
                       const std::string& checksum) {
        if (_strategy != Strategy::HeartbeatResend) return;
        Station& s = _stations[static_cast<std::size_t>(index)];
        const std::string state = std::to_string(count) + "/" + checksum;
        const bool steady = std::exchange(s.peer_state[peer], state) == state;
        const auto mine = checked_in_bibs(s.table);
        const auto own_count = static_cast<std::int64_t>(mine.size());
        if (!steady || own_count < count) return;
        if (own_count == count && bibset_checksum(mine) == checksum) return;
        if (_now - s.last_resend_ms < RESEND_COOLDOWN_MS) return;
        s.last_resend_ms = _now;
        // Not from inside the receive handler: the node's owner runs it as its own task.
        _at(_now, [this, &s] {
            ++_outcome.resend_runs;
            _resending = true;
            _on_station(s, [&] { s.node->resend_all(); });
            _resending = false;
        });
    }

    void _count_line(const std::string& line) {
        if (line.starts_with(HB_PROTO)) {
            ++_outcome.heartbeat_lines;
        } else if (_resending) {
            ++_outcome.resend_lines;
            if (line.starts_with(DIGEST_PROTO)) ++_outcome.digest_lines;
        } else {
            ++_outcome.edit_lines;
        }
    }

    static bool _same_runner(const BibRow& a, const BibRow& b) {
        return a.records == b.records &&
               std::all_of(MESH_FIELDS.begin(), MESH_FIELDS.end(),
                           [&](auto column) { return a.get(column) == b.get(column); });
    }

    int _differing_rows() const {
        int differing = 0;
        for (const auto& [bib, row] : _stations.front().table) {
            differing += std::any_of(_stations.begin(), _stations.end(), [&](const Station& s) {
                return !_same_runner(row, *s.table.find(bib));
            });
        }
        return differing;
    }

    bool _all_equal() const {
        const BibTable& first = _stations.front().table;
        return std::all_of(_stations.begin() + 1, _stations.end(), [&](const Station& s) {
            return s.table.size() == first.size() &&
                   std::all_of(first.begin(), first.end(), [&](const BibTable::Entry& entry) {
                       return _same_runner(entry.second, *s.table.find(entry.first));
                   });
        });
    }

    void _check() {
        if (_now > _outcome.last_edit_ms && _all_equal()) {
            _outcome.converged_ms = _now;
            return;
        }
        _at(_now + CHECK_EVERY_MS, [this] { _check(); });
    }

    Strategy _strategy;
    double _loss;
    std::mt19937 _rng;
    int _bibs;
    bool _restart;
    std::bernoulli_distribution _lose{_loss};
    std::vector<Station> _stations;
    std::priority_queue<Timed, std::vector<Timed>, std::greater<>> _queue;
    std::uint64_t _order = 0;
    std::int64_t _now = 0;
    std::int64_t _channel_free = 0;
    bool _resending = false;
    Outcome _outcome;
};

void SimRadio::send(const std::string& text) { _sim.transmit(_index, text); }

Settings read_settings(int argc, char** argv) {
    Settings settings;
    bool losses_given = false;
    bool strategies_given = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--stations") {
            settings.stations = std::max(2, std::atoi(value));
        } else if (flag == "--bibs") {
            settings.bibs = std::max(1, std::atoi(value));
        } else if (flag == "--seeds") {
            settings.seeds = static_cast<unsigned>(std::max(1, std::atoi(value)));
        } else if (flag == "--strategy") {
            const std::string name = value;
            if (!strategies_given) settings.strategies.clear();
            strategies_given = true;
            settings.strategies.push_back(name == "resend" ? 0 : name == "digest" ? 1 : -1);
            if (settings.strategies.back() < 0) {
                std::fprintf(stderr, "unknown strategy %s (resend or digest)\n", value);
                std::exit(2);
            }
        } else if (flag == "--loss") {
            if (!losses_given) settings.losses.clear();
            losses_given = true;
            settings.losses.push_back(std::clamp(std::atof(value), 0.0, 1.0));
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = read_settings(argc, argv);
    std::printf("%d stations, %d bibs, shared channel %.1f s per line, heartbeat every %lld s\n",
                settings.stations, settings.bibs, AIRTIME_MS / 1000.0,
                static_cast<long long>(HEARTBEAT_MS / SECOND));
    std::printf(
        "restart: the first station is down from %lld s for %lld s, then restarts with the records "
        "its state file kept\n",
        static_cast<long long>(RESTART_MS / SECOND), static_cast<long long>(DOWN_MS / SECOND));
    std::printf("%-16s %-8s %-5s %4s %6s %7s %6s %6s %7s %6s %5s  %s\n", "strategy", "scenario",
                "loss", "seed", "edits", "lines", "edit", "hb", "repair", "dg1", "runs",
                "simulated time until all tables equal");
    std::vector<std::string> summary;
    bool digest_repair_agreed = true;
    for (const int index : settings.strategies) {
        const auto strategy = static_cast<Strategy>(index);
        const char* name = STRATEGY_NAMES[index];
        for (const bool restart : {false, true}) {
            for (const double loss : settings.losses) {
                std::int64_t worst_after = -1;  // -1 until a seed; INT64_MAX for never
                long worst_lines = 0;
                for (unsigned seed = 1; seed <= settings.seeds; ++seed) {
                    Simulation sim(settings, strategy, loss, seed, restart);
                    const Outcome o = sim.run();
                    const long lines = o.edit_lines + o.heartbeat_lines + o.resend_lines;
                    std::printf("%-16s %-8s %4.0f%% %4u %6ld %7ld %6ld %6ld %7ld %6ld %5ld  ", name,
                                restart ? "restart" : "steady", loss * 100, seed, o.edits, lines,
                                o.edit_lines, o.heartbeat_lines, o.resend_lines, o.digest_lines,
                                o.resend_runs);
                    const std::int64_t after = o.converged_ms >= 0
                                                   ? (o.converged_ms - o.last_edit_ms) / SECOND
                                                   : INT64_MAX;
                    if (o.converged_ms >= 0) {
                        std::printf("%.0f s (%lld s after the last edit)\n",
                                    o.converged_ms / 1000.0, static_cast<long long>(after));
                    } else {
                        std::printf("not within %.0f h: %d rows still differ\n", HORIZON_MS / 3.6e6,
                                    o.differing_rows);
                        if (strategy == Strategy::DigestRepair) digest_repair_agreed = false;
                    }
                    if (after > worst_after || (after == worst_after && lines > worst_lines)) {
                        worst_after = after;
                        worst_lines = lines;
                    }
                }
                const std::string scenario = std::string(name) + (restart ? ", restart" : "");
                char line[200];
                if (worst_after == INT64_MAX) {
                    std::snprintf(line, sizeof line,
                                  "%s, %.0f%% loss: worst seed agreed never, %ld lines",
                                  scenario.c_str(), loss * 100, worst_lines);
                } else {
                    std::snprintf(
                        line, sizeof line,
                        "%s, %.0f%% loss: worst seed agreed %lld s after the last edit, %ld lines",
                        scenario.c_str(), loss * 100, static_cast<long long>(worst_after),
                        worst_lines);
                }
                summary.emplace_back(line);
            }
        }
    }
    for (const auto& line : summary) std::printf("%s\n", line.c_str());
    return digest_repair_agreed ? 0 : 1;
}
