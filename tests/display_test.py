"""The output routines through real terminal emulators: what the caller's
terminal shows, what the sysop's terminal shows, and a saved screen repainted."""
import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from vt import LineProgram, VirtualTerminal  # noqa: E402

PROBE = sys.argv.pop(1) if len(sys.argv) > 1 else "build/bin/display_probe"


class Output(unittest.TestCase):
    def setUp(self):
        door_end, caller_end = socket.socketpair()
        self.caller = VirtualTerminal(sock=caller_end)
        self.local = VirtualTerminal()
        env = dict(os.environ, PORTAL_CONSOLE=self.local.name, PORTAL_LINE_FD=str(door_end.fileno()),
                   TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.probe = LineProgram([PROBE], env=env, pass_fds=[door_end.fileno()])
        door_end.close()
        self.addCleanup(self.probe.kill)
        self.addCleanup(self.caller.close)
        self.addCleanup(self.local.close)
        self.assertEqual(self.probe.line(), "ready")

    def model(self):
        rows = []
        while True:
            line = self.probe.line()
            if line == "done":
                return rows
            rows.append((line[165:], [int(line[4 + i:6 + i], 16) for i in range(0, 160, 2)]))

    def shown(self, vt):
        return [(vt.row(r), [vt.attr(r, c) for c in range(1, 81)]) for r in range(1, 24)]

    def wait_until_shown(self, vt, rows):
        try:
            vt.wait_for(lambda v: all(v.row(r) == text for r, (text, _) in enumerate(rows, start=1)), 5)
        except AssertionError:
            pass
        vt.settle()

    def assertSame(self, shown, model, where):
        # A blank shows only its background; its foreground and blink are invisible.
        def visible(text, attrs):
            return ["%02x" % (a & 0x70 if ch == " " else a) for ch, a in zip(text, attrs)]
        for r, ((text, attrs), (want_text, want_attrs)) in enumerate(zip(shown, model), start=1):
            self.assertEqual(text, want_text, "%s row %d" % (where, r))
            self.assertEqual(visible(text, attrs), visible(want_text, want_attrs), "%s colours of row %d" % (where, r))

    def test_a_written_screen_shows_alike_on_both_sides(self):
        self.probe.send("screen")
        model = self.model()
        for vt, where in ((self.caller, "caller"), (self.local, "local")):
            self.wait_until_shown(vt, model)
            self.assertSame(self.shown(vt), model, where)
        c = self.caller
        self.assertEqual(c.text_at(2, 24, 31), "Title in bright red and magenta", "centred")
        self.assertEqual([c.attr(2, 24), c.attr(2, 33), c.attr(2, 48)], [0x03, 0x0C, 0x0D])
        self.assertEqual(c.text_at(5, 10, 14), "yellow on blue")
        self.assertEqual(c.attr(5, 10), 0x1E)
        self.assertEqual(c.attr(7, 1), 0x8B, "blinking bright cyan")
        self.assertEqual(c.text_at(9, 1, 50), "yellow brown blue green blinking outer inner after")
        self.assertEqual([c.attr(9, col) for col in (1, 8, 14, 19, 25, 34, 40, 46)],
                         [0x0E, 0x06, 0x09, 0x0A, 0x8B, 0x0D, 0x0C, 0x07])
        self.assertEqual(c.text_at(12, 1, 6), "XXXX  ")
        self.assertEqual([c.attr(12, 4), c.attr(12, 5), c.attr(12, 80)], [0x0F, 0x4F, 0x4F])
        self.assertEqual(c.text_at(21, 1, 16), "                ", "two line breaks leave a blank row")
        self.assertEqual(c.text_at(22, 1, 16), "after two breaks")
        self.assertEqual(c.text_at(23, 26, 27), " Press (ENTER) to Continue ")
        self.assertEqual([c.attr(23, 26), c.attr(23, 34)], [0x0C, 0x8F])

    def test_a_saved_screen_is_repainted_as_it_was(self):
        self.probe.send("screen")
        before = self.model()
        self.wait_until_shown(self.caller, before)
        caller_before = self.shown(self.caller)
        self.probe.send("save")
        self.assertEqual(self.probe.line(), "saved")
        self.probe.send("mess")
        self.assertEqual(self.probe.line(), "messed")
        self.caller.wait_for(lambda v: "something else" in v.row(4))
        self.probe.send("restore")
        after = self.model()
        self.assertSame([(t, a) for t, a in after], before, "model")
        self.wait_until_shown(self.caller, before)
        self.assertSame(self.shown(self.caller), caller_before, "caller")
        self.wait_until_shown(self.local, before)
        self.assertSame(self.shown(self.local), before, "local")


class Typing(unittest.TestCase):
    """The real line editor with the caller on a pseudo-terminal: what each
    side's terminal shows, and the line the door gets, in the caller's set."""

    def type_line(self, charset, typed, plain=False):
        caller = VirtualTerminal(charset=charset, form_feed_clears=True)
        local = VirtualTerminal()
        self.addCleanup(caller.close)
        self.addCleanup(local.close)
        env = dict(os.environ, PORTAL_CONSOLE=local.name, PORTAL_LINE_FD=str(caller.slave), TERM="xterm",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        probe = LineProgram([PROBE], env=env, pass_fds=[caller.slave])
        self.addCleanup(probe.kill)
        self.assertEqual(probe.line(), "ready")
        probe.send("input " + ("utf8" if charset == "utf-8" else "cp437") + (" plain" if plain else ""))
        self.assertEqual(probe.line(), "typing")
        caller.wait_for(lambda vt: vt.row(1).startswith("> "))
        for byte in typed:
            caller.type(bytes([byte]))
            time.sleep(0.005)
        line = probe.line()
        self.assertTrue(line.startswith("line "), line)
        caller.settle(0.1)
        local.settle(0.1)
        return bytes.fromhex(line[5:]), caller, local

    def test_characters_and_editing_keys(self):
        e = "é".encode()
        cases = (
            ("a UTF-8 character", "utf-8", b"Zo\xc3\xab\r", "Zoë".encode(), "> Zoë"),
            ("backspace over it", "utf-8", b"Zo\xc3\xab\x7fe\r", b"Zoe", "> Zoe"),
            ("Left, and typing inserts", "utf-8", b"Z\xc3\xab\x1b[Do\r", "Zoë".encode(), "> Zoë"),
            ("Home, Delete, End", "utf-8", b"xbcd\x1b[H\x1b[3~a\x1b[Fe\r", b"abcde", "> abcde"),
            ("Home and End in their other forms", "cp437", b"c\x1bOHb\x01a\x1b[4~d\x05e\r", b"abcde",
             "> abcde"),
            ("Right and a backspace in the middle", "utf-8", b"abxc\x1b[D\x1b[D\x1b[C\x7f\r", b"abc", "> abc"),
            ("Ctrl-W and Ctrl-U", "utf-8", b"one two\x17x\x15last\r", b"last", "> last"),
            ("a sequence cut short: its first byte is a CP437 character", "utf-8", b"a\xc3(b\r",
             "a├(b".encode(), "> a├(b"),
            ("a UTF-8 character from a caller taken for CP437", "cp437", b"Zo\xc3\xab\r", b"Zo\x89", "> Zoë"),
            ("a character CP437 lacks is refused", "cp437", b"\xc3\x98yvind\r", b"yvind", "> yvind"),
            ("a CP437 caller's character", "cp437", b"Zo\x89\r", b"Zo\x89", "> Zoë"),
            ("a UTF-8 row wraps at 80 characters", "utf-8", e * 74 + b" word\r", e * 74 + b" word", "> " + "é" * 74),
        )
        for name, charset, typed, line, row in cases:
            with self.subTest(name):
                got, caller, local = self.type_line(charset, typed)
                self.assertEqual(got, line)
                for vt, where in ((caller, "caller"), (local, "local")):
                    self.assertEqual(vt.row(1).rstrip(), row, where)
                if name.startswith("a UTF-8 row"):
                    self.assertEqual(caller.row(2).rstrip(), "word")
                if "refused" in name:
                    self.assertIn(b"\a", bytes(caller.received))

    def test_a_plain_caller_gets_no_cursor_movement(self):
        got, caller, local = self.type_line("utf-8", b"ab\x1b[Dc\x1b[H\r", plain=True)
        self.assertEqual(got, b"abc")
        self.assertNotIn(b"\x1b", bytes(caller.received))


if __name__ == "__main__":
    unittest.main()
