"""The watch and the sysop end to end: an idle caller, a caller out of time,
a hang-up and the BBS's signals, and the sysop's keys, chat and shell at the
local console, with the clock sped up by faketime where time matters."""
import fcntl
import os
import random
import select
import signal
import socket
import stat
import struct
import sys
import termios
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from node import DOOR_SYS, NAMES, Node, crlf, goodbye, shown  # noqa: E402
from vt import VirtualTerminal  # noqa: E402

PROMPT = "Name to play (ENTER for your log on name) > "
# The prompt on row 7 as the caller with ANSI gets it.
SHOWN_PROMPT = shown(7, 1, PROMPT.encode())
KEYS = {"F3": b"\x1bOR", "F4": b"\x1bOS", "F5": b"\x1b[15~", "F7": b"\x1b[18~", "F8": b"\x1b[19~",
        "F9": b"\x1b[20~", "F10": b"\x1b[21~", "Up": b"\x1bOA", "Right": b"\x1bOC", "Home": b"\x1bOH"}


class Watch(unittest.TestCase):
    def start(self, speed=None, door_sys=DOOR_SYS, env=None):
        node = Node(door_sys=door_sys)
        self.addCleanup(node.close)
        door = node.run(speed=speed, env=env)
        door.local.wait_for(lambda vt: PROMPT.rstrip() in vt.row(7))
        return node, door

    def press(self, door, *names):
        for name in names:
            door.local.type(KEYS[name])
            time.sleep(0.15)

    def test_an_idle_caller_is_timed_out(self):
        node, door = self.start(speed=25)
        self.assertEqual(door.wait(60), 0)
        sent = door.sent()
        timeout = b"\r\n\r\n" + shown(9, 20, b"Keyboard timeout after 5.0 minutes . . .", b"1;31;40") + b"\a\r\n"
        self.assertTrue(sent.endswith(SHOWN_PROMPT + timeout + goodbye(11)), sent[-200:])
        # 30 minutes at 12:00:00; the door ends 301 seconds after the prompt
        # plus a 3-second pause, in minute 12:05 even with a slow start.
        self.assertEqual(node.lines("door.sys")[18], "25")
        self.assertEqual(node.read("game/door.sys"), crlf(DOOR_SYS), "the log-on name for the next door")

    def test_a_caller_with_one_minute_left_is_told_at_the_prompt(self):
        lines = list(DOOR_SYS)
        lines[18] = "1"
        node, door = self.start(door_sys=lines)
        self.assertEqual(door.wait(), 0)
        expired = b"\r\n" + shown(8, 23, b"Sorry, but your time has expired!", b"1;31;40") + b"\a\r\n"
        self.assertTrue(door.sent().endswith(SHOWN_PROMPT + expired + goodbye(10)), door.sent()[-150:])

    def test_a_caller_who_types_but_never_reads_is_still_timed_out(self):
        """The echo fills the connection and the door waits in its write: the
        inactivity time-out and the time limit end the call from there, with
        the drop file written back."""
        speed = 40
        for minutes, limit, left in (("30", 300, ("25", "24")), ("3", 120, ("1",))):
            with self.subTest(minutes_left=minutes):
                lines = list(DOOR_SYS)
                lines[18] = minutes
                node = Node(door_sys=lines)
                self.addCleanup(node.close)
                door = node.run(speed=speed, unread=True)
                door.local.wait_for(lambda vt: PROMPT.rstrip() in vt.row(7))
                started = time.monotonic()
                refused = 0
                while time.monotonic() < started + 1:  # typed and rubbed out: the echo never ends
                    try:
                        door.caller.send(b"x\x7f", socket.MSG_DONTWAIT)
                    except BlockingIOError:
                        refused += 1
                    time.sleep(0.005)
                self.assertGreater(refused, 0, "the door stopped taking the caller's typing")
                self.assertEqual(door.wait(limit / speed + 20), 0)
                self.assertGreater(time.monotonic() - started, limit / speed * 0.8, "not before the limit")
                self.assertIn(node.lines("door.sys")[18], left)
                self.assertEqual(node.read("game/door.sys"), crlf(lines), "the log-on name for the next door")

    def test_the_bbs_signals_end_the_call_with_the_drop_file_written(self):
        for sig in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=sig):
                node, door = self.start()
                door.proc.send_signal(sig)
                self.assertEqual(door.wait(5), 0)
                self.assertEqual(door.local.text_at(10, 20, 33), "Carrier lost ... Loading Test BBS")
                self.assertEqual(node.lines("door.sys")[18], "30")
                self.assertEqual(node.read("game/door.sys"), crlf(DOOR_SYS), "the log-on name for the next door")

    def test_every_way_out_before_the_choice_leaves_this_callers_own_copy(self):
        """An earlier caller's copy is in the game's folder: whatever ends this
        call before the choice, the next door reads this caller's log-on name."""
        one_minute = list(DOOR_SYS)
        one_minute[18] = "1"
        cases = {
            "hang-up": (DOOR_SYS, NAMES, lambda door: door.hang_up()),
            "SIGTERM": (DOOR_SYS, NAMES, lambda door: door.proc.send_signal(signal.SIGTERM)),
            "SIGHUP": (DOOR_SYS, NAMES, lambda door: door.proc.send_signal(signal.SIGHUP)),
            "F8": (DOOR_SYS, NAMES, lambda door: self.press(door, "F8")),
            "out of time": (one_minute, NAMES, None),
            "no names.dat": (DOOR_SYS, None, None),
        }
        earlier = list(DOOR_SYS)
        earlier[9], earlier[25] = "RAVEN", "12"  # another caller's alias and user record
        for way, (door_sys, names, end) in cases.items():
            with self.subTest(way=way):
                node = Node(door_sys=door_sys, names=names)
                self.addCleanup(node.close)
                node.write("game/door.sys", crlf(earlier))
                door = node.run(speed=10)
                if end:
                    door.local.wait_for(lambda vt: PROMPT.rstrip() in vt.row(7))
                    end(door)
                self.assertEqual(door.wait(10), 0)
                self.assertEqual(node.read("game/door.sys"), crlf(door_sys))

    def test_every_signal_that_would_end_the_door_ends_it_through_its_way_out(self):
        ending = [signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO,
                  signal.SIGPWR, signal.SIGXCPU, signal.SIGINT, signal.SIGQUIT, signal.SIGRTMIN, signal.SIGRTMAX]
        for sig in ending:
            with self.subTest(signal=sig):
                node = Node()
                self.addCleanup(node.close)
                door = node.run(console=False)
                door.caller.wait_for(lambda vt: PROMPT in vt.row(7))
                door.proc.send_signal(sig)
                self.assertEqual(door.wait(10), 0)
                self.assertEqual(node.lines("door.sys")[15], "42", "written back")
                self.assertEqual(node.read("game/door.sys"), crlf(DOOR_SYS), "this caller's own copy")

    def test_the_ending_signals_are_caught_before_any_other_code_runs(self):
        """A BBS may hang up the moment it has started the door: the handlers
        are in place before even the libraries' initializers run."""
        probe = os.environ.get("DISPOSITION_PROBE", "build/tests/libdisposition_probe.so")
        node = Node()
        self.addCleanup(node.close)
        out = node.path("dispositions")
        door = node.run(console=False, env={"DISPOSITION_PROBE_OUT": out, "EXTRA_PRELOAD": os.path.abspath(probe)})
        door.wait_until_started()
        door.proc.send_signal(signal.SIGTERM)
        self.assertEqual(door.wait(), 0)
        with open(out) as f:
            self.assertEqual(f.read(), "".join("%d held\n" % sig for sig in (signal.SIGHUP, signal.SIGTERM,
                                                                              signal.SIGUSR1, signal.SIGALRM,
                                                                              signal.SIGRTMIN)))

    def test_a_hang_up_ends_a_door_handed_it_ignored(self):
        """A BBS started under nohup hands its doors SIGHUP ignored."""
        node = Node()
        self.addCleanup(node.close)
        theirs = signal.signal(signal.SIGHUP, signal.SIG_IGN)
        try:
            door = node.run(console=False)
        finally:
            signal.signal(signal.SIGHUP, theirs)
        door.wait_until_started()
        door.proc.send_signal(signal.SIGHUP)
        self.assertEqual(door.wait(10), 0)
        self.assertEqual(node.lines("door.sys")[15], "42", "written back")

    def test_a_signal_in_the_first_milliseconds_still_ends_the_call_properly(self):
        rng = random.Random(6)
        for run in range(100):
            sig = (signal.SIGHUP, signal.SIGTERM)[run % 2]
            node = Node()
            self.addCleanup(node.close)
            door = node.run(console=False)
            door.wait_until_started()
            time.sleep(rng.uniform(0, 0.02))
            door.proc.send_signal(sig)
            self.assertEqual(door.wait(10), 0, "run %d, signal %d" % (run, sig))
            self.assertEqual(node.lines("door.sys")[15], "42", "run %d: written back" % run)
            node.close()

    def test_f8_says_goodbye(self):
        node, door = self.start()
        self.press(door, "F8")
        self.assertEqual(door.wait(), 0)
        self.assertTrue(door.sent().endswith(SHOWN_PROMPT + goodbye(8)), door.sent()[-150:])
        self.assertEqual(node.lines("door.sys")[18], "30")

    def finish(self, door):
        door.type(b"\r")
        self.assertEqual(door.wait(), 0)

    def test_time_level_and_flags_from_the_sysop(self):
        node, door = self.start()
        self.press(door, "Up", "Up", "Right", "F3", "F4", "F7")
        door.local.wait_for(lambda vt: vt.row(25).startswith("  F3=Print[Y]  F4=Page[N]"))
        self.finish(door)
        written = node.lines("door.sys")
        self.assertEqual(written[18], "40", "Up twice: ten minutes more")
        self.assertEqual(written[14], "101", "Right: one level more")
        self.assertEqual(written[6:9], ["Y", "N", "Y"], "F3, F4 and F7 flip printer, page bell and alarm")

    def test_home_shows_the_key_help(self):
        node, door = self.start()
        self.press(door, "Home")
        door.local.wait_for(lambda vt: vt.row(25).startswith("  F3=Print[N]  F4=Page[Y]  F5=Shell  F7=Alarm[N]"))
        self.assertTrue(door.local.row(24).startswith("1  \u2191 = Add Time     \u2193 = Subtract Time"),
                        door.local.row(24))
        self.press(door, "Home")
        door.local.wait_for(lambda vt: vt.row(25).startswith("G (12-20-26)"))
        self.finish(door)

    def test_f9_switches_the_local_screen_off_and_on(self):
        node, door = self.start()
        self.press(door, "F9")
        door.local.wait_for(lambda vt: all(not row.strip() for row in vt.rows()))
        door.type(b"nigh")
        time.sleep(0.3)
        self.assertTrue(all(not row.strip() for row in door.local.rows()), "nothing shown while off")
        self.press(door, "F9")
        door.local.wait_for(lambda vt: vt.row(24).startswith("1 (2400) JOHN SMITH"))
        door.type(b"t owl\r")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(node.lines("game/door.sys")[9], "night owl")

    def test_chat_with_the_caller(self):
        node, door = self.start()
        caller = door.caller
        caller.wait_for(lambda vt: PROMPT.rstrip() in vt.row(7))
        before = caller.rows()[:23]
        door.type(b"the ")
        self.press(door, "F10")
        caller.wait_for(lambda vt: vt.row(1).startswith("Sysop CHAT active at 12:00"))
        shown = lambda text: lambda vt: any(text in row for row in vt.rows())  # noqa: E731
        door.type(b"hello sysop\r")
        caller.wait_for(shown("hello sysop"))
        door.local.type(b"hi caller\r")
        caller.wait_for(shown("hi caller"))
        door.local.wait_for(lambda vt: "hello sysop" in vt.row(3) and "hi caller" in vt.row(4))
        door.local.type(b"\x1b")
        caller.wait_for(shown("Sysop CHAT ended at 12:00"))
        caller.wait_for(shown("Press (ENTER) to Continue"))
        door.type(b"\r")
        caller.wait_for(lambda vt: vt.rows()[:6] == before[:6])
        caller.settle()
        self.assertEqual(caller.rows()[:6], before[:6], "the caller's screen is repainted as it was")
        self.assertTrue(caller.row(7).startswith(PROMPT + "the"), caller.row(7))
        door.type(b"blade\r")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(node.lines("game/door.sys")[9], "the blade", "the input goes on where it stood")

    def test_shell_to_the_sysops_command_interpreter(self):
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, "shell")
            with open(script, "w") as f:
                f.write("#!/bin/sh\necho shell ran > %s/marker\nsleep 0.3\n" % tmp)
            os.chmod(script, stat.S_IRWXU)
            node, door = self.start(env={"SHELL": script})
            caller = door.caller
            self.press(door, "F5")
            caller.wait_for(lambda vt: any("Sysop has exited to DOS ..." in row for row in vt.rows()))
            caller.wait_for(lambda vt: any("I'm back. Thanks for waiting!" in row for row in vt.rows()))
            caller.wait_for(lambda vt: any("Press (ENTER) to Continue" in row for row in vt.rows()))
            self.assertTrue(os.path.exists(os.path.join(tmp, "marker")))
            door.type(b"\r")
            caller.wait_for(lambda vt: vt.row(2).startswith("JOHN SMITH - THE BLADE"))
            self.finish(door)

    def test_the_bbs_ends_the_door_in_a_chat_or_at_press_enter(self):
        for stage in ("chat", "press enter"):
            with self.subTest(stage=stage):
                node, door = self.start()
                self.press(door, "F10")
                door.caller.wait_for(lambda vt: vt.row(1).startswith("Sysop CHAT active"))
                if stage == "press enter":
                    door.local.type(b"\x1b")
                    door.caller.wait_for(lambda vt: any("Press (ENTER)" in row for row in vt.rows()))
                door.proc.send_signal(signal.SIGTERM)
                self.assertEqual(door.wait(5), 0)
                self.assertEqual(node.lines("door.sys")[18], "30")



