"""Callers on today's terminals end to end: the character set found out with
the terminal's cursor report or set by the sysop, names.dat in UTF-8 or
CP437, and the alias in the copy in the source's own set."""
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from node import DOOR_SYS, Node, crlf  # noqa: E402

PROMPT = "Name to play (ENTER for your log on name) > "


def grants(*aliases, encoding="utf-8"):
    return b"".join(("JOHN SMITH - %s\r\n" % alias).encode(encoding) for alias in aliases)


class Charsets(unittest.TestCase):
    def call(self, names, typed, env, charset="utf-8", reports_cursor=False, door_sys=None):
        node = Node(door_sys=None)
        self.addCleanup(node.close)
        node.write("door.sys", door_sys or crlf(DOOR_SYS))
        node.write("names.dat", names)
        door = node.run(env=env, caller_charset=charset, reports_cursor=reports_cursor)
        door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        rows = door.caller.rows()
        door.type(typed)
        self.assertEqual(door.wait(), 0)
        return node, door, rows

    def test_a_utf8_caller_picks_a_utf8_grant_and_the_copy_holds_it_in_cp437(self):
        node, door, rows = self.call(grants("Zoë"), "zoë\r".encode(), {"PORTAL_CHARSET": "auto"},
                                     reports_cursor=True)
        self.assertEqual(rows[1].rstrip(), "JOHN SMITH - ZOË", "the grant as the caller's terminal shows it")
        self.assertIn("JOHN SMITH - ZOË", door.local.row(2), "and the sysop's")
        self.assertEqual(node.read("game/door.sys").split(b"\r\n")[9], b"zo\x89", "CP437, as the source is")

    def test_a_utf8_source_gets_the_alias_in_utf8(self):
        source = list(DOOR_SYS)
        source[10] = "Zürich"
        node, door, rows = self.call(grants("Zoë"), "Zoë\r".encode(), {"PORTAL_CHARSET": "utf8"},
                                     door_sys=crlf(source))
        self.assertEqual(node.read("game/door.sys").split(b"\r\n")[9], "Zoë".encode())

    def test_a_cp437_caller_and_a_cp437_grant(self):
        """A terminal that answers with the cursor two columns on speaks CP437."""
        node, door, rows = self.call(grants("Zoë", encoding="cp437"), b"ZO\x89\r", {"PORTAL_CHARSET": "auto"},
                                     charset="cp437", reports_cursor=True)
        self.assertEqual(rows[1].rstrip(), "JOHN SMITH - ZOë")
        self.assertIn(b"JOHN SMITH - ZO\x89", door.sent(), "sent as the caller's own bytes")
        self.assertEqual(node.read("game/door.sys").split(b"\r\n")[9], b"ZO\x89")

    def test_keys_in_another_set_than_the_door_writes(self):
        """A BBS that translates the door's output for the caller's terminal
        passes the terminal's keys through as they are: each caller types
        their own letters, whichever set the door writes."""
        cases = (("the door writes CP437, a UTF-8 terminal types", "cp437", "zoë\r".encode(), b"\x89", b"\xc3"),
                 ("the door writes UTF-8, a CP437 terminal types", "utf8", b"ZO\x89\r", b"\xc3\xab", b"\x89"))
        for name, door_set, typed, echo, not_echo in cases:
            with self.subTest(name):
                node, door, rows = self.call(grants("Zoë"), typed, {"PORTAL_CHARSET": door_set})
                echoed = door.sent().split(PROMPT.encode())[-1]
                self.assertIn(echo, echoed, "echoed in the door's own set")
                self.assertNotIn(not_echo, echoed)
                alias = typed[:-1].decode("utf-8" if door_set == "cp437" else "cp437").encode("cp437")
                self.assertEqual(node.read("game/door.sys").split(b"\r\n")[9], alias, "granted, as typed")

    def test_a_terminal_that_does_not_answer_is_taken_for_cp437(self):
        started = time.monotonic()
        node, door, rows = self.call(grants("Zoë"), b"Zo\x89\r", {"PORTAL_CHARSET": "auto"}, charset="cp437")
        self.assertGreater(time.monotonic() - started, 0.2, "it waited for the answer")
        self.assertEqual(rows[1].rstrip(), "JOHN SMITH - ZOë", "the UTF-8 grant sent in CP437")
        self.assertEqual(node.read("game/door.sys").split(b"\r\n")[9], b"Zo\x89")

    def test_a_caller_who_floods_the_probe_cannot_hold_the_door_in_it(self):
        """A report that never ends, or a flood of ESCs, while the door asks:
        it gives up in its own time and goes on to the prompt."""
        for name, chunk in (("a report that never ends", b"1" * 4096), ("ESCs", b"\x1b" * 4096)):
            with self.subTest(name):
                node = Node()
                self.addCleanup(node.close)
                door = node.run(env={"PORTAL_CHARSET": "auto"}, console=False)
                flooding = threading.Event()
                flooding.set()

                def flood():
                    door.caller.type(b"\x1b[")
                    while flooding.is_set():
                        door.caller.type(chunk)

                started = time.monotonic()
                thread = threading.Thread(target=flood, daemon=True)
                thread.start()
                try:
                    door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()), timeout=5)
                    self.assertLess(time.monotonic() - started, 3, "the probe gave up while the caller sent on")
                finally:
                    flooding.clear()
                    thread.join(5)
                door.hang_up()
                self.assertEqual(door.wait(), 0)

    def test_keys_typed_while_the_terminal_is_asked_are_kept(self):
        """The caller types the alias and Enter as the question for the cursor
        arrives, before the report or between its two pieces: the report
        goes, the keys answer the prompt, and the report's late half is not
        taken for typing."""
        for name, pieces in (("keys, then the report", [b"the blade\r\x1b[1;3R"]),
                             ("the report in two pieces round the keys", [b"\x1b[1;", b"3R", b"the blade\r"]),
                             ("keys, half a report, the rest late", [b"the blade\r\x1b[1;", b"3R"])):
            with self.subTest(name):
                node = Node()
                self.addCleanup(node.close)
                door = node.run(env={"PORTAL_CHARSET": "auto"})
                door.caller.wait_for(lambda vt: b"\x1b[6n" in vt.received, timeout=5)
                for i, piece in enumerate(pieces):
                    if i:
                        time.sleep(0.3)  # past the 200 ms a whole answer gets
                    door.caller.type(piece)
                self.assertEqual(door.wait(10), 0)
                self.assertEqual(node.lines("game/door.sys")[9], "the blade")
                self.assertNotIn("3R", "".join(door.caller.rows()))

    def test_the_listing_upper_cases_the_letters_the_callers_set_has(self):
        for charset, caller_set, shown in (("utf-8", "utf8", ["ZOË", "ÑANDÚ"]), ("cp437", "cp437", ["ZOë", "ÑANDú"])):
            with self.subTest(caller=charset):
                node, door, rows = self.call(grants("Zoë", "ñandú"), b"\r", {"PORTAL_CHARSET": caller_set},
                                             charset=charset)
                self.assertEqual([row.rstrip() for row in rows[1:3]], ["JOHN SMITH - " + name for name in shown])

    def test_a_letter_the_copy_cannot_hold_takes_the_grants_spelling(self):
        """CP437 has ë but no Ë: ZOË typed for the grant Zoë plays as Zoë."""
        node, door, rows = self.call(grants("Zoë"), "ZOË\r".encode(), {"PORTAL_CHARSET": "utf8"})
        self.assertEqual(node.read("game/door.sys").split(b"\r\n")[9], b"Zo\x89")

    def test_an_alias_the_copy_cannot_hold_leaves_the_log_on_name(self):
        node, door, rows = self.call(grants("Őrs"), "Őrs\r".encode(), {"PORTAL_CHARSET": "utf8"})
        screen = "".join(door.caller.rows())
        self.assertIn("The next door cannot take that name: you play under your log-on name.", screen)
        self.assertEqual(node.read("game/door.sys"), crlf(DOOR_SYS))


if __name__ == "__main__":
    unittest.main()
