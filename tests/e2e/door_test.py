"""Handle Switch end to end: a caller on a real connection picks an alias,
the target file gets it in the source's name lines, DOOR.SYS goes back to the BBS."""
import os
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from node import CLEAR, DOOR_SYS, PLAIN_DOOR_SYS, Node, crlf, echoed, shown  # noqa: E402

PROMPT = b"Name to play (ENTER for your log on name) > "
LISTED = [b"", b"JOHN SMITH - THE BLADE", b"JOHN SMITH - NIGHT OWL", b"", b"HS12, Handle Switch v1.2",
          b"A PortalKit door - aliases are granted by your sysop"]
# To the caller with ANSI, rows 1 to 6 and the prompt on row 7, whose keys
# are echoed from column 45.
GREETING = CLEAR + b"".join(shown(row, 1, text) + b"\r\n" for row, text in enumerate(LISTED, 1)) + shown(7, 1, PROMPT)
# To a caller without it.
PLAIN_GREETING = b"\f" + b"".join(text + b"\r\n" for text in LISTED) + PROMPT


class Call(unittest.TestCase):
    def node(self, **kwargs):
        node = Node(**kwargs)
        self.addCleanup(node.close)
        return node

    def call(self, typed, line="socket", **kwargs):
        node = self.node(**kwargs)
        door = node.run(line=line)
        door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
        door.type(typed)
        self.assertEqual(door.wait(), 0)
        return node, door

    def test_caller_stream_of_a_door_sys_call(self):
        node, door = self.call(b"the blade\r")
        self.assertEqual(door.sent(), GREETING + echoed(7, 45, b"the blade") + b"\r\n")

    def test_line_20_says_whether_the_caller_has_ansi(self):
        """GR: the screen is cleared with ESC[2J and every text sent to its
        place in colour. NG: plain text and a form feed. The caller's screen
        is the same either way."""
        screens = []
        for graphics, stream in (("GR", GREETING + echoed(7, 45, b"the blade") + b"\r\n"),
                                 ("NG", PLAIN_GREETING + b"the blade\r\n")):
            with self.subTest(line_20=graphics):
                lines = list(DOOR_SYS)
                lines[19] = graphics
                node, door = self.call(b"the blade\r", door_sys=lines)
                self.assertEqual(door.sent(), stream)
                screens.append(door.caller.rows())
                self.assertEqual(node.lines("door.sys")[19], graphics, "line 20 goes back as it was")
                self.assertEqual(node.lines("game/door.sys")[9], "the blade")
        self.assertEqual(screens[1], screens[0])
        self.assertEqual(screens[0][6].rstrip(), (PROMPT + b"the blade").decode())

    def test_granted_alias_lands_on_line_10_as_typed(self):
        for typed, expected in ((b"the blade\r", "the blade"), (b"NiGhT OwL\r", "NiGhT OwL"),
                                (b"   The Blade  \r", "The Blade")):
            with self.subTest(typed=typed):
                node, _ = self.call(typed)
                target = node.lines("game/door.sys")
                self.assertEqual(target[9], expected)
                self.assertEqual(len(target), 52)
                self.assertEqual(target[:9] + target[10:], DOOR_SYS[:9] + DOOR_SYS[10:], "only line 10 changes")

    def test_a_sysops_link_at_the_target_stays_and_an_earlier_copy_leaves_nothing(self):
        """The target is a link into the next door's folder: each call,
        with an earlier caller's copy there or none, writes through it,
        and nothing of the earlier copy is left beside it."""
        node = self.node()
        os.mkdir(node.path("next"))
        os.symlink(node.path("next/door.sys"), node.path("game/door.sys"))
        for typed, alias in ((b"the blade\r", "the blade"), (b"night owl\r", "night owl")):
            with self.subTest(alias):
                door = node.run()
                door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
                door.type(typed)
                self.assertEqual(door.wait(), 0)
                self.assertTrue(os.path.islink(node.path("game/door.sys")))
                self.assertEqual(node.lines("next/door.sys")[9], alias)
                self.assertEqual(sorted(os.listdir(node.path("next"))), ["door.sys"])
                self.assertEqual(os.listdir(node.path("game")), ["door.sys"])

    def test_the_enter_that_picked_the_door_answers_nothing(self):
        """A BBS menu's hot key is taken without Enter, and WWIV hands over
        the CR NUL of the Enter that picked the chain: what reached the line
        before the door's first output is dropped, and the door waits for
        the caller's own answer."""
        for typed_ahead in (b"\r", b"\r\0", b"\r\n"):
            with self.subTest(typed_ahead=typed_ahead):
                node = self.node()
                door = node.run(typed_ahead=typed_ahead)
                door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
                time.sleep(0.3)
                self.assertIsNone(door.proc.poll(), "still at the prompt")
                door.type(b"night owl\r")
                self.assertEqual(door.wait(), 0)
                self.assertEqual(node.lines("game/door.sys")[9], "night owl")

    def test_wrong_alias_or_enter_alone_keeps_the_log_on_name(self):
        """Another caller's grant, none, only a start of a granted alias, or
        a part of one: the sysop granted none of these."""
        for typed in (b"raven\r", b"\r", b"titan\r", b"blade\r", b"T\r", b"THE\r", b"THE B\r",
                      b"the blade x\r"):
            with self.subTest(typed=typed):
                node, _ = self.call(typed)
                self.assertEqual(node.lines("game/door.sys")[9], "JOHN SMITH")

    def test_caller_without_grants_gets_no_prompt(self):
        node = self.node(names=["MARY JONES - RAVEN"])
        door = node.run()
        self.assertEqual(door.wait(), 0)
        self.assertEqual(door.sent(), CLEAR + shown(1, 1, b"") + b"\r\n")
        self.assertEqual(node.lines("game/door.sys")[9], "JOHN SMITH")

    def test_door_sys_goes_back_with_the_minutes_left(self):
        node = self.node()
        node.write(".door.sys.Xy12Ab", b"what a killed write-back left")
        door = node.run()
        door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
        door.type(b"\r")
        self.assertEqual(door.wait(), 0)
        self.assertFalse(node.exists(".door.sys.Xy12Ab"), "the leftover goes with the next write-back")
        written = node.lines("door.sys")
        expected = list(DOOR_SYS)
        expected[15] = "42"        # numbers come back in plain decimal
        expected[16] = "12-20-26"  # the date in the door's form
        expected[18] = "30"        # minutes left now
        expected[19] = "GR"        # graphics upper-cased
        expected[37] = "N"         # only an exact Y is on
        self.assertEqual(written, expected)

    def test_caller_on_standard_input_and_output(self):
        node = self.node()
        door = node.run(line="stdio", console=False)
        door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
        self.assertFalse(door.caller.modes()[3] & 0o10, "raw while the door runs: no echo by the terminal")
        door.type(b"the blade\r")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(door.sent(), GREETING + echoed(7, 45, b"the blade") + b"\r\n",
                         "nothing of the sysop's screen")
        self.assertEqual(door.caller.modes(), door.modes_before, "the terminal is given back")
        self.assertEqual(node.lines("game/door.sys")[9], "the blade")

    def test_caller_on_a_telnet_connection_the_door_opens(self):
        node = self.node()
        door = node.run(line="tcp", env={"PORTAL_TELNET": "1"})
        door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
        door.type(b"\xff\xfd\x01\xff\xfb\x1fthe\xff\xf1 blade\r\x00")  # DO ECHO, WILL NAWS, a NOP, CR NUL
        self.assertEqual(door.wait(), 0)
        self.assertEqual(door.sent(), b"\xff\xfb\x01\xff\xfb\x03" + GREETING + b"\xff\xfe\x1f" +
                         echoed(7, 45, b"the blade") + b"\r\n")
        self.assertEqual(node.lines("game/door.sys")[9], "the blade")

    def test_backspace_and_cursor_keys_of_a_stock_telnet_client(self):
        node = self.node()
        door = node.run(line="tcp", env={"PORTAL_TELNET": "1"})
        door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
        door.type(b"the bx\x7flade\x1b[D\x1b[A\x1bOC\r")  # DEL, then Left, Up and Right
        self.assertEqual(door.wait(), 0)
        moved = shown(7, 53, b"", b"1;37;40") + shown(7, 54, b"", b"1;37;40")  # Left and Right move the cursor
        self.assertTrue(door.sent().endswith(shown(7, 1, PROMPT) + echoed(7, 45, b"the bx") + b"\b \b" +
                                             echoed(7, 50, b"lade") + moved + b"\r\n"), door.sent()[-80:])
        self.assertEqual(node.lines("game/door.sys")[9], "the blade")

    def test_caller_on_a_serial_line(self):
        node, door = self.call(b"night owl\r", line="pty")
        self.assertEqual(door.sent(), GREETING + echoed(7, 45, b"night owl") + b"\r\n")
        self.assertEqual(node.lines("game/door.sys")[9], "night owl")

    def test_the_sysop_sees_the_call_and_the_status_line(self):
        node = self.node()
        door = node.run()
        door.local.wait_for(lambda vt: vt.row(25).startswith("G (12-20-26)"))
        local = door.local
        self.assertEqual(local.row(2).rstrip(), "JOHN SMITH - THE BLADE")
        self.assertEqual(local.row(7).rstrip(), PROMPT.decode().rstrip())
        self.assertTrue(local.row(24).startswith("1 (2400) JOHN SMITH"), local.row(24))
        self.assertEqual(local.text_at(24, 71, 9), " 15 11:45")
        self.assertEqual(local.text_at(25, 71, 9), " 30 12:00")
        door.type(b"the bx")
        local.wait_for(lambda vt: vt.row(7).rstrip().endswith("> the bx"))
        door.type(b"\x08lade\r")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(node.lines("game/door.sys")[9], "the blade")

    def test_the_sysop_can_answer_at_the_local_keyboard(self):
        node = self.node()
        door = node.run()
        door.local.wait_for(lambda vt: PROMPT.decode().rstrip() in vt.row(7))
        door.local.type(b"night owl\r")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(node.lines("game/door.sys")[9], "night owl")
        self.assertTrue(door.sent().endswith(shown(7, 1, PROMPT) + echoed(7, 45, b"night owl") + b"\r\n"),
                        "the caller sees what the sysop typed")

    def test_a_local_call_uses_no_line(self):
        lines = list(DOOR_SYS)
        lines[0] = "COM0:"
        node = self.node(door_sys=lines)
        door = node.run(line=None)
        door.local.wait_for(lambda vt: PROMPT.decode().rstrip() in vt.row(7))
        door.local.type(b"the blade\r")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(node.lines("game/door.sys")[9], "the blade")
        self.assertEqual(node.lines("door.sys")[0], "COM0:")

    def test_the_sysop_tries_the_door_locally(self):
        node = self.node(names=["SYSOP - THE BOSS", "JOHN SMITH - THE BLADE"])
        door_sys = node.read("door.sys")
        door = node.run(args=["hs12.cfg", "local"], line=None)
        door.local.wait_for(lambda vt: PROMPT.decode().rstrip() in "".join(vt.rows()))
        self.assertIn("SYSOP - THE BOSS", door.local.row(2))
        door.local.type(b"the boss\r")
        self.assertEqual(door.wait(), 0)
        target = node.lines("game/door.sys")
        self.assertEqual(target[9], "the boss", "the source and target of the configuration")
        self.assertEqual(target[:9], DOOR_SYS[:9])
        self.assertEqual(node.read("door.sys"), door_sys, "no drop file is written back")

    def test_local_without_a_configuration_says_what_it_needs(self):
        node = self.node()
        door = node.run(args=["LOCAL"], line=None, speed=10)
        sentence = ("Handle Switch needs its configuration file for the source and target files: "
                    "start it as hs12 <configuration file> LOCAL.")
        door.local.wait_for(lambda vt: "Handle Switch needs its configuration file" in "".join(vt.rows()))
        self.assertEqual(door.wait(), 0)
        self.assertEqual(door.stderr, sentence + "\n")
        self.assertFalse(node.exists("PORTAL.ERR"))
        self.assertFalse(node.exists("game/door.sys"))

    def test_short_and_long_source_files(self):
        for count, expected in ((5, 10), (52, 52), (130, 130)):
            with self.subTest(lines=count):
                node = self.node(config=["door.sys", "Test BBS", "source.txt", "game/door.sys"])
                node.write("source.txt", b"".join(b"line %d\r\n" % i for i in range(1, count + 1)))
                door = node.run()
                door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
                door.type(b"the blade\r")
                self.assertEqual(door.wait(), 0)
                target = node.lines("game/door.sys")
                self.assertEqual(len(target), expected)
                self.assertEqual(target[9], "the blade")
                if count == 5:
                    self.assertEqual(target[5:9], ["", "", "", ""])
                else:
                    self.assertEqual(target[-1], "line %d" % count)

    def test_the_name_lines_are_those_of_the_source_kind(self):
        node = self.node(config=["door.sys", "Test BBS", "dorinfo1.def", "game/door.sys"])
        source = [b"Test BBS", b"Sam", b"Sysop", b"COM1", b"2400 BAUD,N,8,1", b"0", b"JOHN", b"SMITH",
                  b"Springfield", b"1", b"100", b"30", b"-1"]
        node.write("dorinfo1.def", b"\n".join(source) + b"\n")
        door = node.run()
        door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
        door.type(b"night owl\r")
        self.assertEqual(door.wait(), 0)
        copy = source[:6] + [b"night", b"owl"] + source[8:]
        self.assertEqual(node.read("game/door.sys"), b"\n".join(copy) + b"\n", "LF ends kept, not the target's kind")

    def test_a_bbs_terminal_is_never_the_console_of_a_remote_call(self):
        """A BBS that runs doors on a pseudo-terminal, and a sysop who left out
        /FD: the door talks on the serial port, and the BBS's terminal, which
        is the caller's connection, gets no status bar and no shell."""
        with tempfile.TemporaryDirectory() as tmp:
            shell = os.path.join(tmp, "shell")
            with open(shell, "w") as f:
                f.write("#!/bin/sh\ntouch %s/shell-ran\n" % tmp)
            os.chmod(shell, 0o700)
            node = self.node()
            door = node.run(line="pty", console=False, bbs_pty=True, env={"SHELL": shell})
            door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
            modes = door.bbs.modes()
            modes[3] &= ~termios.ECHO  # what arrives there is then only what the door draws
            termios.tcsetattr(door.bbs.slave, termios.TCSANOW, modes)
            for key in (b"\x1b[15~", b"\x1bOH", b"\x1b[21~"):  # F5, Home, F10
                door.bbs.type(key)
                time.sleep(0.1)
            door.type(b"the blade\r")
            self.assertEqual(door.wait(), 0)
            self.assertEqual(door.bbs.bytes_received(), 0, "nothing drawn on the BBS's terminal")
            self.assertFalse(os.path.exists(os.path.join(tmp, "shell-ran")))
            self.assertEqual(node.lines("game/door.sys")[9], "the blade")

    def test_a_drop_file_that_says_local_never_gives_the_caller_the_console(self):
        """What BBSes write for remote callers on a pseudo-terminal: DOOR32.SYS
        comm type 0 with handle -1 (Synchronet's Standard I/O), DOOR.SYS with
        COM0: or LOCAL. Without /FD and with no console named, the caller's
        terminal, though it is the controlling one, stays the caller's line:
        no status bar, no sysop help, no shell, and the Up arrow raises no level."""
        door32 = ["0", "-1", "38400", "Synchronet 3.22", "7", "JOHN SMITH", "Johnny", "100", "30", "0", "1"]
        com0, speed_local = list(DOOR_SYS), list(DOOR_SYS)
        com0[0] = "COM0:"
        speed_local[1] = "LOCAL"
        cases = (("door32.sys", door32), ("door.sys", com0), ("door.sys", speed_local))
        for name, lines in cases:
            with self.subTest(drop_file=name, lines=lines[:2]), tempfile.TemporaryDirectory() as tmp:
                shell = os.path.join(tmp, "shell")
                with open(shell, "w") as f:
                    f.write("#!/bin/sh\ntouch %s/shell-ran\n" % tmp)
                os.chmod(shell, 0o700)
                node = self.node(door_sys=lines, config=[name, "Test BBS", "source", "game/door.sys"])
                node.write(name, b"".join(line.encode() + b"\r\n" for line in lines))
                node.write("source", b"".join(line.encode() + b"\r\n" for line in DOOR_SYS))
                door = node.run(args=["hs12.cfg"], line="stdio", console=False, env={"SHELL": shell})
                door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
                for key in (b"\x1bOH", b"\x1b[15~", b"\x1b[A", b"\x1b[21~"):  # Home, F5, Up, F10
                    door.type(key, pause=0.05)
                door.type(b"the blade\r")
                self.assertEqual(door.wait(), 0)
                # DOOR32.SYS emulation 0 is a terminal without ANSI; DOOR.SYS line 20 gr one with it.
                greeting = PLAIN_GREETING + b"the blade" if name == "door32.sys" else GREETING + echoed(
                    7, 45, b"the blade")
                self.assertEqual(door.sent(), greeting + b"\r\n", "the caller's screen only")
                self.assertFalse(os.path.exists(os.path.join(tmp, "shell-ran")))
                self.assertEqual(node.lines("game/door.sys")[9], "the blade")
                if name == "door.sys":
                    self.assertEqual(node.lines("door.sys")[14], "100", "the caller's level as the BBS gave it")
                self.assertEqual(door.caller.modes(), door.modes_before, "the terminal is given back")

    def test_grants_match_the_name_without_the_blanks_round_it(self):
        """DORINFOx.DEF with the handle alone on line 7 and an empty line 8, as
        WWIV and Synchronet write it for a caller with an alias, and ENiGMA's
        first word of the user name on both lines."""
        dorinfo = ["Test BBS", "Sam", "Sysop", "COM1", "2400 BAUD,N,8,1", "0", "", "", "Springfield", "1", "100",
                   "30"]
        cases = (("JOHNNY", "", "JOHNNY - THE BLADE"), ("  JSMITH", "JSMITH  ", "JSMITH JSMITH - THE BLADE"))
        for first, last, grant in cases:
            with self.subTest(name=(first, last)):
                lines = list(dorinfo)
                lines[6], lines[7] = first, last
                node = self.node(names=[grant], config=["dorinfo1.def", "Test BBS", "source", "game/door.sys"])
                node.write("dorinfo1.def", b"".join(line.encode() + b"\r\n" for line in lines))
                node.write("source", b"".join(line.encode() + b"\r\n" for line in DOOR_SYS))
                door = node.run()
                door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
                self.assertIn(grant, door.caller.rows()[1])
                door.type(b"the blade\r")
                self.assertEqual(door.wait(), 0)
                self.assertEqual(node.lines("game/door.sys")[9], "the blade")

    def test_many_grants_scroll_both_screens(self):
        """40 grants: each screen shows the listing's last rows, the banner,
        the credit and the prompt whole, on terminals of 24 and 25 rows, for
        ANSI and plain callers; an alias scrolled away is still granted."""
        aliases = ["ALIAS %02d" % n for n in range(1, 41)]
        names = ["JOHN SMITH - " + alias for alias in aliases]
        lines = [""] + names + ["", "HS12, Handle Switch v1.2", "A PortalKit door - aliases are granted by your sysop",
                                PROMPT.decode().rstrip()]
        plain = list(DOOR_SYS)
        plain[19] = "NG"
        for ansi, rows in ((True, 25), (True, 24), (False, 25)):
            with self.subTest(ansi=ansi, rows=rows):
                node = self.node(names=names, door_sys=DOOR_SYS if ansi else plain)
                door = node.run(caller_rows=rows)
                door.caller.wait_for(lambda vt: vt.row(rows).startswith(PROMPT.decode().rstrip()))
                door.caller.settle(0.2)
                self.assertEqual([row.rstrip() for row in door.caller.rows()], lines[-rows:])
                door.local.settle(0.2)
                self.assertEqual([row.rstrip() for row in door.local.rows()[:23]], lines[-23:], "the sysop's")
                door.type(b"alias 01")
                door.caller.wait_for(lambda vt: vt.row(rows).rstrip().endswith("> alias 01"))
                door.type(b"\r")
                self.assertEqual(door.wait(), 0)
                self.assertEqual(node.lines("game/door.sys")[9], "alias 01")

    def test_wide_letters_take_two_columns_on_the_callers_screen(self):
        """A grant of 300 wide letters wraps over rows of its own and leaves
        the banner, the credit and the prompt whole; typed wide letters are
        echoed side by side."""
        node = self.node(names=None)
        node.write("names.dat", ("JOHN SMITH - %s\r\nJOHN SMITH - 日本\r\n" % ("日" * 300)).encode())
        door = node.run(env={"PORTAL_CHARSET": "utf8"})
        door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
        door.caller.settle(0.2)
        rows = [row.rstrip() for row in door.caller.rows()]
        at = rows.index("HS12, Handle Switch v1.2")
        self.assertEqual(rows[at - 2].replace(" ", ""), "JOHNSMITH-日本")
        self.assertEqual(rows[at + 1], "A PortalKit door - aliases are granted by your sysop")
        self.assertTrue(rows[at + 2].startswith(PROMPT.decode().rstrip()))
        door.type("日本".encode())
        door.caller.wait_for(lambda vt: vt.row(at + 3).rstrip().endswith("> 日本"))
        self.assertEqual(door.caller.cursor()[1], len(PROMPT) + 5, "the cursor after both, two columns each")
        door.type(b"\x7f")
        door.caller.wait_for(lambda vt: vt.row(at + 3).rstrip().endswith("> 日"))
        self.assertEqual(door.caller.cursor()[1], len(PROMPT) + 3, "a backspace rubs out both columns")
        door.type("本".encode())
        door.caller.wait_for(lambda vt: vt.row(at + 3).rstrip().endswith("> 日本"))
        door.type(b"\r")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(node.lines("game/door.sys")[9], "JOHN SMITH", "CP437, the copy's set, has no 日")

    def test_hanging_up_at_the_prompt_writes_back_and_copies_the_log_on_name(self):
        node = self.node()
        door = node.run()
        door.caller.wait_for(lambda vt: PROMPT.decode() in "".join(vt.rows()))
        door.hang_up()
        self.assertEqual(door.wait(), 0)
        self.assertEqual(node.read("game/door.sys"), crlf(DOOR_SYS), "the source as it was, for the next door")
        self.assertEqual(node.lines("door.sys")[18], "30")
        door.local.wait_for(lambda vt: vt.text_at(10, 20, 30) == "Carrier lost ... Loading Test ")


if __name__ == "__main__":
    unittest.main()
