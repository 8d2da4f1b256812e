"""A BBS node for end-to-end tests: a temporary directory with a configuration
file, a drop file, names.dat and a source file, and the real door run in it
with the caller on a socket pair or a pseudo-terminal serial line and the
local console on a pseudo-terminal, both read through a terminal emulator."""
import fcntl
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from vt import VirtualTerminal  # noqa: E402

HS12 = os.environ.get("HS12", "build/bin/hs12")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def kit_version():
    """The version portalkit.h declares, which the project, its packages and hs12 take."""
    with open(os.path.join(SOURCE, "portalkit.h")) as f:
        return next(line.split('"')[1] for line in f if line.startswith("#define PORTALKIT_VERSION "))


KIT_VERSION = kit_version()

# A DOOR.SYS as a BBS writes it for a caller on COM1 at 2400.
DOOR_SYS = [
    "COM1:", "2400", "8", "1", "19200", "Y", "N", "Y", "N", "JOHN SMITH", "Springfield", "555-1234", "555-4321",
    "SECRET", "100", "042", "12/20/26", "3600", "030", "gr", "24", "N", "1,2", "1", "12/31/27", "7", "Z", "10",
    "20", "0", "1000", "01/01/80", "C:\\BBS", "C:\\BBS\\GEN", "Sam Sysop", "Johnny", "02:00", "y", "Y", "Y", "7",
    "0", "12/20/26", "11:45", "19:30", "100", "0", "123", "456", "A comment", "3", "9",
]

# The same caller on a terminal without ANSI: plain text, a form feed to clear.
PLAIN_DOOR_SYS = DOOR_SYS[:19] + ["NG"] + DOOR_SYS[20:]

# What a caller with ANSI (line 20 "gr") gets: the screen cleared in bright
# white on black, then every text at its place, in its colour.
CLEAR = b"\x1b[1;37;40m\x1b[2J"


def shown(row, col, text, colour=b"0;36;40"):
    """A text as the door shows it to a caller with ANSI: the cursor put at
    row and column, the colour (Handle Switch's cyan unless said), the text,
    the colour reset."""
    return b"\x1b[%d;%df\x1b[%sm" % (row, col, colour) + text + b"\x1b[0m"


def echoed(row, col, typed):
    """The echo of keys typed from this place on: each shown where it lands."""
    return b"".join(shown(row, col + i, typed[i:i + 1]) for i in range(len(typed)))


def goodbye(row):
    """The goodbye to a caller with ANSI, its thanks on this row: centred,
    the door's and the BBS's names in colours of their own."""
    thanks = b"Thank you for using \x1b[0m\x1b[1;31;40mHandle Switch\x1b[0m\x1b[1;33;40m"
    reload = b"Please wait while \x1b[0m\x1b[1;35;40mTest BBS\x1b[0m\x1b[1;36;40m reloads."
    return (b"\r\n" + shown(row, 23, thanks, b"1;33;40") + b"\r\n\r\n" + shown(row + 2, 22, reload, b"1;36;40") +
            shown(row + 2, 57, b" ", b"1;37;40") + b"\r\n")


NAMES = ["JOHN SMITH - THE BLADE", "JOHN SMITH - NIGHT OWL", "MARY JONES - RAVEN", "BIGJOHN SMITH - TITAN"]

# The door's clock starts here, so minutes used and left are known.
START = "2026-12-22 12:00:00"

# libfaketime preloaded into the door itself, so that signals reach the door
# and not a wrapper process.
FAKETIME_LIBRARY = next((p for p in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                     "/usr/lib/faketime/libfaketime.so.1",
                                     "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1") if os.path.exists(p)), None)


def forget_faketime(pid):
    """libfaketime keeps its clock in /dev/shm under the process's pid and
    removes it only when the process exits normally: after one that was
    killed, the test removes it."""
    for name in ("faketime_shm_%d" % pid, "sem.faketime_sem_%d" % pid):
        try:
            os.unlink(os.path.join("/dev/shm", name))
        except FileNotFoundError:
            pass


def forget_faketime_of_the_dead(since):
    """The same for every process made under libfaketime since that moment
    that is gone, when the processes are a script's and their pids unknown."""
    for name in os.listdir("/dev/shm"):
        if not name.startswith(("faketime_shm_", "sem.faketime_sem_")):
            continue
        pid = int(name.rsplit("_", 1)[1])
        try:
            if os.stat(os.path.join("/dev/shm", name)).st_mtime >= since and not os.path.exists("/proc/%d" % pid):
                forget_faketime(pid)
        except (FileNotFoundError, ValueError):
            pass


def as_controlling_terminal(name):
    """What a BBS's child does before the door runs: a session of its own,
    with the terminal of that name as its controlling terminal."""
    def start():
        os.setsid()
        fd = os.open(name, os.O_RDWR)
        fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
        os.close(fd)
    return start


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode()


