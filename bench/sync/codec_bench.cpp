// Throughput of the pure sync core: merges per second (new, duplicate and stale events) and
// check-in lines parsed and serialized per second, beside a plain copy of the same line as
// the in-process reference.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sync/heartbeat_chat.h"
#include "sync/merge.h"

namespace {

using namespace mesh_sync;

constexpr int BIBS = 500;

// Keys run from "101" to "600", one per bib, each with a Name, so every bib a sample event names
// already has a row.
BibTable roster() {
    BibTable table;
    for (int b = 0; b < BIBS; ++b) table[std::to_string(101 + b)].set("Name", "Runner");
    return table;
}

// Bib cycles through the roster by seq modulo BIBS; for example, seq 7 gives bib "108" and seq 500
// wraps back to "101".
MeshEvent sample_event(std::int64_t seq) {
    return {"Brewery",
            seq,
            1'700'000'000 + seq,
            std::to_string(101 + seq % BIBS),
            "Beer | Garden",
            "08:15",
            "",
            "needs\nwater",
            true};
}

// Each pass gets a higher seq and a later ts, so no event repeats an earlier one, while the bib
// walks the 500 rows in turn.
void BM_MergeNewEvents(benchmark::State& state) {
    BibTable table = roster();
    SeenSet seen;
    MeshEvent ev = sample_event(0);
    std::int64_t seq = 0;
    for (auto _ : state) {
        ++seq;
        ev.seq = seq;
        ev.ts = 1'700'000'000 + seq;
        ev.bib = std::to_string(101 + seq % BIBS);
        benchmark::DoNotOptimize(merge_event(table, seen, ev));
    }
    // Counting one item per iteration makes the reported rate merges per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_MergeDuplicates(benchmark::State& state) {
    BibTable table = roster();
    SeenSet seen;
    std::vector<MeshEvent> events;
    for (int i = 0; i < BIBS; ++i) events.push_back(sample_event(i));
    // All 500 events are merged once before timing, so the timed loop only replays events the
    // table and seen set already hold.
    for (const auto& ev : events) merge_event(table, seen, ev);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(merge_event(table, seen, events[i]));
        i = (i + 1) % events.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MergeStale(benchmark::State& state) {
    BibTable table = roster();
    // Rows are stamped at 2,000,000,000, while ev.ts stays at 1,700,000,000 because the loop never
    // changes it, so every event is older than its row; only seq changes.
    for (auto& [bib, row] : table) row._ts = 2'000'000'000;
    SeenSet seen;
    MeshEvent ev = sample_event(0);
    std::int64_t seq = 0;
    for (auto _ : state) {
        ev.seq = ++seq;
        benchmark::DoNotOptimize(merge_event(table, seen, ev));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ParseSerialize(benchmark::State& state) {
    // The line is built once outside the loop, so each pass times one parse and one serialize of
    // the same line.
    const std::string line = serialize(sample_event(7));
    for (auto _ : state) {
        const MeshEvent ev = parse(line);
        benchmark::DoNotOptimize(serialize(ev));
    }
    state.SetItemsProcessed(state.iterations());
}

// The reference: two copies of the same line, about what the codec must at least cost.
void BM_ReferenceCopyLine(benchmark::State& state) {
    const std::string line = serialize(sample_event(7));
    for (auto _ : state) {
        std::string in = line;
        benchmark::DoNotOptimize(in);
        std::string out = in;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HeartbeatOf500Bibs(benchmark::State& state) {
    BibTable table = roster();
    // Every row gets an in-time, so the heartbeat is built over a table where all 500 bibs hold
    // one.
    for (auto& [bib, row] : table) row.set(COL_INTIME, "08:00");
    for (auto _ : state) benchmark::DoNotOptimize(make_heartbeat("Finish", table));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_MergeNewEvents);
BENCHMARK(BM_MergeDuplicates);
BENCHMARK(BM_MergeStale);
BENCHMARK(BM_ParseSerialize);
BENCHMARK(BM_ReferenceCopyLine);
BENCHMARK(BM_HeartbeatOf500Bibs);
BENCHMARK_MAIN();
