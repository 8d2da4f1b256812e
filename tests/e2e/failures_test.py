"""How the door stops when the sysop's set-up is wrong: the local screen, the
line in PORTAL.ERR, exit code 0, and nothing written that should not be."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from node import DOOR_SYS, Node, crlf  # noqa: E402

LOG_LINE = r"PortalKit: ERROR #  %d  in Line %d  ON 12-22-2026 AT 12:00:\d\d\r\n"


def banner_shown(vt):
    """The '#' cells of the "ERROR!" banner from row 8, column 20."""
    top = "#######." + "######.." + "######.." + "..###..." + "######.." + "...##..."
    return vt.text_at(8, 20, 48) == top.replace(".", " ")


class Failures(unittest.TestCase):
    def node(self, **kwargs):
        node = Node(**kwargs)
        self.addCleanup(node.close)
        return node

    def assertLogged(self, node, number, location):
        self.assertRegex(node.read("PORTAL.ERR").decode(), "^" + LOG_LINE % (number, location) + "$")

    def stop(self, node, args=None, **kwargs):
        door = node.run(args=args, speed=10, **kwargs)
        self.assertEqual(door.wait(), 0)
        return door

    def test_no_configuration_name(self):
        node = self.node()
        door = self.stop(node, args=[])
        self.assertTrue(banner_shown(door.local), "\n".join(door.local.rows()))
        self.assertEqual(door.local.text_at(20, 20, 41), "No Configuration file has been specified!")
        self.assertFalse(node.exists("PORTAL.ERR"))
        self.assertEqual(node.lines("door.sys"), DOOR_SYS)

    def test_missing_configuration_file(self):
        node = self.node()
        door = self.stop(node, args=["missing.cfg", "/FD"])
        self.assertTrue(banner_shown(door.local))
        self.assertEqual(door.local.text_at(20, 20, 31), "File not found  Aborting.......")
        self.assertLogged(node, 53, 10)

    def test_three_line_configuration_file(self):
        node = self.node(config=["door.sys", "Test BBS", "door.sys"])
        door = self.stop(node)
        self.assertEqual(door.local.text_at(20, 20, 31), "Input Past End  Aborting.......")
        self.assertLogged(node, 62, 10)
        self.assertEqual(door.sent(), b"", "nothing reaches the caller before the port is open")

    def test_drop_path_of_no_known_kind(self):
        node = self.node(config=["door.txt", "Test BBS", "door.sys", "game/door.sys"])
        door = self.stop(node)
        rows = [row.rstrip() for row in door.local.rows()]
        start = rows.index("Configuration error!  You must specify the path to one of the following:")
        self.assertEqual(rows[start + 1:start + 3], ["USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
                                                     "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS"])
        self.assertFalse(node.exists("PORTAL.ERR"))
        self.assertEqual(node.lines("door.sys"), DOOR_SYS)

    def test_missing_door_sys(self):
        node = self.node(door_sys=None)
        door = node.run(speed=10)
        door.local.wait_for(lambda vt: vt.text_at(19, 20, 27) == "Error reading System File!!")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(door.local.text_at(20, 20, 31), "File not found  Aborting.......")
        self.assertLogged(node, 53, 30)
        self.assertFalse(node.exists("door.sys"))

    def test_handed_over_line_that_is_not_there(self):
        node = self.node()
        door = self.stop(node, line=None, env={"PORTAL_LINE_FD": "99"})
        rows = [row.rstrip() for row in door.local.rows()]
        self.assertIn(" " * 24 + "Fossil driver not initialized!", rows)
        self.assertTrue(any(row.endswith("Thank you for using Handle Switch") for row in rows), rows)
        self.assertTrue(any("Please wait while Test BBS reloads." in row for row in rows), rows)
        written = node.lines("door.sys")
        self.assertEqual(written[15], "42", "written back")
        self.assertEqual(written[18], "30")
        self.assertFalse(node.exists("game/door.sys"))
        self.assertFalse(node.exists("PORTAL.ERR"))

    def test_missing_names_dat(self):
        node = self.node(names=None)
        door = self.stop(node)
        self.assertTrue(banner_shown(door.local))
        self.assertEqual(door.local.text_at(20, 20, 31), "File not found  Aborting.......")
        self.assertLogged(node, 53, 400)
        self.assertEqual(node.read("door.sys"), crlf(DOOR_SYS), "nothing written back")
        self.assertFalse(node.exists("game/door.sys"))
        self.assertEqual(door.sent(), b"\f\r\n", "the line was released: the caller's end is closed")

    def test_missing_source_file(self):
        node = self.node(config=["door.sys", "Test BBS", "nothing-here.txt", "game/door.sys"])
        door = self.stop(node)
        self.assertLogged(node, 53, 410)
        self.assertFalse(node.exists("game/door.sys"))
        self.assertEqual(node.read("door.sys"), crlf(DOOR_SYS))


if __name__ == "__main__":
    unittest.main()
