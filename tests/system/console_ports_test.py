#!/usr/bin/python3
"""qmb512-vboard's consoles for terminal programs and station software: a pyserial client on
the console's pty and a plain socket client read a whole batch's console byte for byte as
standard output carries it (and the PL UART's bytes on a unix socket as --pl-uart FILE has
them); a second client is refused; a client that leaves and another that comes get pieces of
one stream; keys sent over the console answer the push-button test's prompts (virtual time
paced by default, or the 50 s time-outs would pass before any answer); a client's Ctrl-C ends
the run as SIGINT does.
    console_ports_test.py pty|sockets|keys QMB512-VBOARD
Exit 77 (skipped) when pyserial (Debian python3-serial) is missing for the pty group."""
import os
import sys
import tempfile
import threading

from board_process import Board, check, connect, plain_run, read_socket

BATCH = ["--request", "0x1FF"]


def read_serial(port):
    """Everything a pyserial client reads until the line goes."""
    import serial
    data = b""
    while True:
        try:
            chunk = port.read(max(1, port.in_waiting))
        except serial.SerialException:  # the board closed its side: the line is gone
            return data
        if not chunk:
            return data  # the read's time-out: the board went quiet
        data += chunk


def test_pty(vboard, work):
    import serial
    status, console = plain_run(vboard, BATCH + ["--pl-uart", os.path.join(work, "pl.txt")])
    check(status == 0, "plain run: exit %d" % status)
    with open(os.path.join(work, "pl.txt"), "rb") as f:
        pl = f.read()
    pl_sock = os.path.join(work, "pl.sock")
    board = Board(vboard, BATCH + ["--console", "pty", "--pl-uart", "unix:" + pl_sock, "--console-wait", "--no-realtime"], work)
    path = board.address("console")
    check(path.startswith("/dev/pts/"), "console on " + path)
    check(board.address("PL UART") == "unix:" + pl_sock, board.stderr())
    pl_client = connect("unix:" + pl_sock)
    got_pl = {}
    reader = threading.Thread(target=lambda: got_pl.setdefault("bytes", read_socket(pl_client)))
    reader.start()
    with serial.Serial(path, 115200, timeout=30) as port:
        got = read_serial(port)
    reader.join(60)
    status, out, err = board.wait()
    check(status == 0, "exit %d: %s" % (status, err))
    check(out == b"", "standard output carries nothing while the console is on a pty")
    check(got == console, "the pty's %d bytes are not standard output's %d" % (len(got), len(console)))
    check(got_pl.get("bytes") == pl, "the PL UART's socket: %r, not %r" % (got_pl.get("bytes"), pl))
    check(not os.path.exists(pl_sock), "the socket's file stays after the run")

    # A client that holds the pty for itself alone (TIOCEXCL, as terminal programs may): the
    # board cannot look at what the client has left unread, and the client still gets every
    # byte. As root the hold binds the board only without CAP_SYS_ADMIN.
    import fcntl
    import shutil
    import termios
    prefix = ["setpriv", "--bounding-set", "-sys_admin"] if os.geteuid() == 0 and shutil.which("setpriv") else []
    board = Board(vboard, BATCH + ["--console", "pty", "--console-wait", "--no-realtime"], work, "exclusive", prefix)
    with serial.Serial(board.address("console"), 115200, timeout=30) as port:
        fcntl.ioctl(port.fd, termios.TIOCEXCL)
        got = read_serial(port)
    status, _, err = board.wait()
    check(status == 0, "exclusive: exit %d: %s" % (status, err))
    check(got == console, "exclusive: the pty's %d bytes are not standard output's %d" % (len(got), len(console)))


def test_sockets(vboard, work):
    _, console = plain_run(vboard, BATCH)
    board = Board(vboard, BATCH + ["--console", "tcp:0", "--console-wait", "--no-realtime"], work, "tcp")
    address = board.address("console")
    check(address.startswith("tcp:127.0.0.1:") and not address.endswith(":0"), address)
    first = connect(address)
    second = connect(address)
    refusal = read_socket(second)
    check(refusal == b"qmb512-vboard: this console has a client already\r\n", "second client got %r" % refusal)
    got = read_socket(first)
    status, _, err = board.wait()
    check(status == 0, "exit %d: %s" % (status, err))
    check(got == console, "the socket's %d bytes are not standard output's %d" % (len(got), len(console)))

    # A client that leaves mid-run, and one that comes after it: each gets a piece of the
    # stream as it went, and the run goes on (a closed connection is no closed pipe).
    sock = os.path.join(work, "console.sock")
    board = Board(vboard, BATCH + ["--console", "unix:" + sock, "--console-wait", "--realtime=10"], work, "unix")
    address = board.address("console")
    leaving = connect(address)
    head = b""
    while b"Testing Clocks" not in head:
        head += leaving.recv(4096)
    leaving.close()
    coming = connect(address)
    tail = read_socket(coming)
    status, _, err = board.wait()
    check(status == 0, "exit %d: %s" % (status, err))
    check(console.startswith(head), "the first client's bytes are not the console's start")
    check(tail and console.endswith(tail), "the second client's %d bytes are not the console's end: %r" % (len(tail), tail[:200]))


def answer(read, write, prompts):
    """Reads until the line goes, writing each prompt's keys once the prompt is complete."""
    text = b""
    at = 0
    done = 0
    while True:
        chunk = read()
        if not chunk:
            return text
        text += chunk
        while done < len(prompts) and text.find(prompts[done][0], at) >= 0:
            at = text.find(prompts[done][0], at) + len(prompts[done][0])
            write(prompts[done][1])
            done += 1


def test_keys(vboard, work):
    import serial
    # Press and release in one write each: the board keeps the release for the next slice,
    # so the firmware sees the press.
    prompts = [(b"Press SW4 button\r\n", b"44"), (b"Press SW5 button\r\n", b"55"), (b"Press any button\r\n", b"44")]
    board = Board(vboard, ["--request", "0x80", "--operator", "none", "--console", "pty", "--console-wait"], work, "keys")
    with serial.Serial(board.address("console"), 115200, timeout=60) as port:
        def read():
            try:
                return port.read(max(1, port.in_waiting))
            except serial.SerialException:
                return b""
        text = answer(read, port.write, prompts)
    status, _, err = board.wait()
    check(status == 0, "exit %d: %s" % (status, err))
    check(": Buttons passed\n" in err, err)
    check(text.count(b"Read button OK") == 3, text.decode(errors="replace"))

    # Ctrl-C from a client ends the run where it is, with the reports and status of SIGINT.
    board = Board(vboard, ["--request", "0x80", "--operator", "none", "--console", "tcp:0", "--console-wait"], work, "ctrl-c")
    client = connect(board.address("console"))
    answer(lambda: client.recv(4096), client.sendall, [(b"Press SW4 button\r\n", b"\x03")])
    status, _, err = board.wait()
    check(status == 130, "exit %d: %s" % (status, err))
    check("(interrupted): ended by Ctrl-C from a console's client, in Buttons of batch 1" in err, err)


def main():
    group, vboard = sys.argv[1], os.path.abspath(sys.argv[2])
    if group in ("pty", "keys"):
        try:
            import serial  # noqa: F401
        except ImportError:
            print("pyserial (Debian python3-serial) is not installed: skipped")
            return 77
    with tempfile.TemporaryDirectory() as work:
        {"pty": test_pty, "sockets": test_sockets, "keys": test_keys}[group](vboard, work)
    print("consoles: %s as expected" % group)
    return 0


if __name__ == "__main__":
    sys.exit(main())
