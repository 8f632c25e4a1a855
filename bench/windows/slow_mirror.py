#!/usr/bin/env python3
"""The slow mirror of bench/windows_idle.sh, and its CPU meter.

An FTP server on 127.0.0.2:21 and 127.0.0.3:21 that delays every reply:
its first three bytes go at once, the rest after FTPPX_REPLY_DELAY seconds
(default 1.5), so that the client waits both for nothing and for the end of
a line it has begun. It knows USER, PASS, TYPE and QUIT and answers 502 to
everything else.

It also measures: around every delay it reads the CPU time of the processes
named in PIDS (lines name=pid, read each time, so that they may be added
while it runs) from /proc. REPORT receives, after every reply, a JSON object:
the seconds spent in delays ("waits") and the CPU seconds each process used
during them ("cpu_in_waits"), and the same from the first connection to the
last reply ("span", "cpu_in_span").

Usage: slow_mirror.py REPORT PIDS
       slow_mirror.py --print RUN REPORT     prints a report as a table
"""
import json
import os
import socket
import sys
import threading
import time

TITLES = {"quiet": "ftpPX.exe /quiet; the baseline with a message-only window",
          "window": "windows, the pointer off both",
          "on-cancel": "windows, the pointer resting on ftpPX.exe's Cancel",
          "on-baseline": "windows, the pointer resting on the baseline's button"}


def print_report(run, path):
    try:
        with open(path) as f:
            r = json.load(f)
    except (OSError, ValueError):
        print(f"{run}: no figures (no reply was made)")
        return 1
    print(f"{run}: {TITLES.get(run, run)}")
    print(f"  {r['replies']} replies, {r['waits']:.1f} s of waits in a span of {r['span']:.1f} s")
    print(f"  {'':<18}{'in waits':>18}{'span':>18}")

    def cell(c, t):
        return f"{c:6.2f} s {100 * c / t:5.2f}%" if c is not None and t > 0 else "-"

    for name, label in (("ftpPX", "ftpPX.exe"), ("baseline", "idle_baseline.exe"), ("wineserver", "wineserver")):
        waits, span = r["cpu_in_waits"].get(name), r["cpu_in_span"].get(name)
        print(f"  {label:<18}{cell(waits, r['waits']):>18}{cell(span, r['span']):>18}")
    start = r.get("cpu_at_first_connection", {}).get("ftpPX")
    if start is not None:
        print(f"  ftpPX.exe start-up (to its first connection): {start:.2f} s of CPU")
    return 0


if len(sys.argv) == 4 and sys.argv[1] == "--print":
    sys.exit(print_report(sys.argv[2], sys.argv[3]))

DELAY = float(os.environ.get("FTPPX_REPLY_DELAY", "1.5"))
REPLIES = {"USER": "331 Password please.", "PASS": "230 Logged in.", "TYPE": "200 Type set.",
           "QUIT": "221 Bye."}
TICK = os.sysconf("SC_CLK_TCK")
report_path, pids_path = sys.argv[1], sys.argv[2]
lock = threading.Lock()
state = {"waits": 0.0, "cpu_in_waits": {}, "span": 0.0, "cpu_in_span": {}, "replies": 0}
first = None  # (time, cpu) at the first connection


def pids():
    found = {}
    try:
        with open(pids_path) as f:
            for line in f:
                name, _, pid = line.strip().partition("=")
                if pid.isdigit():
                    found[name] = int(pid)
    except OSError:
        pass
    return found


def cpu():
    """CPU seconds (user + system, all threads) of each named process."""
    seconds = {}
    for name, pid in pids().items():
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            seconds[name] = (int(fields[11]) + int(fields[12])) / TICK
        except (OSError, IndexError, ValueError):
            pass
    return seconds


def add(into, before, after):
    for name, value in after.items():
        if name in before:
            into[name] = into.get(name, 0.0) + value - before[name]


def write_report():
    temporary = report_path + ".new"
    with open(temporary, "w") as f:
        json.dump(state, f)
    os.replace(temporary, report_path)


def reply(conn, text):
    data = (text + "\r\n").encode()
    conn.sendall(data[:3])
    t0, c0 = time.monotonic(), cpu()
    time.sleep(DELAY)
    t1, c1 = time.monotonic(), cpu()
    conn.sendall(data[3:])
    with lock:
        state["waits"] += t1 - t0
        add(state["cpu_in_waits"], c0, c1)
        state["span"] = t1 - first[0]
        state["cpu_in_span"] = {}
        add(state["cpu_in_span"], first[1], c1)
        state["replies"] += 1
        write_report()


def session(conn):
    with conn:
        reply(conn, "220 Slow server ready.")
        buffer = b""
        while True:
            chunk = conn.recv(4096)
            if not chunk:
                return
            buffer += chunk
            while b"\r\n" in buffer:
                line, buffer = buffer.split(b"\r\n", 1)
                word = line.decode(errors="replace").split(" ")[0].upper()
                reply(conn, REPLIES.get(word, "502 Not implemented."))
                if word == "QUIT":
                    return


def serve(s):
    global first
    while True:
        conn, _ = s.accept()
        with lock:
            if first is None:
                first = (time.monotonic(), cpu())
                state["cpu_at_first_connection"] = first[1]
        threading.Thread(target=session, args=(conn,), daemon=True).start()


for address in ("127.0.0.2", "127.0.0.3"):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 21))
    listener.listen(5)
    threading.Thread(target=serve, args=(listener,), daemon=True).start()
open(report_path + ".ready", "w").close()
time.sleep(3600)
