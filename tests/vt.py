"""A pseudo-terminal read by a real terminal emulator (pyte), and a helper to
talk to programs line by line. Shared by the terminal and end-to-end tests."""
import fcntl
import os
import select
import struct
import subprocess
import termios
import threading
import time

import pyte
import pyte.graphics

# pyte 0.8 keeps no blink attribute; the harness records SGR 5 in the
# strikethrough slot, which nothing under test uses.
pyte.graphics.TEXT[5] = "+strikethrough"
pyte.graphics.TEXT[25] = "-strikethrough"

PC_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


def pc_colour(name, default):
    if name == "default":
        return default, False
    if name.startswith("bright") and name[6:] in PC_COLOURS:
        return PC_COLOURS.index(name[6:]), True
    return PC_COLOURS.index(name), False


class VirtualTerminal:
    """The master side of a pseudo-terminal, or one end of a socket: whatever
    arrives there is fed to an 80 x 25 terminal emulator."""

    def __init__(self, rows=25, cols=80, sock=None, form_feed_clears=False, charset="utf-8", reports_cursor=False):
        if sock is None:
            self.master, self.slave = os.openpty()
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            self.name = os.ttyname(self.slave)
        else:
            self.sock = sock
            self.master, self.slave, self.name = sock.fileno(), None, None
        self.screen = pyte.Screen(cols, rows)
        if reports_cursor:  # it answers ESC [ 6 n with where its cursor is, as real terminals do
            self.screen.write_process_input = lambda answer: os.write(self.master, answer.encode())
        self.stream = pyte.ByteStream(self.screen)
        self.received = bytearray()
        # A BBS caller's terminal clears its screen on a form feed.
        self.form_feed_clears = form_feed_clears
        # A terminal of the PC's character set shows each byte as its CP437 character.
        self.charset = charset
        self.lock = threading.Lock()
        self.last_output = time.monotonic()
        self.closing = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        # Never blocked inside read: a read in progress would keep a closed
        # master open, and the other side would never see the hang-up.
        while not self.closing:
            try:
                if not select.select([self.master], [], [], 0.05)[0]:
                    continue
                data = os.read(self.master, 65536)
            except (OSError, ValueError):
                return
            if not data:
                return
            with self.lock:
                self.received += data
                if self.form_feed_clears:
                    data = data.replace(b"\f", b"\x1b[2J\x1b[H")
                if self.charset == "cp437":
                    data = data.decode("cp437").encode()
                self.stream.feed(data)
                self.last_output = time.monotonic()

    def type(self, data):
        os.write(self.master, data)

    def settle(self, quiet=0.3, timeout=10):
        """Waits until nothing has been drawn for `quiet` seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                idle = time.monotonic() - self.last_output
            if idle >= quiet:
                return
            time.sleep(0.02)
        raise AssertionError("the terminal never went quiet")

    def wait_for(self, predicate, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                if predicate(self):
                    return
            time.sleep(0.02)
        with self.lock:
            raise AssertionError("never shown; the screen is:\n" + "\n".join(self.rows()))

    def rows(self):
        return [self.row(r) for r in range(1, self.screen.lines + 1)]

    def row(self, r):
        line = self.screen.buffer[r - 1]
        return "".join(line[c].data for c in range(self.screen.columns))

    def text_at(self, r, c, length):
        return self.row(r)[c - 1:c - 1 + length]

    def attr(self, r, c):
        """The cell's colours as a PC attribute byte."""
        ch = self.screen.buffer[r - 1][c - 1]
        fore, bright = pc_colour(ch.fg, 7)
        back, _ = pc_colour(ch.bg, 0)
        if ch.reverse:
            fore, back = back, fore
        return fore | (8 if ch.bold or bright else 0) | (back << 4) | (0x80 if ch.strikethrough else 0)

    def cursor(self):
        return self.screen.cursor.y + 1, self.screen.cursor.x + 1, not self.screen.cursor.hidden

    def bytes_received(self):
        with self.lock:
            return len(self.received)

    def modes(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.slave is None:
            try:
                self.sock.shutdown(2)  # wakes the reader and tells the peer at once
            except OSError:
                pass
            self.sock.close()
            return
        self.closing = True
        if self.reader is not threading.current_thread():
            self.reader.join(1)
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class LineProgram:
    """A program whose standard output is read line by line with a time limit."""

    def __init__(self, argv, env=None, **kwargs):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, **kwargs)
        self.buffer = b""

    def send(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def line(self, timeout=10):
        end = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise AssertionError("no line from the program; so far: %r" % self.buffer)
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("the program ended; so far: %r" % self.buffer)
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8")

    def wait(self, timeout=10):
        return self.proc.wait(timeout)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
