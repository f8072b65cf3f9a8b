#!/usr/bin/python3
"""qmb512-report on a live board's console.
    live_report_test.py scenarios|faults|network|ser2net QMB512-VBOARD QMB512-REPORT SOURCE-DIR
scenarios: every scenario under scenarios/ runs with its console on a pty that
  qmb512-report --serial reads live; its reports and lines equal qmb512-report's on the saved
  console (NAME.console), its --save file is that console byte for byte, its exit status is
  the capture's (or 2 when the capture's batches are not all complete), and the board's own
  report is NAME.expected. Scenarios run side by side.
faults: lines that the test drives itself through a pty: silent, closed inside a test (with the
  progress line on a terminal), noise at a wrong rate, a port another program holds, the
  time-out, SIGTERM, SIGTERM once the reading is over, a board restarting mid-batch, fewer
  batches than asked for, a batch told complete by the quiet after it.
network: the console on the board's TCP port, read as a networked serial server's.
ser2net: a pty exposed by ser2net's raw TCP port (exit 77, skipped, without ser2net)."""
import concurrent.futures
import fcntl
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

from board_process import Board, check

ENV = dict(os.environ, SOURCE_DATE_EPOCH="0")
LIVE = ["--no-realtime", "--console-wait"]


def report(exe, args, **kw):
    r = subprocess.run([exe] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, **kw)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def load(path):
    with open(path, "rb") as f:
        return f.read()


def json_of(path):
    """The JSON report without the capture's name."""
    with open(path) as f:
        return without_capture(json.load(f))


def junit_of(path):
    """The JUnit report without the names that come from the capture's name."""
    root = ET.parse(path).getroot()
    for suite in root.iter("testsuite"):
        suite.set("name", "X")
    for case in root.iter("testcase"):
        case.set("classname", "X")
    for prop in root.iter("property"):
        if prop.get("name") == "capture":
            prop.set("value", "X")
    return ET.tostring(root)


def lines_of(text):
    """qmb512-report's lines, its closing line's source and reading's end left out."""
    return re.sub(r"^qmb512-report: .* read( until [^(]*)? \(", "qmb512-report: X read (", text, flags=re.M)


def reports(exe, source_args, work, stem):
    """Exit status, standard output and error of qmb512-report, its JSON and JUnit reports."""
    j, x = os.path.join(work, stem + ".json"), os.path.join(work, stem + ".xml")
    status, out, err = report(exe, source_args + ["--json", j, "--junit", x])
    return status, out, err, json_of(j), junit_of(x)


def same_as_capture(exe, live_args, capture, work, stem, batches):
    """Reads the board live and checks it against the saved capture."""
    saved = os.path.join(work, stem + ".saved")
    live = reports(exe, live_args + ["--batches", str(batches), "--save", saved], work, stem + ".live")
    want = reports(exe, [capture], work, stem + ".capture")
    complete = sum(1 for b in want[3]["batches"] if b["complete"])
    status = want[0] if complete >= batches else 2
    check(live[0] == status, "%s: exit %d, not %d: %s%s" % (stem, live[0], status, live[1], live[2]))
    check(lines_of(live[1]) == lines_of(want[1]), "%s: lines\n%s\nnot\n%s" % (stem, live[1], want[1]))
    check(live[3] == want[3], "%s: the JSON reports differ" % stem)
    check(live[4] == want[4], "%s: the JUnit reports differ" % stem)
    check(load(saved) == load(capture), "%s: --save differs from the capture" % stem)


def batches_in(exe, capture, work, stem):
    """How many batches the capture shows (at least 1)."""
    j = os.path.join(work, stem + ".count.json")
    report(exe, [capture, "--json", j])
    with open(j) as f:
        return max(1, len(json.load(f)["batches"]))


def one_scenario(vboard, exe, src, name, work, port="pty"):
    """The scenario with its console on the port (pty or tcp:0), read live."""
    scenario = os.path.join(src, "scenarios", name + ".toml")
    capture = os.path.join(src, "scenarios", name + ".console")
    board = Board(vboard, ["--scenario", scenario, "--console", port] + LIVE, work, name)
    path = board.address()
    same_as_capture(exe, ["--serial", path], capture, work, name, batches_in(exe, capture, work, name))
    status, out, err = board.wait()
    # The board's own report is the scenario's, but for the lines on its port.
    err = re.sub(r"^qmb512-vboard: (console on|waiting for a client on) .*\n", "", err, flags=re.M)
    check(out == b"", name + ": standard output carries nothing")
    check("exit %d\n%s" % (status, err) == load(os.path.join(src, "scenarios", name + ".expected")).decode(),
          "%s: the board's report differs: exit %d\n%s" % (name, status, err))
    return name


