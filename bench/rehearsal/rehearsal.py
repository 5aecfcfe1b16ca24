#!/usr/bin/env python3
"""A race day rehearsed with the real programs: a relay, fake radios on one lossy mesh, gateways
and 13 stations on four transports, fed a scripted race on standard input while faults hit them.
At the end every station's dump and every runner's history must equal what the script typed.

  rehearsal.py --build BUILD_DIR            the short mode (4 runners at 1200x pace, 85 s)
  rehearsal.py --build BUILD_DIR --long     80 runners, 10 race hours at 20x pace (30 minutes)

Everything talks on 127.0.0.0/8 only. Exit 0 when every station agrees with the truth."""

import argparse
import os
import random
import shutil
import signal
import sys
import tempfile
import threading
import time

from race_plan import plan_race, COURSE
from race_processes import Process, Station, RESTART_WAIT

AGENCY, EVENT = "Rehearsal Runners", "Night Run"


class Rehearsal:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.work = tempfile.mkdtemp(prefix="rehearsal-", dir=args.work)
        self.rng = random.Random(args.seed)
        self.mesh_file = os.path.join(self.work, "radio.mesh")
        self.bus_file = os.path.join(self.work, "stations.bus")
        self.udp_port = free_udp_port()
        self.processes = []
        self.stations = {}
        self.radios = {}
        self.truth = None
        self.lost_commands = []
        self.started = time.monotonic()

    def tool(self, name):
        return os.path.join(self.build, "tools", name, name)

    # ---- the processes

    def start_relay(self, port=0):
        relay = Process("relay", [self.tool("relay-server"), "--listen", f"127.0.0.1:{port}",
                                  "--db", os.path.join(self.work, "relay.db"), "--rate-limit", "0"],
                        self.work)
        relay.start()
        listening = relay.wait_for_line("listening on ", 10)
        self.relay_url = "http://" + listening.split()[-1]
        return relay

    def start_radio(self, name, port=0):
        radio = Process(f"radio-{name}", [self.tool("fake-radio"), "--tcp", str(port), "--name",
                                          name, "--mesh", self.mesh_file, "--route",
                                          "direct:9.5:-58:20", "--loss", str(self.args.loss)],
                        self.work)
        radio.start()
        radio.port = int(radio.wait_for_line("listening on 127.0.0.1:", 10).rsplit(":", 1)[1])
        radio.argv[radio.argv.index("--tcp") + 1] = str(radio.port)  # a restart keeps the port
        return radio

    def transport_args(self, kind, radio=None):
        if kind == "radio":
            return ["--radio", f"tcp:127.0.0.1:{radio.port}", "0"]
        if kind == "relay":
            return ["--relay", self.relay_url, "--agency", AGENCY, "--event", EVENT]
        if kind == "udp":
            return ["--udp", str(self.udp_port), "--broadcast", "127.255.255.255"]
        return ["--bus", self.bus_file]

    def start_all(self):
        self.relay = self.start_relay()
        self.processes.append(self.relay)
        roster = os.path.join(self.work, "roster.csv")
        with open(roster, "w", encoding="utf-8") as out:
            out.write("Bib,Name\n")
            for bib in self.truth.bibs:
                out.write(f"{bib},Runner {bib}\n")
        for station_id, tent, kind in COURSE:
            radio = None
            if kind == "radio":
                radio = self.start_radio(station_id)
                self.radios[station_id] = radio
                self.processes.append(radio)
            ahead_s = self.args.clock_ahead_s if station_id == self.args.clock_ahead else 0
            station = Station(station_id, tent, kind, roster, self.tool("mesh-sync"),
                              self.transport_args(kind, radio), self.work, ahead_s)
            station.start()
            self.stations[station_id] = station
            self.processes.append(station)
        gateway_radio = self.start_radio("Gateway")
        self.processes.append(gateway_radio)
        relay_side = self.transport_args("relay")
        for mesh_kind, mesh_args in (("radio", self.transport_args("radio", gateway_radio)),
                                     ("udp", self.transport_args("udp")),
                                     ("bus", self.transport_args("bus"))):
            gateway = Process(f"gateway-{mesh_kind}", [self.tool("mesh-sync"), "--gateway"] +
                              mesh_args + relay_side, self.work)
            gateway.start()
            self.processes.append(gateway)
        for station in self.stations.values():
            station.wait_for_line("station ", 20)

    # ---- the faults, each at its share of the race

    def faults(self):
        a = self.args
        return [
            (0.15, "relay stopped for %d s" % a.relay_down_s, self.relay_down),
            (0.30, "station Aid5 killed (SIGKILL) and restarted with its state file",
             lambda: self.stations["Aid5"].kill_and_restart(keep_state=True)),
            (0.45, "radio of Aid4 killed and restarted", self.radio_restart),
            (0.60, "station Aid2 restarted without its state file",
             lambda: self.stations["Aid2"].kill_and_restart(keep_state=False)),
        ]

    def inject(self, moment, text, act):
        sleep_until(moment)
        self.say(f"fault: {text}")
        act()

    def relay_down(self):
        port = int(self.relay_url.rsplit(":", 1)[1])
        self.relay.kill(signal.SIGTERM)
        time.sleep(self.args.relay_down_s)
        stopped = self.relay
        self.relay = self.start_relay(port)
        self.processes[self.processes.index(stopped)] = self.relay

    def radio_restart(self):
        radio = self.radios["Aid4"]
        radio.kill(signal.SIGKILL)
        time.sleep(RESTART_WAIT)
        radio.start()
        radio.wait_for_line("listening on 127.0.0.1:", 10)

    # ---- the race

    def run_race(self):
        plan = self.truth.commands
        race_real_s = plan[-1].race_s / self.args.pace
        faults = sorted(self.faults(), key=lambda fault: fault[0])
        faults = [(share * self.args.fault_span, text, act) for share, text, act in faults]
        t0 = time.monotonic()
        workers = {sid: threading.Thread(target=self.feed, args=(st, t0), daemon=True)
                   for sid, st in self.stations.items()}
        for command in plan:
            self.stations[command.station].queue.append(command)
        for worker in workers.values():
            worker.start()
        self.memory_samples = {"start": self.memory()}
        # Each fault on a thread of its own, so that one lasting a while (the relay down) does
        # not put off the next: in the short mode they overlap.
        injectors = [threading.Thread(target=self.inject, args=(t0 + share * race_real_s, text,
                                                                act), daemon=True)
                     for share, text, act in faults]
        for injector in injectors:
            injector.start()
        sleep_until(t0 + race_real_s / 2)
        self.memory_samples["middle"] = self.memory()
        for thread in list(workers.values()) + injectors:
            thread.join()
        self.last_edit = time.monotonic()
        return race_real_s

    def feed(self, station, t0):
        for command in station.queue:
            sleep_until(t0 + command.race_s / self.args.pace)
            echo = station.run_edit(command)
            if echo is None:
                self.lost_commands.append(command)
            else:
                ahead_s = self.args.clock_ahead_s if station.station_id == self.args.clock_ahead else 0
                self.truth.record_echo(command, echo, time.monotonic() + ahead_s)

    # ---- the checks

    def wait_until_equal(self):
        """Seconds from the last edit until every dump and every history equal the truth."""
        deadline = self.last_edit + self.args.settle_s
        if self.args.total_s:
            deadline = min(deadline, self.started + self.args.total_s)
        last_said = 0
        while True:
            differences = self.dump_differences() or self.history_differences()
            if not differences:
                return time.monotonic() - self.last_edit, []
            if time.monotonic() > deadline:
                return None, differences
            if time.monotonic() - last_said >= 30:
                self.say(f"{len(differences)} differences, e.g. {differences[0][:160]}")
                last_said = time.monotonic()
            time.sleep(2)

    def dump_differences(self):
        """Every station's row of every runner must match the truth and be the same row."""
        found = []
        first_rows = None
        for station in self.stations.values():
            rows = station.dump()
            first_rows = first_rows or rows
            for bib in self.truth.bibs:
                row = rows.get(bib, ("", "", "", ""))
                problem = self.truth.row_problem(bib, row)
                if problem is None and row != first_rows.get(bib, ("", "", "", "")):
                    problem = f"differs from {next(iter(self.stations))}'s {first_rows.get(bib)}"
                if problem:
                    found.append(f"{station.station_id} dump {bib} {row}: {problem}")
        return found

    def history_differences(self):
        expected = self.truth.expected_histories()
        found = []
        for station in self.stations.values():
            got = station.histories(self.truth.bibs)
            for bib in self.truth.bibs:
                if got[bib] != expected[bib]:
                    found.append(f"{station.station_id} history {bib}: {got[bib]}, "
                                 f"truth {expected[bib]}")
        return found

    def memory(self):
        return {p.name: p.rss_kib() for p in self.processes}

    def say(self, text):
        print(f"[{time.monotonic() - self.started:7.1f} s] {text}", flush=True)

    def report(self, race_real_s, settled_s):
        a = self.args
        checkins = len(self.truth.commands)
        race_hours = self.truth.commands[-1].race_s / 3600
        verdict = f"all equal after {settled_s:.0f} s" if settled_s is not None else "NOT equal"
        print(f"rehearsal: {checkins} check-ins, {len(COURSE)} stations, {race_real_s / 60:.1f} min "
              f"at {a.pace:g}x pace: {verdict}; lost {len(self.lost_commands)}")
        print(f"rehearsal: memory (KiB resident) at start / middle / end:")
        end = self.memory()
        for name in end:
            samples = [self.memory_samples[k].get(name) for k in ("start", "middle")] + [end[name]]
            print("  " + name.ljust(16) + " / ".join("-" if s is None else str(s) for s in samples))
        for station in self.stations.values():
            print(f"rehearsal: {station.station_id} CPU {station.cpu_seconds() / race_hours:.1f} s "
                  f"per race hour")
        with open(self.mesh_file, encoding="ascii", errors="replace") as mesh:
            packets = sum(1 for _ in mesh)
        print(f"rehearsal: {packets} packets on the radio mesh, {packets / checkins:.2f} per "
              f"check-in")

    def stop(self):
        for process in reversed(self.processes):
            process.stop()
        if not self.args.keep:
            shutil.rmtree(self.work, ignore_errors=True)


