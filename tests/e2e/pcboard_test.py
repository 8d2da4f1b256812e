"""The PCBoard family end to end: PCBOARD.SYS with PCBOARD.DAT and a users file
of several records, and USERS.SYS beside its PCBOARD.SYS, through the built
door; afterwards only the caller's own fields have changed. Then sixteen
nodes on one users file, all ending at the same moment."""
import fcntl
import os
import signal
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from node import CLEAR, DOOR_SYS, Node, crlf  # noqa: E402

PROMPT = "Name to play (ENTER for your log on name) > "
UP, RIGHT = b"\x1bOA", b"\x1bOC"


def le16(n):
    return struct.pack("<h", n)


def le32(n):
    return struct.pack("<i", n)


def text(value, width):
    return value.encode("latin-1").ljust(width)[:width]


def record(size, fields, fill=0x5A):
    """A record of the given size from (offset, bytes) pairs; bytes no field
    names hold a pattern, so that a writer that touches them shows."""
    data = bytearray((fill + i * 7) % 251 for i in range(size))
    for offset, value in fields:
        data[offset:offset + len(value)] = value
    return bytes(data)


def pcboard_sys(user_record=3, minutes_left=30, name="JOHN SMITH"):
    return record(128, [
        (0, b"-1"), (2, b" 0"), (4, b"-1"), (6, b" 0"), (8, b" "), (9, b" 0"), (11, b"Y"), (12, b"\x05"),
        (13, b"19200"), (18, b"2400 "), (23, le16(user_record)), (25, text(name.split()[0], 15)),
        (40, text("SECRET", 12)), (52, le16(705)), (54, le16(15)), (56, b"11:45"), (61, le16(60)),
        (63, le16(1024)), (65, b"\x02"), (80, b"ABCD"), (84, text(name, 25)), (109, le16(minutes_left)),
        (111, b"\x01"), (125, b"1")])


def users_record(number):
    return record(400, [
        (0, text("USER %d" % number, 25)), (25, text("Springfield", 24)), (61, text("555-4321", 13)),
        (74, text("555-1234", 13)), (87, b"261220"), (98, b"N"), (99, b"Z"), (101, b"261220"),
        (107, bytes([100])), (108, le16(42)), (110, bytes([24])), (111, le16(10)), (113, le16(20)),
        (123, text("A comment", 30)), (185, b"271231")], fill=number * 31)


def users_sys(city="Shelbyville", level=110):
    return record(285, [
        (0, le16(1500)), (39, b"\x00"), (40, b"JOHN SMITH".ljust(26, b"\x00")), (66, text(city, 25)),
        (91, text("SECRET", 13)), (104, text("555-0000", 14)), (118, text("555-1111", 14)), (134, b"00:00 "),
        (140, b"\x01"), (141, b"Z"), (145, le16(level)), (147, le16(43)), (149, bytes([25])), (150, le16(11)),
        (152, le16(21)), (154, le32(5000)), (158, text("Users comment", 31)), (220, le16(30)), (222, le16(0)),
        (226, le16(2)), (228, le32(100000)), (232, le32(200000)), (236, b"\x00"), (250, le32(7)),
        (254, le32(9)), (258, b"1"), (259, text("Johnny", 26))])


def pcboard_dat(users_path):
    lines = ["line %d" % n for n in range(1, 120)]
    lines[28] = users_path
    lines[77] = "0"
    return crlf(lines)


def changed(before, after):
    """The offsets whose bytes differ."""
    return [i for i in range(max(len(before), len(after))) if before[i:i + 1] != after[i:i + 1]]


