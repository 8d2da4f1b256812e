"""Every text drop-file kind end to end: the BBS's file in the node, a caller
on a socket, the caller's grant listed and the prompt answered, the copy for
the next door written, and the drop file written back as its rules say."""
import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from node import CLEAR, DOOR_SYS, NAMES, Node, crlf  # noqa: E402

PROMPT = "Name to play (ENTER for your log on name) > "


# How BBSes write each kind for JOHN SMITH on COM1 at 2400, logged on at
# 11:45 with 30 minutes left (the door's clock starts at 12:00), on a
# terminal with ANSI: the file's name, its bytes, and the lines that must
# come back, by number.
CALLINFO = ["JOHN SMITH", "0", "Springfield", "100", "30", "COLOR", "SECRET", "7", "0", "x", "11:45 12/22/26",
            "1,2", "0", "1000", "0", "0", "555-1234", "12/20/26 19:30", "N", "Z", "12/20/26", "42", "24", "x", "10",
            "20", "x", "REMOTE", "COM1", "01/01/80", "19200"]
DORINFO = ["Test BBS", "Sam", "Sysop", "COM1", "2400 BAUD,N,8,1", "0", "john", "smith", "Springfield", "1", "100", "30"]
SFDOORS = ["7", "JOHN SMITH", "SECRET", "JOHN", "2400", "1", "30", "0", "x", "TRUE", "100", "10", "20", "0", "42300",
           "0", "x", "x", "x", "x", "FALSE", "x", "x", "1", "0", "0", "1000", "0", "123", "456", "555-1234",
           "Springfield"]
USERINFO = ["JOHN SMITH", "2400", "x", "Y", "N", "11:45", "x", "30", "x", "0", "0", "x", "0", "x", "Johnny", "N", "0",
            "0", "12/20/26"]
GTUSER = ["A JOHN SMITH x 19200,2400 ANSI 12/20/26 60 45 11:45"]
TRIBBS = ["7", "JOHN SMITH", "SECRET", "100", "N", "Y", "30", "555-1234", "Springfield", "01/01/80", "1", "1", "2400",
          "19200", "x", "N", "Test BBS", "Sam Sysop"]

KINDS = {
    # configured name, file on disk, lines, their end (kept by the write-back), {line: text written back}
    "CALLINFO.BBS": ("callinfo.bbs", "callinfo.bbs", CALLINFO, b"\n", {2: "0", 5: "30", 9: "15", 29: "COM1", 35: "1"}),
    "DORINFO1.DEF": ("dorinfo1.def", "dorinfo1.def", DORINFO, b"\r\n", {4: "COM1", 7: "john", 12: "30"}),
    "SFDOORS.DAT": ("SFDOORS.DAT", "SFDOORS.DAT", SFDOORS, b"\r\n", {5: "2400", 7: "30", 21: "FALSE"}),
    "USERINFO.DAT": ("USERINFO.DAT", "USERINFO.DAT", USERINFO, b"\r\n", {2: "2400", 8: "30", 16: "N"}),
    "GTUSER.BBS": ("GTUSER.BBS", "GTUSER.BBS", GTUSER, b"\r\n", {}),
    "TRIBBS.SYS": ("TRIBBS.SYS", "TRIBBS.SYS", TRIBBS, b"\n", {6: "Y", 7: "30", 13: "2400", 18: "Sam Sysop"}),
}
LENGTH = {"CALLINFO.BBS": 36, "DORINFO1.DEF": 12, "SFDOORS.DAT": 32, "USERINFO.DAT": 19, "TRIBBS.SYS": 18}