class Folder:
    """A temporary directory of the test's files."""

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class Node(Folder):
    def __init__(self, door_sys=DOOR_SYS, names=NAMES, config=None):
        self.dir = tempfile.mkdtemp(prefix="hs12-node-")
        os.mkdir(self.path("game"))
        self.write("hs12.cfg", crlf(config or ["door.sys", "Test BBS", "door.sys", "game/door.sys"]))
        if door_sys is not None:
            self.write("door.sys", crlf(door_sys))
        if names is not None:
            self.write("names.dat", crlf(names))
        self.door = None

    def lines(self, name, end=b"\r\n"):
        """The lines of a file in which every line ends with end."""
        data = self.read(name)
        assert data.endswith(end), data[-20:]
        lines = data.split(end)[:-1]
        assert not any(b"\r" in line or b"\n" in line for line in lines), "another line end in " + name
        return [line.decode("latin-1") for line in lines]

    def exists(self, name):
        return os.path.exists(self.path(name))

    def run(self, args=None, line="socket", console=True, env=None, speed=None, bbs_pty=False, unread=False,
            pass_fds=(), caller_charset="utf-8", reports_cursor=False, program=None, typed_ahead=b"", caller_rows=25):
        """The door as a BBS starts it: "/FD" for a handed-over connection,
        a serial port number in the drop file otherwise. With bbs_pty the BBS
        runs it on a pseudo-terminal of its own (standard input, output and
        the controlling terminal), and PORTAL_CONSOLE is left unset. With
        unread the socket's buffers are small and nothing reads the caller's
        end, which is then door.caller itself. program: another door of the
        kit in place of hs12. typed_ahead: what the caller's side has sent
        before the door starts (the Enter that picked it on the BBS's menu).
        caller_rows: the height of the caller's terminal on a socket."""
        if args is None:
            args = ["hs12.cfg"] if line == "pty" else ["hs12.cfg", "/FD"]
        self.door = Door(self, list(args), line, console, env or {}, speed, bbs_pty, unread, pass_fds,
                         dict(charset=caller_charset, reports_cursor=reports_cursor, rows=caller_rows), program,
                         typed_ahead)
        return self.door

    def close(self):
        if self.door:
            self.door.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Door:
    """The real door, started in the node directory."""

    def __init__(self, node, args, line, console, env, speed, bbs_pty, unread, inherited, terminal_kind, program=None,
                 typed_ahead=b""):
        self.local = VirtualTerminal() if console else None
        self.caller = None
        self.bbs = None
        pass_fds = list(inherited)
        environ = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
        for name in ("PORTAL_LINE", "PORTAL_LINE_FD", "PORTAL_TELNET", "PORTAL_COM1", "PORTAL_CONSOLE"):
            environ.pop(name, None)
        environ["PORTAL_CONSOLE"] = self.local.name if console else "none"
        # libfaketime comes before the sanitizer runtime in a sanitizer build.
        environ["ASAN_OPTIONS"] = (environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
        door_end = None
        stdio = subprocess.DEVNULL
        start = None
        terminal = None
        if line == "stdio":
            # The BBS's own way: the caller's terminal is the door's standard
            # input and output and its controlling terminal.
            self.caller = terminal = VirtualTerminal(form_feed_clears=True)
            self.modes_before = self.caller.modes()
        elif bbs_pty:
            self.bbs = terminal = VirtualTerminal()
        if terminal:
            stdio = terminal.slave
            start = as_controlling_terminal(terminal.name)
            if not console:
                environ.pop("PORTAL_CONSOLE")
        if line == "socket":
            door_end, caller_end = socket.socketpair()
            if unread:
                for end in (door_end, caller_end):
                    for option in (socket.SO_SNDBUF, socket.SO_RCVBUF):
                        end.setsockopt(socket.SOL_SOCKET, option, 4096)
                self.caller = caller_end
            else:
                self.caller = VirtualTerminal(sock=caller_end, form_feed_clears=True, **terminal_kind)
            environ["PORTAL_LINE_FD"] = str(door_end.fileno())
            pass_fds.append(door_end.fileno())
        elif line == "pty":
            self.caller = VirtualTerminal(form_feed_clears=True)
            environ["PORTAL_COM1"] = self.caller.name
        elif line == "tcp":
            # The door connects to the BBS, which listens on loopback.
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            environ["PORTAL_LINE"] = "tcp:127.0.0.1:%d" % listener.getsockname()[1]
        environ.update(env)
        assert FAKETIME_LIBRARY, "libfaketime is not installed"
        environ["LD_PRELOAD"] = " ".join(filter(None, (FAKETIME_LIBRARY, environ.pop("EXTRA_PRELOAD", None))))
        environ["FAKETIME"] = "@" + START + (" x%s" % speed if speed else "")
        environ["FAKETIME_DONT_FAKE_MONOTONIC"] = "0"
        if typed_ahead:
            self.caller.type(typed_ahead)
        argv = [os.path.abspath(program or HS12)] + args
        self.proc = subprocess.Popen(argv, cwd=node.dir, env=environ, pass_fds=pass_fds, preexec_fn=start,
                                     stdin=stdio, stdout=stdio, stderr=subprocess.PIPE)
        if door_end is not None:
            door_end.close()
        if line == "tcp":
            listener.settimeout(10)
            self.caller = VirtualTerminal(sock=listener.accept()[0], form_feed_clears=True)
            listener.close()

    def wait_until_started(self, timeout=5):
        """Until the process runs the door's own code: it holds its ending signals."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with open("/proc/%d/status" % self.proc.pid) as f:
                held = next(int(line.split()[1], 16) for line in f if line.startswith("SigBlk:"))
            if held & (1 << (signal.SIGTERM - 1)):
                return
            time.sleep(0.0002)
        raise AssertionError("the door never held its signals")

    def type(self, data, pause=0.02):
        for byte in data:
            self.caller.type(bytes([byte]))
            time.sleep(pause)

    def hang_up(self):
        self.caller.close()

    def wait(self, timeout=30):
        code = self.proc.wait(timeout)
        self.stderr = self.proc.stderr.read().decode(errors="replace")
        if self.local:
            self.local.settle(quiet=0.2)  # the last drawing may still be on its way
        return code

    def sent(self):
        """Everything the door sent to the caller."""
        if self.caller.slave is None:
            self.caller.reader.join(5)
        else:
            time.sleep(0.2)
        with self.caller.lock:
            return bytes(self.caller.received)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        forget_faketime(self.proc.pid)
        self.proc.stderr.close()
        for vt in (self.local, self.caller, self.bbs):
            if vt:
                vt.close()
