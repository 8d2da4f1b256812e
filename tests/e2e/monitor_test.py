"""The sysop's monitor end to end: a headless door with a caller on a socket,
and `hs12 --monitor` in a terminal of the sysop's, read through a terminal
emulator: what it shows, the sysop's keys it hands over, who may attach, and
what a monitor gone wrong cannot do to the call."""
import os
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from node import DOOR_SYS, HS12, Node, as_controlling_terminal  # noqa: E402
from vt import VirtualTerminal  # noqa: E402

PROMPT = "Name to play (ENTER for your log on name) > "
KEYS = {"Home": b"\x1bOH", "Up": b"\x1bOA", "F5": b"\x1b[15~", "F8": b"\x1b[19~", "Detach": b"\x1d"}


class Monitor:
    """hs12 --monitor on a terminal of its own, as a sysop runs it."""

    def __init__(self, test, *args, rows=25, cols=80):
        self.vt = VirtualTerminal(rows=rows, cols=cols)
        test.addCleanup(self.vt.close)
        env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("PORTAL_CONSOLE", None)
        self.proc = subprocess.Popen([os.path.abspath(HS12), "--monitor", *args], stdin=self.vt.slave,
                                     stdout=self.vt.slave, stderr=subprocess.PIPE, env=env,
                                     preexec_fn=as_controlling_terminal(self.vt.name))
        test.addCleanup(lambda: self.proc.poll() is None and self.proc.kill())

    def press(self, *names):
        for name in names:
            self.vt.type(KEYS[name])
            time.sleep(0.15)

    def wait(self, timeout=10):
        code = self.proc.wait(timeout)
        self.stderr = self.proc.stderr.read().decode()
        return code