class Kinds(unittest.TestCase):
    def test_every_kind_runs_the_door(self):
        for kind, (configured, on_disk, lines, end, back) in KINDS.items():
            with self.subTest(kind=kind):
                data = b"".join(line.encode() + end for line in lines)
                node = Node(config=[configured, "Test BBS", "source.sys", "game/door.sys"])
                self.addCleanup(node.close)
                os.unlink(node.path("door.sys"))
                node.write(on_disk, data)
                node.write("source.sys", crlf(DOOR_SYS))
                if kind == "USERINFO.DAT":
                    node.write("DOOR.SYS", crlf(DOOR_SYS))
                beside = node.read("DOOR.SYS") if kind == "USERINFO.DAT" else None
                door = node.run()
                door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
                self.assertTrue(any(row.startswith("JOHN SMITH - THE BLADE") for row in door.caller.rows()),
                                "the grant is listed")
                door.type(b"the blade\r")
                self.assertEqual(door.wait(), 0)
                self.assertEqual(node.lines("game/door.sys")[9], "the blade")
                self.assertEqual(node.read("PORTAL.ERR") if node.exists("PORTAL.ERR") else b"", b"")
                self.assertTrue(door.sent().startswith(CLEAR), "the screen cleared with ESC[2J: the caller has ANSI")
                if kind == "GTUSER.BBS":
                    self.assertEqual(node.read(on_disk), data, "read only")
                    continue
                written = node.lines(on_disk, end)
                self.assertEqual(len(written), LENGTH[kind])
                for number, text in back.items():
                    self.assertEqual(written[number - 1], text, "line %d" % number)
                if beside is not None:
                    self.assertEqual(node.read("DOOR.SYS"), beside, "the DOOR.SYS beside stays as it was")

    def test_a_drop_file_the_bbs_removed_is_left_removed(self):
        """The BBS cleaned up while the door ran (WWIV empties its temp folder
        at log-off, the folder too): nothing is written back, in no case of
        the name, and PORTAL.ERR has a note, not an error."""
        kinds = dict((kind, KINDS[kind][:3]) for kind in KINDS if kind != "GTUSER.BBS")
        kinds["DOOR.SYS"] = ("door.sys", "door.sys", DOOR_SYS)
        kinds["DOOR.SYS, its folder gone"] = ("temp/door.sys", "temp/door.sys", DOOR_SYS)
        for kind, (configured, on_disk, lines) in kinds.items():
            with self.subTest(kind=kind):
                node = Node(config=[configured, "Test BBS", "source.sys", "game/door.sys"])
                self.addCleanup(node.close)
                os.unlink(node.path("door.sys"))
                if "/" in on_disk:
                    os.mkdir(node.path("temp"))
                node.write(on_disk, crlf(lines))
                node.write("source.sys", crlf(DOOR_SYS))
                if kind == "USERINFO.DAT":
                    node.write("DOOR.SYS", crlf(DOOR_SYS))
                door = node.run()
                door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
                if "/" in on_disk:
                    shutil.rmtree(node.path("temp"))
                else:
                    os.unlink(node.path(on_disk))
                door.hang_up()
                self.assertEqual(door.wait(), 0)
                name = os.path.basename(on_disk).lower()
                left = [entry for entry in os.listdir(node.dir) if entry.lower() == name]
                self.assertEqual(left, [])
                self.assertFalse(node.exists("temp"))
                logged = node.read("PORTAL.ERR").decode()
                self.assertRegex(logged, r"^PortalKit: NOTE  ON \d\d-\d\d-\d{4} AT \d\d:\d\d:\d\d\r\n  (?i:%s): "
                                 r"the BBS removed it before the door wrote it back; nothing was written back\r\n$"
                                 % re.escape(configured))
                self.assertNotIn("ERROR", logged)
                self.assertTrue(node.exists("game/door.sys"), "the copy for the next door is still written")

    def test_a_port_of_0_under_fd_is_the_handed_over_line(self):
        """SFDOORS.DAT line 6 and TRIBBS.SYS line 12 at 0, or a TRIBBS.SYS that
        ends before its port: the caller on the line the BBS handed over gets
        the door, and the port goes back as it was."""
        ways = (("SFDOORS.DAT", {6: "0"}, None), ("TRIBBS.SYS", {12: "0"}, None), ("TRIBBS.SYS", {}, 10))
        for kind, changed, kept in ways:
            with self.subTest(kind=kind, changed=changed, kept=kept):
                configured, on_disk, lines, end, _ = KINDS[kind]
                lines = [changed.get(n, line) for n, line in enumerate(lines, 1)][:kept]
                node = Node(config=[configured, "Test BBS", "source.sys", "game/door.sys"])
                self.addCleanup(node.close)
                os.unlink(node.path("door.sys"))
                node.write(on_disk, b"".join(line.encode() + end for line in lines))
                node.write("source.sys", crlf(DOOR_SYS))
                door = node.run()
                door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()), timeout=5)
                door.type(b"the blade\r")
                self.assertEqual(door.wait(), 0)
                self.assertEqual(node.lines("game/door.sys")[9], "the blade")
                port_line = 6 if kind == "SFDOORS.DAT" else 12
                self.assertIn(node.lines(on_disk, end)[port_line - 1], ("0", ""), "the port as the BBS wrote it")

    def test_the_copy_of_gtuser_bbs_takes_the_alias_in_its_name_words(self):
        """Words 2 and 3 of its line are the name; an alias of three words
        does not fit them, and the log says so."""
        source = crlf(GTUSER) + b"\x1a"
        cases = [("the blade", b"A the blade x 19200,2400 ANSI 12/20/26 60 45 11:45\r\n\x1a", b""),
                 ("the dark knight", source,
                  b"  GTUSER.BBS: the alias the dark knight does not fit the two name words of GTUSER.BBS; "
                  b"the copy keeps the log-on name\r\n")]
        for alias, copy, logged in cases:
            with self.subTest(alias=alias):
                node = Node(config=["GTUSER.BBS", "Test BBS", "GTUSER.BBS", "game/GTUSER.BBS"],
                            names=NAMES + ["JOHN SMITH - THE DARK KNIGHT"])
                self.addCleanup(node.close)
                node.write("GTUSER.BBS", source)
                door = node.run()
                door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
                door.type(alias.encode() + b"\r")
                self.assertEqual(door.wait(), 0)
                self.assertEqual(node.read("game/GTUSER.BBS"), copy)
                log = node.read("PORTAL.ERR") if node.exists("PORTAL.ERR") else b""
                self.assertEqual(log.split(b"\r\n", 1)[-1], logged)
                if logged:
                    self.assertRegex(log, rb"^PortalKit: ERROR #  5  in Line 430  ON ")


if __name__ == "__main__":
    unittest.main()
