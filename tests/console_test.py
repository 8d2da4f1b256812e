"""The local console on a real pseudo-terminal: the screen model as a terminal
emulator shows it, the sysop's keys as the door receives them, the shell, and
the terminal given back on every way out."""
import fcntl
import os
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "e2e"))
from node import FAKETIME_LIBRARY, forget_faketime  # noqa: E402
from vt import LineProgram, VirtualTerminal  # noqa: E402

PROBE = sys.argv.pop(1) if len(sys.argv) > 1 else "build/bin/console_probe"


class Console(unittest.TestCase):
    def start(self, **env):
        self.vt = VirtualTerminal()
        self.original_modes = self.vt.modes()
        environ = dict(os.environ, PORTAL_CONSOLE=self.vt.name, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for name, value in env.items():
            if value is None:
                environ.pop(name, None)
            else:
                environ[name] = value
        self.probe = LineProgram([PROBE], env=environ)
        self.addCleanup(self.probe.kill)
        self.addCleanup(self.vt.close)
        return self.probe.line()

    def dump(self):
        rows = []
        for _ in range(25):
            line = self.probe.line()
            self.assertTrue(line.startswith("row "), line)
            attrs, text = line[4:164], line[165:]
            rows.append((text, [int(attrs[i:i + 2], 16) for i in range(0, 160, 2)]))
        _, row, col, shown = self.probe.line().split()
        return rows, (int(row), int(col), shown == "1")

    def assertShows(self, model):
        rows, cursor = model
        try:
            self.vt.wait_for(lambda vt: all(vt.row(r) == text for r, (text, _) in enumerate(rows, start=1)), 5)
        except AssertionError:
            pass  # compared row by row below, for a clear message
        self.vt.settle()
        for r, (text, attrs) in enumerate(rows, start=1):
            self.assertEqual(self.vt.row(r), text, "row %d" % r)
            shown = [self.vt.attr(r, c) for c in range(1, 81)]
            self.assertEqual(["%02x" % a for a in shown], ["%02x" % a for a in attrs], "colours of row %d" % r)
        self.assertEqual(self.vt.cursor(), cursor)

    def test_scene_and_its_changes_are_drawn_as_in_the_model(self):
        self.assertEqual(self.start(), "attached")
        self.probe.send("scene")
        self.assertShows(self.dump())
        before = self.vt.bytes_received()
        self.probe.send("change")
        self.assertShows(self.dump())
        self.assertLess(self.vt.bytes_received() - before, 400, "only the changed cells are drawn")

    def test_any_terminal_type_falls_back_to_one_that_can_draw(self):
        for term in (None, "dumb", "no-such-terminal"):
            with self.subTest(term=term):
                self.assertEqual(self.start(TERM=term), "attached")
                self.probe.send("scene")
                self.assertShows(self.dump())
                self.probe.send("quit")
                self.probe.wait()

    def test_without_a_utf8_locale_pc_characters_are_plain_ascii(self):
        self.start(LANG="C", LC_ALL="C")
        self.probe.send("scene")
        self.dump()
        self.vt.settle()
        self.assertEqual(self.vt.text_at(5, 1, 18), "+--+--+ +-+-+ ####")
        self.assertEqual(self.vt.text_at(1, 1, 10), "cyan text ")

    def test_headless_draws_nothing(self):
        self.assertEqual(self.start(PORTAL_CONSOLE="none"), "headless")
        self.probe.send("scene")
        self.dump()
        time.sleep(0.3)
        self.assertEqual(self.vt.bytes_received(), 0)

    def test_keys_come_out_as_pc_key_texts(self):
        keys = [
            ("F1", b"\x1bOP", "00 3b"), ("F2", b"\x1bOQ", "00 3c"), ("F3", b"\x1bOR", "00 3d"),
            ("F4", b"\x1bOS", "00 3e"), ("F5", b"\x1b[15~", "00 3f"), ("F6", b"\x1b[17~", "00 40"),
            ("F7", b"\x1b[18~", "00 41"), ("F8", b"\x1b[19~", "00 42"), ("F9", b"\x1b[20~", "00 43"),
            ("F10", b"\x1b[21~", "00 44"), ("F1 of a Linux console", b"\x1b[[A", "00 3b"),
            ("Up", b"\x1bOA", "00 48"), ("Down", b"\x1bOB", "00 50"), ("Left", b"\x1bOD", "00 4b"),
            ("Right", b"\x1bOC", "00 4d"), ("Up, normal cursor mode", b"\x1b[A", "00 48"),
            ("Home", b"\x1bOH", "00 47"), ("Home, other form", b"\x1b[1~", "00 47"), ("End", b"\x1bOF", "00 4f"),
            ("PgUp", b"\x1b[5~", "00 49"), ("PgDn", b"\x1b[6~", "00 51"), ("Ins", b"\x1b[2~", "00 52"),
            ("Del", b"\x1b[3~", "00 53"), ("Alt-X", b"\x1bx", "00 2d"), ("Alt-N", b"\x1bn", "00 31"),
            ("Alt-X shifted", b"\x1bX", "00 2d"), ("Esc", b"\x1b", "1b"), ("a", b"a", "61"), ("Z", b"Z", "5a"),
            ("Enter", b"\r", "0d"), ("Backspace", b"\x7f", "08"), ("Ctrl-H", b"\x08", "08"), ("digit", b"7", "37"),
            ("e acute, typed on a UTF-8 terminal", "é".encode(), "82"),
            ("a box line, three bytes of UTF-8", "─".encode(), "c4"),
        ]
        self.start()
        self.probe.send("keys")
        self.assertEqual(self.probe.line(), "keys")
        for name, sequence, expected in keys:
            with self.subTest(key=name):
                self.vt.type(sequence)
                self.assertEqual(self.probe.line(), "key " + expected)

    def test_characters_the_pc_has_not_are_no_keys(self):
        self.start()
        self.probe.send("keys")
        self.assertEqual(self.probe.line(), "keys")
        self.vt.type("ő😀".encode() + b"a")
        self.assertEqual(self.probe.line(), "key 61")

    def test_sequences_of_keys_the_pc_has_not_are_skipped_whole(self):
        self.start()
        self.probe.send("keys")
        self.assertEqual(self.probe.line(), "keys")
        for sequence in (b"\x1b[I", b"\x1b[200~", b"\x1b[1;2P", b"\x1bOj", b"\x1b[", b"\x1b[1\r"):
            with self.subTest(sequence=sequence):
                self.vt.type(sequence)
                time.sleep(0.1)  # longer than the console waits for the rest of a sequence
                self.vt.type(b"a")
                if sequence.endswith(b"\r"):
                    self.assertEqual(self.probe.line(), "key 0d", "the byte that breaks a sequence off counts")
                self.assertEqual(self.probe.line(), "key 61")

    def test_shell_runs_on_the_console_in_its_normal_mode(self):
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, "shell")
            with open(script, "w") as f:
                f.write("#!/bin/sh\ntty > %s/tty\nstty -a > %s/modes\necho from-the-shell\n" % (tmp, tmp))
            os.chmod(script, stat.S_IRWXU)
            self.start(SHELL=script)
            self.probe.send("scene")
            model = self.dump()
            self.vt.settle()
            raw = self.vt.modes()
            self.assertFalse(raw[3] & termios.ECHO, "raw while the door draws")
            self.probe.send("shell")
            self.assertEqual(self.probe.line(), "back")
            with open(os.path.join(tmp, "tty")) as f:
                self.assertEqual(f.read().strip(), self.vt.name)
            with open(os.path.join(tmp, "modes")) as f:
                modes = f.read().split()
            self.assertIn("icanon", modes)
            self.assertIn("echo", modes)
            self.assertShows(model)
            self.assertFalse(self.vt.modes()[3] & termios.ECHO, "raw again after the shell")

    def test_a_local_key_cuts_a_pause_short(self):
        self.start()
        self.probe.send("pause")
        self.assertEqual(self.probe.line(), "pausing")
        started = time.monotonic()
        time.sleep(0.3)
        self.vt.type(b" ")
        self.assertEqual(self.probe.line(timeout=6), "paused")
        self.assertLess(time.monotonic() - started, 6)

    def test_clock_in_the_forms_the_door_uses(self):
        for fake, expected in (("2026-12-22 23:59:50", "12-22-2026 23:59:50 1439 86390"),
                               ("2027-01-02 00:00:07", "01-02-2027 00:00:07 0 7"),
                               ("1999-07-04 09:05:00", "07-04-1999 09:05:00 545 32700")):
            with self.subTest(at=fake):
                self.vt = VirtualTerminal()
                self.addCleanup(self.vt.close)
                env = dict(os.environ, PORTAL_CONSOLE="none", TZ="UTC")
                # libfaketime comes before the sanitizer runtime in a sanitizer build.
                env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
                # Preloaded, not through the faketime command, which leaves a
                # semaphore in /dev/shm behind each program it runs that is killed.
                env.update(LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="@" + fake)
                self.probe = LineProgram([PROBE], env=env)
                self.addCleanup(forget_faketime, self.probe.proc.pid)
                self.addCleanup(self.probe.kill)
                self.probe.line()
                self.probe.send("clock")
                self.assertEqual(self.probe.line(), expected)

    def attach(self, stdin, controlling, *options, console=None):
        """Where the console goes when the door is started this way."""
        env = dict(os.environ, TERM="xterm", LANG="C.UTF-8")
        env.pop("PORTAL_CONSOLE", None)
        if console:
            env["PORTAL_CONSOLE"] = console

        def start():
            os.setsid()
            if controlling:
                fd = os.open(self.vt.name, os.O_RDWR)
                fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
                os.close(fd)
        proc = subprocess.run([PROBE, "attach-only", *options], stdin=stdin, stdout=subprocess.PIPE,
                              env=env, preexec_fn=start, timeout=10)
        return proc.stdout.decode().split()[0]

    def test_a_remote_call_has_only_the_console_the_sysop_names(self):
        self.vt = VirtualTerminal()
        self.addCleanup(self.vt.close)
        other = VirtualTerminal()
        self.addCleanup(other.close)
        with open(os.devnull) as null:
            self.assertEqual(self.attach(self.vt.slave, True), "headless", "the controlling terminal may be the caller's")
            self.assertEqual(self.attach(null, True), "headless")
            self.assertEqual(self.attach(self.vt.slave, True, console=other.name), "attached")
            self.assertEqual(self.attach(self.vt.slave, True, console=self.vt.name), "attached", "named, so the sysop's")
            self.assertEqual(self.attach(null, True, console="/dev/null"), "headless", "not a terminal")

    def test_local_typed_by_the_sysop_takes_the_controlling_terminal(self):
        self.vt = VirtualTerminal()
        self.addCleanup(self.vt.close)
        with open(os.devnull) as null:
            self.assertEqual(self.attach(null, True, "typed-local"), "attached")
            self.assertEqual(self.attach(null, False, "typed-local"), "headless", "no terminal at all")
            self.assertEqual(self.attach(null, True, "typed-local", console="none"), "headless")

    def assertModesGivenBack(self):
        self.assertEqual(self.vt.modes(), self.original_modes)

    def test_terminal_given_back_at_the_end(self):
        self.start()
        self.probe.send("scene")
        self.dump()
        self.vt.settle()
        self.assertNotEqual(self.vt.modes(), self.original_modes)
        self.probe.send("quit")
        self.assertEqual(self.probe.wait(), 0)
        self.assertModesGivenBack()

    def test_terminal_given_back_when_the_bbs_ends_the_door(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig):
                self.start()
                self.probe.send("wait")
                self.assertEqual(self.probe.line(), "waiting")
                self.probe.proc.send_signal(sig)
                self.assertEqual(self.probe.wait(), 0)
                self.assertModesGivenBack()

    def test_terminal_given_back_after_a_crash(self):
        self.start()
        self.probe.send("scene")
        self.dump()
        self.vt.settle()
        self.probe.send("crash")
        self.assertEqual(self.probe.wait(), -signal.SIGABRT)
        self.assertModesGivenBack()


if __name__ == "__main__":
    unittest.main()