class Monitoring(unittest.TestCase):
    def call(self, env=None, **kwargs):
        node = Node(**kwargs)
        self.addCleanup(node.close)
        door = node.run(console=False, env=env)
        door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        return node, door

    def attach(self, node, *args, **kwargs):
        monitor = Monitor(self, *args, node.dir, **kwargs)
        monitor.vt.wait_for(lambda vt: PROMPT.rstrip() in vt.row(7))
        return monitor

    def test_the_monitor_shows_the_call_and_hands_over_the_sysops_keys(self):
        node, door = self.call()
        monitor = self.attach(node)
        monitor.vt.wait_for(lambda vt: "JOHN SMITH" in vt.row(24), 35)
        self.assertIn("JOHN SMITH - THE BLADE", monitor.vt.row(2), "the caller's screen")
        door.type(b"the b")
        monitor.vt.wait_for(lambda vt: vt.row(7).rstrip().endswith("> the b"))
        monitor.press("Home")
        monitor.vt.wait_for(lambda vt: vt.row(25).startswith("  F3=Print[N]  F4=Page[Y]  F5=Shell"))
        monitor.press("Home", "Up")
        monitor.press("Detach")
        self.assertEqual(monitor.wait(), 0, "Ctrl-] leaves the call running")
        door.type(b"lade\r")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(node.lines("game/door.sys")[9], "the blade")
        self.assertEqual(node.lines("door.sys")[18], "35", "Up: five minutes more")

    def test_the_monitor_shows_letters_cp437_lacks_as_a_utf8_caller_sees_them(self):
        """A letter of one column (Ø), one of two (日本) and one CP437 has (é, listed as É),
        in the listing and as the caller types them; the door's own console
        draws them through the same code, on a UTF-8 terminal as here."""
        node = Node()
        self.addCleanup(node.close)
        node.write("names.dat", "JOHN SMITH - ØYVIND\r\nJOHN SMITH - 日本 é\r\n".encode())
        door = node.run(console=False, env={"PORTAL_CHARSET": "utf8"})
        door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        monitor = self.attach(node)
        self.assertIn("JOHN SMITH - ØYVIND", monitor.vt.row(2))
        self.assertIn("JOHN SMITH - 日本 É", monitor.vt.row(3))
        door.type("Øy".encode())
        monitor.vt.wait_for(lambda vt: vt.row(7).rstrip().endswith("> Øy"))
        door.type(b"vind\r")
        self.assertEqual(door.wait(), 0)

    def test_the_sysop_chats_from_the_monitor(self):
        node, door = self.call()
        monitor = self.attach(node)
        monitor.vt.type(b"\x1b[21~")  # F10
        door.caller.wait_for(lambda vt: vt.row(1).startswith("Sysop CHAT active at"))
        monitor.vt.wait_for(lambda vt: vt.row(1).startswith("Sysop CHAT active at"))
        monitor.vt.type(b"hi caller\r")
        door.caller.wait_for(lambda vt: any("hi caller" in row for row in vt.rows()))
        door.type(b"hello sysop\r")
        monitor.vt.wait_for(lambda vt: any("hello sysop" in row for row in vt.rows()))
        monitor.vt.type(b"\x1b")
        door.caller.wait_for(lambda vt: any("Press (ENTER) to Continue" in row for row in vt.rows()))
        door.type(b"\r")
        door.caller.wait_for(lambda vt: PROMPT.rstrip() in vt.row(7))
        door.type(b"\r")
        self.assertEqual(door.wait(), 0)

    def test_f5_is_refused_and_f8_ends_the_call(self):
        with tempfile.TemporaryDirectory() as tmp:
            shell = os.path.join(tmp, "shell")
            with open(shell, "w") as f:
                f.write("#!/bin/sh\ntouch %s/shell-ran\n" % tmp)
            os.chmod(shell, 0o700)
            node, door = self.call(env={"SHELL": shell})
            monitor = self.attach(node)
            monitor.press("F5")
            time.sleep(0.3)
            self.assertFalse(os.path.exists(os.path.join(tmp, "shell-ran")), "the monitor is no console for a shell")
            monitor.press("F8")
            self.assertEqual(door.wait(), 0)
            self.assertIn(b"Thank you for using", door.sent())
            self.assertEqual(monitor.wait(), 0, "the monitor ends with the call")

    def test_one_monitor_at_a_time_unless_one_takes_over(self):
        node, door = self.call()
        first = self.attach(node)
        second = Monitor(self, node.dir)
        self.assertEqual(second.wait(), 1)
        self.assertIn("another monitor is attached to this door; hs12 --monitor --take takes it over",
                      second.stderr)
        taker = self.attach(node, "--take")
        self.assertEqual(first.wait(), 1)
        self.assertIn("another monitor took this door over", first.stderr)
        taker.press("Detach")
        self.assertEqual(taker.wait(), 0)
        door.type(b"\r")
        self.assertEqual(door.wait(), 0)

    def test_the_list_names_each_live_door(self):
        node, door = self.call()
        idle = Node()
        self.addCleanup(idle.close)
        listing = subprocess.run([os.path.abspath(HS12), "--monitor", "--list", node.dir, idle.dir],
                                 capture_output=True, text=True, timeout=10)
        self.assertEqual(listing.returncode, 0)
        self.assertEqual(listing.stdout, "%s: JOHN SMITH, 30 minutes left\n" % node.dir)
        door.type(b"\r")
        door.wait()

    def test_the_list_shows_control_characters_in_a_name_visibly(self):
        hostile = "JOHN \x1b]0;owned\x07\x1b[2J SMITH"
        names = list(DOOR_SYS)
        names[9] = hostile
        node, door = self.call(door_sys=names, names=[hostile + " - THE BLADE"])
        listing = subprocess.run([os.path.abspath(HS12), "--monitor", "--list", node.dir],
                                 capture_output=True, text=True, timeout=10)
        self.assertEqual(listing.stdout, "%s: JOHN ^[]0;owned^G^[[2J SMITH, 30 minutes left\n" % node.dir)
        door.type(b"\r")
        door.wait()

    def test_a_terminal_too_small_is_refused(self):
        node, door = self.call()
        monitor = Monitor(self, node.dir, rows=24)
        self.assertEqual(monitor.wait(), 1)
        self.assertIn("at least 80 columns and 25 rows; this one has 80 by 24", monitor.stderr)
        door.type(b"\r")
        self.assertEqual(door.wait(), 0)

    def test_the_socket_is_the_door_users_alone_and_goes_with_the_door(self):
        node, door = self.call()
        path = node.path("PORTAL.MON")
        mode = os.stat(path).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o600)
        door.proc.terminate()
        self.assertEqual(door.wait(), 0)
        self.assertFalse(os.path.exists(path), "removed on the BBS's signal too")

    def test_a_user_the_socket_is_not_open_to_is_told_whose_it_is(self):
        node, door = self.call()
        os.chmod(node.dir, 0o755)
        for folder_open, said in ((True, "the socket is root's, not yours: run the monitor as root"),
                                  (False, "a folder on the way is closed to you (Permission denied): run the "
                                          "monitor as the door's user or as root")):
            with self.subTest(folder_open=folder_open):
                os.chmod(node.dir, 0o755 if folder_open else 0o700)
                monitor = subprocess.run([os.path.abspath(HS12), "--monitor", node.dir], user=65534,
                                         stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
                self.assertEqual(monitor.returncode, 1)
                self.assertEqual(monitor.stderr.decode(), node.path("PORTAL.MON") + ": " + said + "\n")
        door.type(b"\r")
        self.assertEqual(door.wait(), 0)

    def test_where_the_door_listens(self):
        with tempfile.TemporaryDirectory() as tmp:
            elsewhere = os.path.join(tmp, "node1.mon")
            for env, where in (({"PORTAL_MONITOR": elsewhere}, elsewhere), ({"PORTAL_MONITOR": "off"}, None)):
                with self.subTest(env=env):
                    node, door = self.call(env=env)
                    self.assertFalse(node.exists("PORTAL.MON"))
                    if where:
                        self.assertTrue(stat.S_ISSOCK(os.stat(where).st_mode))
                    door.type(b"\r")
                    self.assertEqual(door.wait(), 0)
                    self.assertFalse(where and os.path.exists(where))

    def test_a_stale_socket_is_replaced_and_a_live_one_is_reported(self):
        node = Node()
        self.addCleanup(node.close)
        left = socket.socket(socket.AF_UNIX)
        left.bind(node.path("PORTAL.MON"))  # what a killed door leaves: nobody listens
        left.close()
        door = node.run(console=False)
        door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        self.attach(node).press("Detach")
        second = node.run(console=False, line="socket")  # a second door in the same folder
        second.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        for d in (door, second):
            d.type(b"\r")
            self.assertEqual(d.wait(), 0)
        logged = node.read("PORTAL.ERR").decode()
        self.assertIn("PORTAL.MON: another door listens there for its monitor; this one runs without a monitor",
                      logged)

    def test_what_stands_at_the_sockets_path_is_left_as_it_is(self):
        for what, make in (("a regular file", lambda p: open(p, "wb").write(b"the sysop's notes\n")),
                           ("a pipe", os.mkfifo), ("a folder", os.mkdir)):
            with self.subTest(what):
                node = Node()
                self.addCleanup(node.close)
                path = node.path("PORTAL.MON")
                make(path)
                before = os.lstat(path)
                checked = subprocess.run([HS12, "--check", "hs12.cfg", "/FD"], cwd=node.dir, capture_output=True,
                                         text=True, env=dict(os.environ, PORTAL_CONSOLE="none",
                                                             PORTAL_LINE="tcp:127.0.0.1:1"))
                sentence = "PORTAL.MON is %s, not the monitor's socket, and the door leaves it as it is" % what
                self.assertIn(sentence, checked.stdout)
                door = node.run(console=False)
                door.caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
                door.type(b"\r")
                self.assertEqual(door.wait(), 0)
                after = os.lstat(path)
                self.assertEqual((after.st_ino, after.st_mode), (before.st_ino, before.st_mode))
                if what == "a regular file":
                    self.assertEqual(node.read("PORTAL.MON"), b"the sysop's notes\n")
                self.assertIn(sentence, node.read("PORTAL.ERR").decode())

    def test_a_monitor_gone_wrong_is_dropped_and_the_call_goes_on(self):
        cases = (
            ("garbage", b"\x00\xff\xff" + b"z" * 100),
            ("a key message cut off as it closes", b"A\x00\x00K\x05\x00ab"),
            ("a flood of keys", b"A\x00\x00" + b"K\x01\x00x" * 5000),
            ("a key too long", b"A\x00\x00K\x03\x00abc"),
        )
        for name, data in cases:
            with self.subTest(name):
                node, door = self.call()
                s = socket.socket(socket.AF_UNIX)
                s.connect(node.path("PORTAL.MON"))
                try:
                    s.sendall(data)
                except OSError:
                    pass
                s.close()
                time.sleep(0.2)
                door.type(b"the blade\r")
                self.assertEqual(door.wait(), 0)
                self.assertEqual(node.lines("game/door.sys")[9], "the blade")
                self.assertEqual(node.lines("door.sys")[18], "30", "no key of it acted")


if __name__ == "__main__":
    unittest.main()
