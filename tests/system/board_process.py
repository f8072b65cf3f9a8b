"""qmb512-vboard with its console on a pty or a socket, as the tests of the console clients and
of qmb512-report on a live board start it: standard error goes to a file, from which the
address of each port is read back (the tests never use a fixed TCP port)."""
import os
import re
import socket
import subprocess
import time


class Board:
    """prefix: the command that starts it (setpriv with its options, say), if any."""

    def __init__(self, vboard, args, work, name="board", prefix=()):
        self.err_path = os.path.join(work, name + ".err")
        self.out_path = os.path.join(work, name + ".out")
        with open(self.err_path, "wb") as err, open(self.out_path, "wb") as out:
            self.proc = subprocess.Popen(list(prefix) + [vboard] + args, stdout=out, stderr=err)

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode(errors="replace")

    def address(self, uart="console", timeout=20):
        """The pty's path or the socket's address the board gives for UART."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            m = re.search(r"^qmb512-vboard: %s on (\S+)$" % uart, self.stderr(), re.M)
            if m:
                return m.group(1)
            if self.proc.poll() is not None:
                break
            time.sleep(0.01)
        raise AssertionError("no %s port given; standard error: %s" % (uart, self.stderr()))

    def wait(self, timeout=120):
        """Exit status, standard output, standard error."""
        status = self.proc.wait(timeout)
        with open(self.out_path, "rb") as f:
            return status, f.read(), self.stderr()


def connect(address):
    """A client of a socket address as the board gives it (tcp:HOST:PORT or unix:PATH)."""
    if address.startswith("unix:"):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(address[5:])
        return s
    host, port = address[4:].rsplit(":", 1)
    return socket.create_connection((host.strip("[]"), int(port)))


def read_socket(s):
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            return data
        data += chunk


def plain_run(vboard, args):
    """Standard output of a run without ports, the console as it is."""
    out = subprocess.run([vboard] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return out.returncode, out.stdout


def check(condition, what):
    if not condition:
        raise AssertionError(what)