class UnreadTerminal:
    """A pseudo-terminal of 80 x 25 that nobody reads, as a frozen ssh session
    or a paused terminal is; read() starts reading it through a terminal emulator."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.name = os.ttyname(self.slave)
        self.vt = None

    def fileno(self):
        return self.master

    def shutdown(self, how):
        pass

    def read(self):
        self.vt = VirtualTerminal(sock=self)
        return self.vt

    def close(self):
        """Called by the terminal emulator that reads it, too."""
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def release(self):
        (self.vt or self).close()


class FrozenConsole(unittest.TestCase):
    """The caller never waits on the sysop's screen."""

    def start(self, speed=None):
        console = UnreadTerminal()
        self.addCleanup(console.release)
        node = Node()
        self.addCleanup(node.close)
        door = node.run(console=False, env={"PORTAL_CONSOLE": console.name}, speed=speed)
        door.caller.wait_for(lambda vt: PROMPT in vt.row(7))
        return node, door, console

    def keys(self, door, count):
        """One key at a time, each drawn on its own: more than the terminal's
        buffer holds. A door that stops reading its caller fails the test."""
        for i in range(count):
            if not select.select([], [door.caller.master], [], 5)[1]:
                self.fail("the door stopped taking the caller's keys after %d" % i)
            door.caller.type(b"x" if i % 2 == 0 else b"\x7f")
            time.sleep(0.002)

    def test_the_caller_types_on_while_the_console_takes_nothing(self):
        node, door, console = self.start()
        self.keys(door, 1000)
        door.type(b"the blade")
        door.caller.wait_for(lambda vt: PROMPT + "the blade" in vt.row(7))
        vt = console.read()
        vt.wait_for(lambda vt: PROMPT + "the blade" in vt.row(7))
        door.type(b"\r")
        self.assertEqual(door.wait(10), 0)
        self.assertEqual(node.lines("game/door.sys")[9], "the blade")

    def test_the_watch_ends_the_call_while_the_console_takes_nothing(self):
        node, door, console = self.start(speed=25)
        self.keys(door, 1000)
        self.assertEqual(door.wait(60), 0)
        self.assertIn(b"Keyboard timeout", door.sent())
        self.assertEqual(node.lines("door.sys")[18], "25")

if __name__ == "__main__":
    unittest.main()