def test_scenarios(vboard, exe, src, work):
    names = sorted(f[:-5] for f in os.listdir(os.path.join(src, "scenarios")) if f.endswith(".toml"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for done in pool.map(lambda n: one_scenario(vboard, exe, src, n, work), names):
            pass
    print("%d scenarios read live" % len(names))


class Pty:
    """A pty the test writes a board's console into; the reader opens its other side."""

    def __init__(self):
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)

    def write(self, data):
        while data:
            data = data[os.write(self.master, data):]

    def drained(self, timeout=30):
        """Until the reader has read everything written (so that a close loses nothing)."""
        import termios
        import struct
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            peek = os.open(self.path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
            waiting = struct.unpack("i", fcntl.ioctl(peek, termios.FIONREAD, b"\0" * 4))[0]
            os.close(peek)
            if waiting == 0:
                time.sleep(0.1)  # the kernel hands written bytes on a moment later
                return
            time.sleep(0.01)
        raise AssertionError("the reader never read " + self.path)

    def close(self):
        if self.master >= 0:
            os.close(self.master)
            self.master = -1


def wait_open(pty, proc, timeout=10):
    """Until the reader has the pty's other side open (the master stops hanging up)."""
    import select
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None:
        p = select.poll()
        p.register(pty.master, select.POLLIN)
        if not any(ev & select.POLLHUP for _, ev in p.poll(0)):
            return
        time.sleep(0.01)
    raise AssertionError("the reader never opened " + pty.path)


def live(exe, pty, args, work, feed, stem, then=None):
    """qmb512-report reading pty while feed() writes into it; then(proc) after the feed."""
    j, x, saved = (os.path.join(work, stem + e) for e in (".json", ".xml", ".saved"))
    proc = subprocess.Popen([exe, "--serial", pty.path, "--json", j, "--junit", x, "--save", saved] + args,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    wait_open(pty, proc)
    feed()
    if then:
        then(proc)
    out, err = proc.communicate(timeout=60)
    with open(j) as f:
        data = json.load(f)
    return proc.returncode, out.decode(), err.decode(), data, load(saved)


def test_faults(vboard, exe, src, work):
    healthy = load(os.path.join(src, "scenarios", "healthy.console"))
    dram = healthy.index(b"QMB512 - DRAM Test")
    inside = healthy[: dram + 2000]  # well into the DRAM test

    # Silent: the error names the device and the rate; nothing passes.
    pty = Pty()
    status, out, err, data, saved = live(exe, pty, ["--timeout", "1"], work, lambda: None, "silent")
    check(status == 2, "silent: exit %d" % status)
    check("nothing came from %s at 115200 baud within 1 s" % pty.path in err, err)
    check(data["batches"] == [] and saved == b"", "silent: %s" % data)
    pty.close()

    # Closed before any byte came: the error says so, not that the time ran out.
    pty = Pty()
    status, out, err, data, saved = live(exe, pty, [], work, pty.close, "closed_at_once")
    check(status == 2, "closed at once: exit %d" % status)
    check("%s at 115200 baud closed before anything came from it" % pty.path in err and "within" not in err, err)

    # Closed inside a test: the running test cut off, the reports those of the bytes that came.
    pty = Pty()
    status, out, err, data, saved = live(exe, pty, [], work, lambda: (pty.write(inside), pty.drained(), pty.close()), "closed")
    check(status == 2, "closed: exit %d %s" % (status, err))
    check(saved == inside, "closed: --save holds %d bytes, not %d" % (len(saved), len(inside)))
    check(without_capture(data) == capture_json(exe, inside, work), "closed: not the capture's reports")
    check(data["batches"][0]["tests"][-1]["cut_off"] == "the capture ends before its verdict line", data)
    check(" read until the line closed" in out, out)

    # On a terminal, a progress line shows the running test, and is cleared at the end.
    pty = Pty()
    screen, terminal = os.openpty()
    proc = subprocess.Popen([exe, "--serial", pty.path], stdout=subprocess.DEVNULL, stderr=terminal, env=ENV)
    os.close(terminal)
    wait_open(pty, proc)
    pty.write(inside)
    pty.drained()
    pty.close()
    check(proc.wait(60) == 2, "progress: exit status")
    shown = b""
    while True:
        try:
            chunk = os.read(screen, 4096)
        except OSError:  # the terminal's other side is closed: all is read
            break
        if not chunk:
            break
        shown += chunk
    os.close(screen)
    check(b"\r\x1b[KDRAM, test 4 of batch 1, at 0.0" in shown, "progress: %r" % shown)
    check(shown.endswith(b"\r\x1b[K"), "progress: not cleared at the end: %r" % shown[-80:])

    # Noise at a wrong rate: bytes came, but no line of the self-test.
    import random
    noise = bytes(random.Random(7).randrange(256) for _ in range(4000))
    pty = Pty()
    status, out, err, data, saved = live(exe, pty, [], work, lambda: (pty.write(noise), pty.drained(), pty.close()), "noise")
    check(status == 2 and data["batches"] == [], "noise: exit %d" % status)
    check("4000 bytes came from %s at 115200 baud, but no line of the self-test" % pty.path in err, err)
    check(saved == noise, "noise: --save holds what came")

    # A port another program holds (locked as terminal programs and serial libraries lock it).
    pty = Pty()
    holder = os.open(pty.path, os.O_RDWR | os.O_NOCTTY)
    fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
    status, out, err = report(exe, ["--serial", pty.path, "--json", os.path.join(work, "held.json")])
    check(status == 64 and "another program has it open and locked" in err, "held: exit %d %s" % (status, err))
    check(not os.path.exists(os.path.join(work, "held.json")), "held: a report was written")
    os.close(holder)
    pty.close()

    # The time-out inside a test, and SIGTERM inside a test: the running test cut off, saying why.
    for stem, args, then, want_status, why in (
            ("timeout", ["--timeout", "1.5"], None, 2, "reading stopped at the time-out of 1.5 s"),
            ("sigterm", [], lambda p: (pty.drained(), p.send_signal(signal.SIGTERM)), 143, "reading stopped by SIGTERM")):
        pty = Pty()
        status, out, err, data, saved = live(exe, pty, args, work, lambda: pty.write(inside), stem, then)
        check(status == want_status, "%s: exit %d %s" % (stem, status, err))
        check(data["batches"][0]["tests"][-1]["cut_off"] == why + " before its verdict line", "%s: %s" % (stem, data["end"]))
        check(data["end"]["reason"] == why + " inside DRAM, before its verdict line", data["end"])
        check(saved == inside, stem + ": --save holds what came")
        pty.close()

    # A signal once the reading is over (the batch complete, the reports written, the lines
    # waiting for a reader of standard output) changes nothing: the batch's status.
    pty = Pty()
    lines, out = os.pipe()
    os.write(out, b"-" * fcntl.fcntl(out, 1032))  # F_GETPIPE_SZ: full, so that the lines wait
    j = os.path.join(work, "late.json")
    proc = subprocess.Popen([exe, "--serial", pty.path, "--json", j], stdout=out, stderr=subprocess.PIPE, env=ENV)
    os.close(out)
    wait_open(pty, proc)
    pty.write(healthy)
    deadline = time.monotonic() + 60
    while not os.path.exists(j) and time.monotonic() < deadline:
        time.sleep(0.01)
    proc.send_signal(signal.SIGTERM)
    shown = b""
    while True:
        chunk = os.read(lines, 65536)
        if not chunk:
            break
        shown += chunk
    os.close(lines)
    status = proc.wait(60)
    check(status == 0, "late signal: exit %d %s" % (status, proc.stderr.read().decode()))
    check(b" read until batch 1 was complete (finished)" in shown, "late signal: %r" % shown[-300:])
    pty.close()

    # The board restarts mid-batch: that batch is cut off, and the reading waits for a batch
    # that is complete (the table's last test's dots end it at once).
    pty = Pty()
    status, out, err, data, saved = live(exe, pty, [], work, lambda: pty.write(inside + healthy), "restart")
    check(status == 2, "restart: exit %d" % status)
    check([b["complete"] for b in data["batches"]] == [False, True], data["batches"])
    check(data["batches"][0]["tests"][-1]["cut_off"] == "the board restarted before its verdict line", data)
    check(" read until batch 1 was complete (finished)" in out, out)
    check(saved == inside + healthy, "restart: --save")
    pty.close()

    # Fewer complete batches than asked for when the line closes: never green.
    pty = Pty()
    status, out, err, data, saved = live(exe, pty, ["--batches", "2"], work,
                                         lambda: (pty.write(healthy), pty.drained(), pty.close()), "too_few")
    check(status == 2 and [b["complete"] for b in data["batches"]] == [True], "too few: exit %d" % status)
    pty.close()

    # A batch whose last test is not the table's last is complete once the line stays quiet
    # after its dots; the bytes of the next batch, had they come, would have been its own.
    clocks = load(os.path.join(src, "scenarios", "clock_absent.console"))
    pty = Pty()
    status, out, err, data, saved = live(exe, pty, [], work, lambda: pty.write(clocks), "quiet")
    check(status == 1 and [b["complete"] for b in data["batches"]] == [True], "quiet: exit %d %s" % (status, out))
    check(saved == clocks, "quiet: --save")
    pty.close()

    # Told the tests asked for, a board that stalls after a test's dots is no shorter batch:
    # the reading waits for the rest until the time-out. The batch asked for ends at its dots.
    dots = healthy.index(b"\r\n", healthy.index(b"....", healthy.index(b"DRAM Test PASSED!!"))) + 2
    for stem, tests, feed, want_status, complete, how in (
            ("stalled_mask", "0x1FF", healthy[:dots], 2, [False], "until the time-out"),
            ("stalled_count", "9", healthy[:dots], 2, [False], "until the time-out"),
            ("asked_for", "0x1FF", healthy, 0, [True], "until batch 1 was complete"),
            ("asked_for_one", "0x1", clocks, 1, [True], "until batch 1 was complete"),
            ("other_tests", "0x3", clocks, 2, [False], "until the time-out")):
        pty = Pty()
        status, out, err, data, saved = live(exe, pty, ["--tests", tests, "--timeout", "3"], work, lambda: pty.write(feed), stem)
        check(status == want_status and [b["complete"] for b in data["batches"]] == complete,
              "%s: exit %d %s" % (stem, status, data["batches"]))
        check(" read " + how in out, "%s: %s" % (stem, out))
        pty.close()
    print("faults of the line as expected")


def without_capture(data):
    return {k: v for k, v in data.items() if k != "capture"}


def capture_json(exe, capture, work):
    """The JSON report of a capture of these bytes, without the capture's name."""
    path, j = os.path.join(work, "capture.log"), os.path.join(work, "capture.json")
    with open(path, "wb") as f:
        f.write(capture)
    report(exe, [path, "--json", j])
    return json_of(j)


def test_network(vboard, exe, src, work):
    for name in ("healthy", "flash_never_ready"):
        one_scenario(vboard, exe, src, name, work, "tcp:0")
    print("the console read from a TCP port as expected")


def listening_port(pid, timeout=10):
    """The TCP port a process listens on, from /proc (no fixed port: ser2net takes port 0)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        inodes = set()
        for fd in os.listdir("/proc/%d/fd" % pid):
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as f:
                for row in f.readlines()[1:]:
                    fields = row.split()
                    if fields[3] == "0A" and fields[9] in inodes:  # listening
                        return int(fields[1].rsplit(":", 1)[1], 16)
        time.sleep(0.05)
    raise AssertionError("ser2net never listened")


def test_ser2net(vboard, exe, src, work):
    server = shutil.which("ser2net") or ("/usr/sbin/ser2net" if os.path.exists("/usr/sbin/ser2net") else None)
    if server is None:
        print("ser2net is not installed: skipped")
        return 77
    name = "healthy"
    capture = os.path.join(src, "scenarios", name + ".console")
    board = Board(vboard, ["--scenario", os.path.join(src, "scenarios", name + ".toml"), "--console", "pty"] + LIVE, work, name)
    config = os.path.join(work, "ser2net.yaml")
    with open(config, "w") as f:
        f.write("connection: &board\n    accepter: tcp,127.0.0.1,0\n"
                "    connector: serialdev,%s,115200n81,local\n" % board.address())
    proc = subprocess.Popen([server, "-n", "-u", "-c", config, "-P", os.path.join(work, "ser2net.pid")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port = listening_port(proc.pid)
        same_as_capture(exe, ["--serial", "tcp:127.0.0.1:%d" % port], capture, work, name, 1)
        status, _, err = board.wait()
        check(status == 0, err)
    finally:
        proc.terminate()
        proc.wait(10)
    print("a pty through ser2net as expected")
    return 0


def main():
    group = sys.argv[1]
    vboard, exe, src = (os.path.abspath(a) for a in sys.argv[2:5])
    tests = {"scenarios": test_scenarios, "faults": test_faults, "network": test_network, "ser2net": test_ser2net}
    with tempfile.TemporaryDirectory() as work:
        return tests[group](vboard, exe, src, work) or 0


if __name__ == "__main__":
    sys.exit(main())
