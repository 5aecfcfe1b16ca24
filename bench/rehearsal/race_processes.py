"""The rehearsal's programs: each started, logged, measured, killed and restarted by its own id."""

import os
import queue
import signal
import subprocess
import threading
import time

RESTART_WAIT = 2  # seconds a killed program stays down
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"


class Process:
    def __init__(self, name, argv, work, env=None):
        self.name = name
        self.argv = argv
        self.env = dict(os.environ, **(env or {}))
        self.log_path = os.path.join(work, name + ".log")
        self.popen = None
        self.lines = queue.Queue()
        self.cpu_of_earlier_runs = 0.0

    def start(self):
        log = open(self.log_path, "a", encoding="utf-8")
        log.write(f"== started {' '.join(self.argv)}\n")
        log.flush()
        self.popen = subprocess.Popen(self.argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=log, env=self.env, text=True, encoding="utf-8",
                                      errors="replace", bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(self.popen, self.lines, log),
                         daemon=True).start()

    @staticmethod
    def _read(popen, lines, log):
        for line in popen.stdout:
            log.write(line)
            lines.put(line.rstrip("\n"))
        log.flush()
        lines.put(None)

    def next_line(self, timeout):
        """The next line of output; None at its end or after `timeout` seconds."""
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def wait_for_line(self, start, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.next_line(deadline - time.monotonic())
            if line is None:
                break
            if line.startswith(start) or start in line:
                return line
        raise RuntimeError(f"{self.name} did not print '{start}' (see {self.log_path})")

    def kill(self, sig):
        if self.popen and self.popen.poll() is None:
            self.cpu_of_earlier_runs += self._cpu_now()
            self.popen.send_signal(sig)
            try:
                self.popen.wait(timeout=25)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()

    def stop(self):
        if self.popen and self.popen.poll() is None:
            try:
                self.popen.stdin.close()
            except OSError:
                pass
            self.kill(signal.SIGTERM)

    def rss_kib(self):
        try:
            with open(f"/proc/{self.popen.pid}/status", encoding="ascii") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            return None
        return None

    def _cpu_now(self):
        try:
            with open(f"/proc/{self.popen.pid}/stat", encoding="ascii") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
        except OSError:
            return 0.0

    def cpu_seconds(self):
        return self.cpu_of_earlier_runs + self._cpu_now()


class Station(Process):
    """A check-in station typed at through its standard input, one command at a time."""

    def __init__(self, station_id, tent, kind, roster, tool, transport, work, clock_ahead_s=0):
        self.station_id = station_id
        self.tent = tent
        self.kind = kind
        self.state_path = os.path.join(work, station_id + ".state")
        env = None
        if clock_ahead_s:
            # Preloaded rather than run through the faketime wrapper, which would put a process
            # of its own between us and the station.
            env = {"LD_PRELOAD": FAKETIME_LIBRARY, "FAKETIME": f"+{clock_ahead_s}s",
                   "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") +
                   ":verify_asan_link_order=0"}
        argv = [tool, "--station", station_id, "--tent", tent, "--roster", roster, "--state",
                self.state_path] + transport
        super().__init__(station_id, argv, work, env)
        self.queue = []
        self.lock = threading.Lock()

    def _type(self, text):
        self.popen.stdin.write(text + "\n")
        self.popen.stdin.flush()

    def run_edit(self, command):
        """Types an edit and returns the station's echo of the row, or None without one."""
        with self.lock:
            self._type(command.text)
            expected = f"-> {command.bib}\t"
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                line = self.next_line(deadline - time.monotonic())
                if line is None:
                    return None
                if line.startswith(expected):
                    return line[3:].split("\t")
            return None

    def dump(self):
        """{bib: (tent, in, out, comment)} as the station's dump shows it."""
        with self.lock:
            self._type("dump")
            rows = {}
            for fields in self._block_rows():
                rows[fields[0]] = tuple((fields + [""] * 5)[1:5])
            return rows

    def histories(self, bibs):
        """{bib: sorted [(tent, in, out, station)]}, one history command per bib."""
        with self.lock:
            for bib in bibs:
                self._type(f"history {bib}")
            found = {}
            for bib in bibs:
                visits = []
                for fields in self._block_rows():
                    if len(fields) == 5 and fields[4].startswith("by "):
                        visits.append((fields[1], fields[2], fields[3], fields[4][3:]))
                found[bib] = sorted(visits)
            return found

    def _block_rows(self):
        """The tab-separated lines of one answer, up to its "end"."""
        rows = []
        while True:
            line = self.next_line(30)
            if line is None:
                raise RuntimeError(f"{self.station_id} ended an answer early")
            if line == "end":
                return rows
            fields = line.split("\t")
            if fields[0].isdigit():
                rows.append(fields)

    def kill_and_restart(self, keep_state):
        with self.lock:
            self.kill(signal.SIGKILL)
            if not keep_state and os.path.exists(self.state_path):
                os.remove(self.state_path)
            time.sleep(RESTART_WAIT)
            self.start()
            self.wait_for_line("station ", 20)
