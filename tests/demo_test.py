"""tools/demo on a pseudo-terminal with the built door (HS12): it shows the
copy's line 10 and leaves nothing in TMPDIR, whether the caller answers the
prompt or the demo is interrupted while the door waits there.

    demo_test.py TOOLS_DEMO"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vt import VirtualTerminal  # noqa: E402

DEMO = os.path.abspath(sys.argv[1])
HS12 = os.environ["HS12"]
PROMPT = "Name to play"
LINE_10 = b"The next door reads on line 10 of "


class Demo:
    """tools/demo in a session of its own on a pseudo-terminal, with a
    TMPDIR of the test's and serial ports that are files of the test's."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="hs12-demo-")
        self.tmp = os.path.join(self.dir, "tmp")
        os.mkdir(self.tmp)
        self.terminal = VirtualTerminal()
        env = dict(os.environ, HS12=HS12, TMPDIR=self.tmp, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   **{"PORTAL_COM%d" % n: os.path.join(self.dir, "com%d" % n) for n in range(1, 5)})
        env.pop("PORTAL_CONSOLE", None)
        name = self.terminal.name

        def own_terminal():
            os.setsid()
            fd = os.open(name, os.O_RDWR)
            fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
            os.close(fd)

        slave = self.terminal.slave
        self.proc = subprocess.Popen([DEMO], stdin=slave, stdout=slave, stderr=slave, env=env, cwd=self.dir,
                                     preexec_fn=own_terminal)

    def at_prompt(self):
        self.terminal.wait_for(lambda t: any(PROMPT in row for row in t.rows()), timeout=30)
        self.terminal.settle()

    def end(self):
        try:
            code = self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("tools/demo did not end; the screen is:\n" + "\n".join(self.terminal.rows()))
        self.terminal.settle()
        return code

    def line_10(self):
        """What the demo said the copy holds on line 10."""
        shown = bytes(self.terminal.received)
        at = shown.find(LINE_10)
        assert at >= 0, shown[-2000:]
        return shown[at:].split(b"\n")[1].strip(b"\r\n ").decode()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.terminal.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class DemoTest(unittest.TestCase):
    def setUp(self):
        self.demo = Demo()
        self.addCleanup(self.demo.close)

    def test_enter_keeps_the_log_on_name_and_the_node_goes(self):
        self.demo.at_prompt()
        self.demo.terminal.type(b"\r")
        self.assertEqual(self.demo.end(), 0)
        self.assertEqual(self.demo.line_10(), "JOHN SMITH")
        self.assertEqual(os.listdir(self.demo.tmp), [])

    def test_a_granted_alias_reaches_line_10(self):
        self.demo.at_prompt()
        self.demo.terminal.type(b"night owl\r")
        self.assertEqual(self.demo.end(), 0)
        self.assertEqual(self.demo.line_10(), "night owl")
        self.assertEqual(os.listdir(self.demo.tmp), [])

    def interrupted(self, sig):
        self.demo.at_prompt()
        self.assertTrue(os.listdir(self.demo.tmp))
        os.kill(self.demo.proc.pid, sig)
        self.assertEqual(self.demo.end(), -sig)
        # The door ended the call as on a hang-up and wrote the caller's own name.
        self.assertEqual(self.demo.line_10(), "JOHN SMITH")
        self.assertEqual(os.listdir(self.demo.tmp), [])

    def test_interrupt(self):
        self.interrupted(signal.SIGINT)

    def test_terminate(self):
        self.interrupted(signal.SIGTERM)

    def test_hang_up(self):
        self.interrupted(signal.SIGHUP)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