class PcBoard(unittest.TestCase):
    def node(self, kind):
        """A node of a PCBoard BBS: the drop file of that kind, PCBOARD.DAT
        naming the users file by a DOS path, five users on file."""
        node = Node(config=["c:\\pcb\\node1\\" + kind, "Test BBS", "source.sys", "game/door.sys"])
        self.addCleanup(node.close)
        os.unlink(node.path("door.sys"))
        os.makedirs(node.path("pcb/node1"))
        node.write("source.sys", crlf(DOOR_SYS))
        node.write("pcb/node1/pcboard.sys", pcboard_sys())
        node.write("pcb/node1/pcboard.dat", pcboard_dat("C:\\PCB\\USERS"))
        node.write("pcb/users", b"".join(users_record(n) for n in range(1, 6)))
        return node

    def run_door(self, node, keys=()):
        door = node.run(env={"PORTAL_DRIVE_C": node.dir})
        door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        self.assertTrue(any(row.startswith("JOHN SMITH - THE BLADE") for row in door.caller.rows()))
        for key in keys:
            door.local.type(key)
            time.sleep(0.15)
        door.type(b"the blade\r")
        self.assertEqual(door.wait(), 0)
        self.assertFalse(node.exists("PORTAL.ERR"), node.read("PORTAL.ERR") if node.exists("PORTAL.ERR") else "")
        self.assertEqual(node.lines("game/door.sys")[9], "the blade")
        self.assertTrue(door.sent().startswith(CLEAR), "graphics Y: the caller has ANSI")
        return door

    def test_pcboard_sys_with_its_users_file(self):
        node = self.node("pcboard.sys")
        tail = b"newer layouts go on here"
        node.write("pcb/node1/pcboard.sys", pcboard_sys() + tail)
        users_before = node.read("pcb/users")
        self.run_door(node, keys=(UP, RIGHT))  # five minutes more, one level more
        after = node.read("pcb/node1/pcboard.sys")
        self.assertEqual(changed(pcboard_sys() + tail, after), [109], "only the minutes left")
        self.assertEqual(after[109:111], le16(35))
        users_after = node.read("pcb/users")
        self.assertEqual(len(users_after), len(users_before))
        self.assertEqual(changed(users_before, users_after), [2 * 400 + 107], "the caller's level, nothing else")
        self.assertEqual(users_after[2 * 400 + 107], 101)

    def test_users_sys_beside_its_pcboard_sys(self):
        node = self.node("users.sys")
        node.write("pcb/node1/users.sys", users_sys())
        users_before = node.read("pcb/users")
        self.run_door(node)
        self.assertEqual(node.read("pcb/node1/pcboard.sys"), pcboard_sys(), "nothing of it changed")
        after = node.read("pcb/node1/users.sys")
        expected = bytearray(users_sys())
        expected[39] = 1
        expected[134:140] = b"12:00 "
        expected[222:224] = le16(27 * 36525 // 100 + 31 + 334)  # 12/31/27, no leap days
        self.assertEqual(after, bytes(expected))
        mine = bytearray(users_before[800:1200])
        for offset, value in ((25, text("Shelbyville", 24)), (61, text("555-0000", 13)),
                              (74, text("555-1111", 13)), (98, b"Y"), (107, bytes([110])), (108, le16(43)),
                              (110, bytes([25])), (111, le16(11)), (113, le16(21)), (123, text("Users comment", 30))):
            mine[offset:offset + len(value)] = value
        users_after = node.read("pcb/users")
        self.assertEqual(users_after[800:1200], bytes(mine), "the caller's record takes USERS.SYS's data")
        self.assertEqual(users_after[:800] + users_after[1200:], users_before[:800] + users_before[1200:])

    def test_sixteen_nodes_on_one_users_file(self):
        """Each node's USERS.SYS says something else about its own caller;
        during the calls another program changes every record, under a lock,
        in bytes no door writes and in a field the doors leave as it was;
        all sixteen doors end at the same moment, and every record of the
        shared users file holds its own node's data and the other's change."""
        count = 16
        base = Node(door_sys=None, names=None)
        self.addCleanup(base.close)
        base.write("users", b"".join(users_record(n) for n in range(1, count + 1)))
        base.write("pcboard.dat", pcboard_dat(base.path("users")))
        doors = []
        for n in range(1, count + 1):
            node = Node(config=["users.sys", "Test BBS", "source.sys", "game/door.sys"])
            self.addCleanup(node.close)
            os.unlink(node.path("door.sys"))
            node.write("source.sys", crlf(DOOR_SYS))
            node.write("pcboard.sys", pcboard_sys(user_record=n))
            node.write("users.sys", users_sys(city="Node %d Town" % n, level=100 + n))
            doors.append(node.run(console=False, env={"PCBDAT": base.path("pcboard.dat")}))
        for door in doors:
            door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        with open(base.path("users"), "r+b") as users:
            for n in range(1, count + 1):
                at = (n - 1) * 400
                fcntl.lockf(users, fcntl.LOCK_EX, 400, at)
                os.pwrite(users.fileno(), b"270101", at + 101)
                os.pwrite(users.fileno(), b"OTHER %02d" % n, at + 300)
                fcntl.lockf(users, fcntl.LOCK_UN, 400, at)
        for door in doors:
            door.proc.send_signal(signal.SIGTERM)
        for door in doors:
            self.assertEqual(door.wait(), 0)
        users = base.read("users")
        self.assertEqual(len(users), count * 400)
        for n in range(1, count + 1):
            mine = users[(n - 1) * 400:n * 400]
            self.assertEqual(mine[25:49], text("Node %d Town" % n, 24), "record %d" % n)
            self.assertEqual(mine[107], 100 + n)
            self.assertEqual(mine[:25], text("USER %d" % n, 25))
            self.assertEqual((mine[101:107], mine[300:308]), (b"270101", b"OTHER %02d" % n), "record %d" % n)


if __name__ == "__main__":
    unittest.main()