def sleep_until(moment):
    delay = moment - time.monotonic()
    if delay > 0:
        time.sleep(delay)


def free_udp_port():
    import socket
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build tree holding tools/")
    parser.add_argument("--long", action="store_true", help="the long mode")
    parser.add_argument("--runners", type=int)
    parser.add_argument("--race-hours", type=float, default=10)
    parser.add_argument("--pace", type=float, help="how many times a real race's pace")
    parser.add_argument("--loss", type=int, help="radio packet loss, percent")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--burst", type=int, help="runners leaving the start in one pack")
    parser.add_argument("--settle-s", type=float, help="longest wait for agreement")
    parser.add_argument("--work", help="folder for the rehearsal's files")
    parser.add_argument("--keep", action="store_true", help="keep the files and logs")
    args = parser.parse_args()
    # 300 runners at 20x pace are about four check-ins a second, more than the radio carries.
    long_defaults = dict(runners=80, pace=20, settle_s=900, relay_down_s=120, burst=60,
                         burst_real_s=60, clock_ahead="Aid6", fault_span=1.0, loss=10,
                         total_s=None)
    # The short mode is a test of 90 s at most. A radio's 300 ms send gap carries about three
    # lines a second, so the race is four runners; the faults come in its first fifth, while the
    # runners pass the station restarted empty, so that digest repair (rounds of 30 to 90 s) has
    # the rest of the time to mend it. The radio loses nothing: a line lost between a radio
    # station and the gateway's radio waits for a repair round across the relay, which the long
    # mode has the time for.
    short_defaults = dict(runners=4, pace=1200, settle_s=240, relay_down_s=5, burst=4,
                          burst_real_s=3, clock_ahead="Finish", fault_span=0.3, loss=0,
                          total_s=85)
    for key, value in (long_defaults if args.long else short_defaults).items():
        if getattr(args, key, None) is None:
            setattr(args, key, value)
    args.clock_ahead_s = 90
    return args


def main():
    args = parse_args()
    rehearsal = Rehearsal(args)
    rehearsal.truth = plan_race(args.runners, args.race_hours * 3600, args.burst,
                                args.burst_real_s * args.pace, rehearsal.rng)
    ok = False
    try:
        rehearsal.say(f"{args.runners} runners, {len(rehearsal.truth.commands)} check-ins, "
                      f"files in {rehearsal.work}")
        rehearsal.start_all()
        race_real_s = rehearsal.run_race()
        rehearsal.say("race over; waiting for every station to agree")
        settled_s, differences = rehearsal.wait_until_equal()
        rehearsal.report(race_real_s, settled_s)
        for command in rehearsal.lost_commands:
            print(f"rehearsal: no answer to '{command.text}' at {command.station}")
        if differences:
            per_station = {}
            for difference in differences:
                station = difference.split()[0]
                per_station[station] = per_station.get(station, 0) + 1
            print(f"rehearsal: {len(differences)} differences ({per_station}); the first: "
                  f"{differences[0]}")
        ok = not differences and not rehearsal.lost_commands
    finally:
        rehearsal.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
