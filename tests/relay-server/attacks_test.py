#!/usr/bin/env python3
"""Starts relay-server on 127.0.0.1 and tries the attacks it must withstand, each in a bounded
loop: bodies that would cost memory, slow and idle connections, claiming buckets by asking,
filling the storage, forging the log. Usage: attacks_test.py RELAY_SERVER_BINARY [--sanitized]
(--sanitized: a sanitizer build, whose allocator keeps freed memory, so the memory bound is
not checked)"""

import gzip
import os
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import zlib

MAX_BODY = 1 << 20
# Peak resident size may grow by at most this over the warmed-up relay's: the body budget
# (2 bodies in flight), the parser's copy of a text as long as a body on each I/O thread, the
# buffers' room to grow, and allocator slack.
MEMORY_BOUND = 10 * MAX_BODY + (8 << 20)
BUCKET = "00112233aabbccdd"
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


class Relay:
    def __init__(self, binary, folder, *extra):
        self.db = os.path.join(folder, "relay.db")
        self.process = subprocess.Popen(
            [binary, "--listen", "127.0.0.1:0", "--db", self.db, "--rate-limit", "0",
             "--max-body", str(MAX_BODY), "--max-connections", "8", *extra],
            stdout=subprocess.PIPE)
        first = self.process.stdout.readline().decode()
        self.port = int(first.rsplit(":", 1)[1])
        self.log = []
        threading.Thread(target=self._read_log, daemon=True).start()

    def _read_log(self):
        for line in self.process.stdout:
            self.log.append(line)

    def peak_rss(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        raise RuntimeError("no VmHWM")

    def connect(self, source="127.0.0.1", timeout=10):
        s = socket.socket()
        s.settimeout(timeout)
        s.bind((source, 0))
        s.connect(("127.0.0.1", self.port))
        return s

    def request(self, method, path, body=b"", headers=None, source="127.0.0.1", timeout=10):
        """The status of one request on a new connection, or None when there was no answer."""
        headers = dict(headers or {})
        if body and "Transfer-Encoding" not in headers:
            headers["Content-Length"] = str(len(body))
        head = f"{method} {path} HTTP/1.1\r\nHost: relay\r\nConnection: close\r\n"
        head += "".join(f"{k}: {v}\r\n" for k, v in headers.items()) + "\r\n"
        with self.connect(source, timeout) as s:
            try:
                s.sendall(head.encode("latin-1") + body)
            except OSError:
                pass  # the relay may answer and close before taking the whole body
            return status_of(s)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def status_of(s):
    answer = b""
    try:
        while b"\r\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
    except OSError:
        pass
    parts = answer.split(b" ", 2)
    return int(parts[1]) if len(parts) > 2 and parts[0].startswith(b"HTTP/1.") else None


def token(value):
    return {"X-HV-Token": value}


def send_chunked(relay, total):
    """A chunked body of `total` bytes sent 64 KiB at a time until the relay stops taking it."""
    with relay.connect() as s:
        s.sendall(f"POST /e/{BUCKET}/send HTTP/1.1\r\nHost: relay\r\nX-HV-Token: t\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n".encode())
        chunk = b"10000\r\n" + b"[" * 0x10000 + b"\r\n"
        sent = 0
        try:
            while sent < total:
                s.sendall(chunk)
                sent += 0x10000
            s.sendall(b"0\r\n\r\n")
        except OSError:
            pass
        return status_of(s), sent


def memory(relay, bounded):
    for _ in range(5):
        relay.request("POST", f"/e/{BUCKET}/send", b'{"station":"A","events":["v1|warm"]}',
                      token("t"))
    base = relay.peak_rss()
    status, sent = send_chunked(relay, 256 << 20)
    check(status == 413 and sent < 64 << 20,
          f"a chunked body is stopped at --max-body (413, {sent >> 20} MiB sent of 256)")
    bomb = gzip.compress(b"[" * (64 << 20))
    check(relay.request("POST", f"/e/{BUCKET}/send", bomb,
                        {**token("t"), "Content-Encoding": "gzip"}) == 415,
          f"a gzip body of {len(bomb) >> 10} KiB that expands to 64 MiB is refused (415)")
    check(relay.request("POST", f"/e/{BUCKET}/send", zlib.compress(b"[" * (64 << 20)),
                        {**token("t"), "Content-Encoding": "deflate"}) == 415,
          "a deflate body is refused (415)")
    check(relay.request("POST", f"/e/{BUCKET}/send", b"[" * MAX_BODY, token("t")) == 400,
          "a body of --max-body bytes of '[' is refused (400)")
    # Many large bodies at once: the in-flight budget answers 503 instead of holding them all.
    results = []
    threads = [threading.Thread(target=lambda: results.append(relay.request(
        "POST", f"/e/{BUCKET}/send", b'{"station":"A","x":"' + b"y" * (MAX_BODY - 40) + b'"}',
        token("t"), source=f"127.0.9.{i + 1}"))) for i in range(24)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check(all(r in (400, 503) for r in results),
          f"24 bodies of --max-body at once are parsed or refused: {sorted(set(map(str, results)))}")
    grown = relay.peak_rss() - base
    if not bounded:
        print(f"skip  peak resident size grew by {grown >> 20} MiB: a sanitizer's allocator "
              "keeps freed memory and shadows it", flush=True)
        return
    check(grown <= MEMORY_BOUND,
          f"peak resident size grew by {grown >> 20} MiB (bound {MEMORY_BOUND >> 20} MiB, "
          f"--max-body {MAX_BODY >> 20} MiB)")


def trickle(sockets, byte):
    """One more byte on each slow connection; the relay may have closed some already."""
    for s in sockets:
        try:
            s.send(byte)
        except OSError:
            pass


def slow_connections(relay):
    slow, idle = [], []
    for i in range(300):
        s = relay.connect(f"127.0.{1 + i // 8}.{1 + i % 8}")
        s.sendall(b"G")
        (slow if i % 3 else idle).append(s)
    started = time.monotonic()
    worst = 0.0
    statuses = set()
    for _ in range(20):
        begun = time.monotonic()
        statuses.add(relay.request("GET", f"/e/{BUCKET}/health", headers=token("t"), timeout=5))
        worst = max(worst, time.monotonic() - begun)
        trickle(slow, b"E")
        time.sleep(0.1)
    check(statuses == {200} and worst < 2.0, f"20 normal requests beside 200 slow and 100 idle connections, "
                       f"slowest {worst:.3f} s (bound 2 s)")
    # The head deadline counts from the connection's start, however slowly bytes come.
    while time.monotonic() - started < 12:
        trickle(slow, b"T")
        time.sleep(1)
    closed = 0
    for s in slow + idle:
        try:
            s.settimeout(2)
            closed += s.recv(1) == b""
        except OSError:
            closed += 1
        s.close()
    check(closed == len(slow) + len(idle),
          f"the head deadline closed {closed} of {len(slow) + len(idle)} slow or idle connections")
    # One address holds at most --max-connections connections.
    held = [relay.connect("127.0.200.1") for _ in range(8)]
    extra = relay.connect("127.0.200.1", timeout=3)
    try:
        refused = extra.recv(1) == b""
    except OSError:
        refused = True
    check(refused, "a ninth connection from one address is closed at once")
    for s in held + [extra]:
        s.close()


def claims_and_storage(relay):
    other = "0123456789abcdef"
    check(relay.request("GET", f"/e/{other}/health", headers=token("made-up")) == 200 and
          relay.request("GET", f"/e/{other}/messages?since=0&station=A",
                        headers=token("made-up")) == 200,
          "asking about an unknown bucket answers 200")
    check(relay.request("POST", f"/e/{other}/send", b'{"station":"A","events":["v1|mine"]}',
                        token("owner")) == 200, "the owner's first post after a GET is stored")
    check(relay.request("POST", f"/e/{other}/send", b'{"station":"B","events":["v1|x"]}',
                        token("made-up")) == 403, "the asker's token was not bound")
    line = "v1|" + "x" * 4000
    body = ('{"station":"S","events":[' + ",".join(f'"{line}"' for _ in range(8)) + "]}").encode()
    statuses = [relay.request("POST", f"/e/{other}/send", body, token("owner")) for _ in range(4)]
    check(statuses[:2] == [200, 200] and statuses[-1] == 507,
          f"posts beyond the event's storage get 507: {statuses}")
    statuses = [relay.request("POST", f"/e/{i:016x}/send", body, token("made-up"))
                for i in range(1, 12)]
    check(507 in statuses, "posts to made-up buckets beyond the total storage get 507")
    with relay.connect() as s:
        s.sendall(f"GET /e/{other}/messages?since=0&station=Z HTTP/1.1\r\nX-HV-Token: owner\r\n"
                  "Connection: close\r\n\r\n".encode())
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    check(answer.count(line.encode()) == 16 and b"v1|mine" in answer,
          "every line accepted before the storage was full is still served")


def log_and_files(relay):
    relay.request("GET", f"/e/{BUCKET}/messages?since=0&station=X%0D%1B%5B2J%C2%85%E2%80%AE",
                  headers=token("t"))
    relay.request("GET", "/e/%E2%80%AE%1Bx/health", headers=token("t"))
    with relay.connect() as s:
        s.sendall(b"G\x1b[2JET\r / HTTP/1.1\r\n\r\n")
        status_of(s)
    time.sleep(0.3)
    log = b"".join(relay.log)
    raw = [b"\x1b", b"\r", b"\xc2\x85", b"\xe2\x80\xae"]
    check(not any(r in log for r in raw), "no control, C1 or direction character reaches the log")
    check(b"\\xc2\\x85\\xe2\\x80\\xae" in log and b"\\x0d\\x1b" in log,
          "they are logged as escapes")
    check(BUCKET.encode() not in log and b"/e/#" in log, "the log shows a bucket only as its tag")
    for name in ("relay.db", "relay.db-wal", "relay.db-shm"):
        mode = stat.S_IMODE(os.stat(relay.db[:-len("relay.db")] + name).st_mode)
        check(mode == 0o600, f"{name} is created {mode:o}")


def main():
    binary = sys.argv[1]
    sanitized = "--sanitized" in sys.argv[2:]
    with tempfile.TemporaryDirectory() as folder:
        relay = Relay(binary, folder, "--max-event-storage", "70000", "--max-storage", "200000")
        try:
            memory(relay, bounded=not sanitized)
            claims_and_storage(relay)
            log_and_files(relay)
            slow_connections(relay)
        finally:
            relay.stop()
    if failures:
        print(f"{len(failures)} failed", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
