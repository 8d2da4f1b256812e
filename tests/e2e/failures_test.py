"""How the door stops when the sysop's set-up is wrong: the local screen, the
line in PORTAL.ERR, exit code 0, and nothing written that should not be."""
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from node import CLEAR, DOOR_SYS, Node, crlf, shown  # noqa: E402

LOG_LINE = r"PortalKit: ERROR #  %d  in Line %d  ON 12-22-2026 AT 12:00:\d\d\r\n"


def banner_shown(vt):
    """The '#' cells of the "ERROR!" banner from row 8, column 20."""
    top = "#######." + "######.." + "######.." + "..###..." + "######.." + "...##..."
    return vt.text_at(8, 20, 48) == top.replace(".", " ")


def full_pipe(path):
    """A pipe at path that a reader holds open but never reads, and already
    full: a write to it would wait for good. The reader's descriptor."""
    os.mkfifo(path)
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    writer = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    try:
        while True:
            os.write(writer, b"x" * 4096)
    except BlockingIOError:
        pass
    os.close(writer)
    return reader


class Failures(unittest.TestCase):
    def node(self, **kwargs):
        node = Node(**kwargs)
        self.addCleanup(node.close)
        return node

    def assertLogged(self, node, number, location, detail, door=None):
        """The log line as sysops' tools read it, then the file or device and the reason."""
        logged = node.read("PORTAL.ERR").decode()
        self.assertRegex(logged, "^" + LOG_LINE % (number, location) + re.escape("  " + detail) + "\r\n$")
        if door:
            self.assertEqual(door.stderr, logged.replace("\r\n", "\n"), "and on standard error")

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
        self.assertLogged(node, 53, 10, "missing.cfg: No such file or directory", door)

    def test_three_line_configuration_file(self):
        node = self.node(config=["door.sys", "Test BBS", "door.sys"])
        door = self.stop(node)
        self.assertEqual(door.local.text_at(20, 20, 31), "Input Past End  Aborting.......")
        self.assertLogged(node, 62, 10, "hs12.cfg: ends after line 3", door)
        self.assertEqual(door.sent(), b"\r\nSorry, the door has to stop: Input Past End.\r\n",
                         "the caller is told, though the door had not opened the line yet")

    def test_drop_path_of_no_known_kind(self):
        """Kinds a BBS offers that the door does not read: the local screen,
        the log and standard error say so, and the caller is told."""
        for name in ("door.txt", "xtrn.dat", "CHAIN.TXT", "DOORFILE.SR"):
            with self.subTest(drop_file=name):
                node = self.node(config=[name, "Test BBS", "door.sys", "game/door.sys"])
                door = self.stop(node)
                rows = [row.rstrip() for row in door.local.rows()]
                start = rows.index("Configuration error!  You must specify the path to one of the following:")
                self.assertEqual(rows[start + 1:start + 3],
                                 ["USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
                                  "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS"])
                self.assertLogged(node, 64, 11, name + ": no kind of drop file the door reads; line 1 of the "
                                  "configuration must name one of USERS.SYS, PCBOARD.SYS, DOOR.SYS, DOOR32.SYS, "
                                  "CALLINFO.BBS, USERINFO.DAT, DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS",
                                  door)
                self.assertEqual(door.sent(), b"\r\nSorry, the door has to stop: Bad file name.\r\n")
                self.assertEqual(node.lines("door.sys"), DOOR_SYS)

    def test_a_kind_it_cannot_read_under_a_socket_only_the_drop_file_names(self):
        """The door cannot know the caller's line: it writes to no descriptor
        it guesses at and ends at once, and the log says why."""
        node = self.node(config=["door32.txt", "Test BBS", "door.sys", "game/door.sys"])
        door_end, caller_end = socket.socketpair()
        self.addCleanup(caller_end.close)
        door = self.stop(node, args=["hs12.cfg"], line=None, pass_fds=[door_end.fileno()])
        door_end.close()
        self.assertRegex(node.read("PORTAL.ERR").decode(), "^" + LOG_LINE % (64, 11) + "  door32.txt: ")
        caller_end.setblocking(False)
        self.assertEqual(caller_end.recv(100), b"", "nothing, and the door's end is closed")

    def test_missing_door_sys(self):
        node = self.node(door_sys=None)
        door = node.run(speed=10)
        door.local.wait_for(lambda vt: vt.text_at(19, 20, 27) == "Error reading System File!!")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(door.local.text_at(20, 20, 31), "File not found  Aborting.......")
        self.assertLogged(node, 53, 30, "door.sys: No such file or directory", door)
        self.assertFalse(node.exists("door.sys"))

    def test_handed_over_line_that_is_not_there(self):
        node = self.node()
        started = time.monotonic()
        door = self.stop(node, line=None, env={"PORTAL_LINE_FD": "99"})
        self.assertGreater(time.monotonic() - started, 0.45, "five seconds to read it, a tenth at this speed")
        rows = [row.rstrip() for row in door.local.rows()]
        self.assertIn(" " * 24 + "Fossil driver not initialized!", rows)
        self.assertTrue(any(row.endswith("Thank you for using Handle Switch") for row in rows), rows)
        self.assertTrue(any("Please wait while Test BBS reloads." in row for row in rows), rows)
        written = node.lines("door.sys")
        self.assertEqual(written[15], "42", "written back")
        self.assertEqual(written[18], "30")
        self.assertEqual(node.read("game/door.sys"), node.read("door.sys"), "the caller's own name for the next door")
        self.assertLogged(node, 68, 9907, "PORTAL_LINE_FD=99: Bad file descriptor", door)

    def test_settings_that_name_nothing_are_logged(self):
        cases = (({"PORTAL_LINE": "tcp:127.0.0.1:1"}, "PORTAL_LINE=tcp:127.0.0.1:1: Connection refused"),
                 ({"PORTAL_COM1": "/dev/no-such-port"}, "PORTAL_COM1=/dev/no-such-port: No such file or directory"))
        for env, detail in cases:
            with self.subTest(env=env):
                node = self.node()
                args = ["hs12.cfg"] if "PORTAL_COM1" in env else None
                door = self.stop(node, args=args, line=None, env=env)
                self.assertLogged(node, 68, 9907, detail, door)
                self.assertEqual(node.lines("door.sys")[18], "30", "the call ends with the write-back")

    def test_a_console_that_is_not_there_is_logged_and_the_call_goes_on(self):
        node = self.node()
        door = node.run(console=False, env={"PORTAL_CONSOLE": "/dev/no-such-tty"})
        door.caller.wait_for(lambda vt: "Name to play" in "".join(vt.rows()))
        door.type(b"the blade\r")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(node.lines("game/door.sys")[9], "the blade")
        self.assertLogged(node, 68, 9907, "PORTAL_CONSOLE=/dev/no-such-tty: No such file or directory", door)

    def test_a_console_without_its_terminal_library_is_logged_and_the_call_goes_on(self):
        node = self.node()
        stand_in = node.path("lib/libncursesw.so.6")  # found first, and without ncurses' functions
        os.makedirs(os.path.dirname(stand_in))
        subprocess.run(["cc", "-shared", "-x", "c", "/dev/null", "-o", stand_in], check=True)
        door = node.run(env={"LD_LIBRARY_PATH": os.path.dirname(stand_in)})
        door.caller.wait_for(lambda vt: "Name to play" in "".join(vt.rows()))
        door.type(b"the blade\r")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(node.lines("game/door.sys")[9], "the blade")
        self.assertLogged(node, 68, 9907, "the console's terminal library: libncursesw.so.6 lacks a function "
                          "this door needs", door)
        self.assertNotIn("Name to play", "".join(door.local.rows()), "the console stays dark")

    def test_a_local_call_without_a_console_ends_at_once(self):
        lines = list(DOOR_SYS)
        lines[0] = "COM0:"
        node = self.node(door_sys=lines)
        started = time.monotonic()
        door = node.run(line=None, console=False)
        self.assertEqual(door.wait(10), 0)
        self.assertLess(time.monotonic() - started, 5, "not after the five-minute time-out")
        self.assertLogged(node, 68, 9907, "a local call needs the sysop's terminal: run the door from one, "
                          "or name it in PORTAL_CONSOLE", door)
        self.assertEqual(node.lines("door.sys")[18], "30", "written back")
        self.assertEqual(node.read("game/door.sys"), node.read("door.sys"), "the caller's own name for the next door")

    def test_a_door32_sys_that_hands_over_no_line_is_reported(self):
        """Never a serial port: the BBS's file says telnet or serial but gives
        the door nothing to talk on, or a socket that is no connection."""
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.addCleanup(listener.close)
        fd = listener.fileno()
        no_connection = "door32.sys: DOOR32.SYS says %s but hands over no connection: start the door with /FD or /LINE="
        cases = (("2", "-1", 90, no_connection % "telnet"),
                 ("1", "-1", 90, no_connection % "serial"),
                 ("2", str(fd), 90, "door32.sys: line 2 hands over descriptor %d, which is a listening socket, "
                  "not a socket" % fd))
        for comm_type, handle, location, detail in cases:
            with self.subTest(comm_type=comm_type, handle=handle):
                node = self.node(config=["door32.sys", "Test BBS", "door.sys", "game/door.sys"])
                node.write("door32.sys", crlf([comm_type, handle, "38400", "Test BBS", "7", "JOHN SMITH", "Johnny",
                                               "100", "30", "1", "1"]))
                serial = node.path("serial-port")  # what COM1 would be, if the door ever opened a port
                os.mkfifo(serial)
                door = self.stop(node, args=["hs12.cfg"], line=None, pass_fds=[fd], env={"PORTAL_COM1": serial})
                self.assertLogged(node, 68, location, detail, door)

    def test_an_empty_line_switch_is_an_error(self):
        for switch, example in (("/LINEFD=", "the descriptor's number, as in /LINEFD=3"),
                                ("/LINE=", "/LINE=tcp:HOST:PORT or /LINE=unix:PATH")):
            with self.subTest(switch=switch):
                node = self.node()
                door = self.stop(node, args=["hs12.cfg", switch], line=None)
                self.assertLogged(node, 68, 9907, "%s on the command line names nothing: give %s" % (switch, example),
                                  door)
                self.assertEqual(node.lines("door.sys"), DOOR_SYS, "nothing written back")

    def test_files_that_never_end_or_never_open_are_refused(self):
        """A pipe or a device where a file should be: the report names it at
        once, instead of a door that hangs or fills the machine's memory."""
        def fifo(path):
            os.mkfifo(path)

        def zero(path):
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 5))
        config = ["door.sys", "Test BBS", "source", "game/door.sys"]
        for name, make, location, detail in (("names.dat", fifo, 400, "names.dat: a pipe"),
                                             ("source", zero, 410, "source: a character device"),
                                             ("door.sys", fifo, 30, "door.sys: a pipe")):
            with self.subTest(file=name):
                node = self.node(config=config)
                node.write("source", crlf(DOOR_SYS))
                os.unlink(node.path(name))
                make(node.path(name))
                door = node.run(speed=10)
                self.assertEqual(door.wait(10), 0)
                self.assertLogged(node, 75, location, detail, door)

    def test_files_the_door_writes_must_be_regular_files(self):
        """The target, or the drop file, made a pipe while the caller is at
        the prompt (one a reader holds full, too): the report names it at
        once, and the door ends as always."""
        for name, location, full in (("game/door.sys", 430, False), ("game/door.sys", 430, True),
                                     ("door.sys", 9919, False)):
            with self.subTest(file=name, full=full):
                node = self.node()
                door = node.run()
                door.caller.wait_for(lambda vt: "Name to play" in "".join(vt.rows()))
                if name == "door.sys":
                    os.unlink(node.path(name))
                if full:
                    self.addCleanup(os.close, full_pipe(node.path(name)))
                else:
                    os.mkfifo(node.path(name))
                door.type(b"the blade\r")
                self.assertEqual(door.wait(10), 0)
                self.assertRegex(node.read("PORTAL.ERR").decode(),
                                 "^" + LOG_LINE % (75, location) + re.escape("  %s: a pipe\r\n" % name))

    def test_a_copy_that_cannot_be_written_leaves_the_drop_file_written_back(self):
        """Its folder gone while the caller is at the prompt, and then the
        choice, a hang-up or the BBS's SIGTERM: the failure is logged, and the
        drop file goes back to the BBS with the caller's minutes (line 17
        comes back as mm-dd-yy)."""
        for way in ("the choice", "a hang-up", "the BBS's SIGTERM"):
            with self.subTest(way):
                node = self.node()
                door = node.run()
                door.caller.wait_for(lambda vt: "Name to play" in "".join(vt.rows()))
                shutil.rmtree(node.path("game"))
                if way == "the choice":
                    door.type(b"the blade\r")
                    door.caller.wait_for(lambda vt: "Sorry, the door has to stop: Path not found." in
                                         "".join(vt.rows()))
                elif way == "a hang-up":
                    door.hang_up()
                else:
                    door.proc.send_signal(signal.SIGTERM)
                self.assertEqual(door.wait(10), 0)
                self.assertRegex(node.read("PORTAL.ERR").decode(),
                                 "^" + LOG_LINE % (76, 430) + re.escape("  game/door.sys: No such file or directory\r\n"))
                self.assertEqual(node.lines("door.sys")[16], "12-20-26", "written back")

    def test_a_copy_that_cannot_be_written_stops_the_door_before_the_question(self):
        """Its folder missing, or a pipe where it goes: the caller is told
        before being asked, with the report the write itself would give."""
        for way, number, why, message in (
                ("folder missing", 76, "No such file or directory", "Path not found"),
                ("a pipe there", 75, "a pipe", "Path/File access error")):
            with self.subTest(way):
                node = self.node()
                if way == "folder missing":
                    shutil.rmtree(node.path("game"))
                else:
                    os.mkfifo(node.path("game/door.sys"))
                door = node.run()
                sorry = "Sorry, the door has to stop: %s." % message
                door.caller.wait_for(lambda vt: sorry in "".join(vt.rows()))
                self.assertNotIn("Name to play", "".join(door.caller.rows()))
                self.assertEqual(door.wait(10), 0, "nobody typed: the door did not wait for an answer")
                self.assertRegex(node.read("PORTAL.ERR").decode(),
                                 "^" + LOG_LINE % (number, 430) + re.escape("  game/door.sys: %s\r\n" % why))
                self.assertEqual(node.lines("door.sys")[16], "12-20-26", "written back")

    def test_a_port_setting_that_names_no_terminal_is_the_error_report(self):
        """PORTAL_COM1 naming a file, a pipe or /dev/null, the drop file's COM1
        and no /FD: nothing of the door goes into it, none of its bytes are
        typed, and the report names it."""
        for what, detail in (("a regular file", "a regular file"), ("a pipe", "a pipe"),
                             ("/dev/null", "a device that is no terminal")):
            with self.subTest(what):
                node = self.node()
                port = "/dev/null" if what == "/dev/null" else node.path("com1")
                if what == "a regular file":
                    node.write("com1", b"the blade\r" + b"x" * 910)
                elif what == "a pipe":
                    os.mkfifo(port)
                door = node.run(args=["hs12.cfg"], line=None, env={"PORTAL_COM1": port}, speed=10)
                self.assertEqual(door.wait(10), 0)
                self.assertLogged(node, 68, 9907, "PORTAL_COM1=%s is %s, not a serial device: set it to the caller's "
                                  "serial device, or start the door with /FD when the BBS hands the caller over"
                                  % (port, detail), door)
                if what == "a regular file":
                    self.assertEqual(node.read("com1"), b"the blade\r" + b"x" * 910)
                self.assertEqual(node.read("game/door.sys"), crlf(DOOR_SYS), "no alias was typed")

    def test_a_log_that_is_a_full_pipe_does_not_hold_the_door(self):
        node = self.node(names=None)
        self.addCleanup(os.close, full_pipe(node.path("PORTAL.ERR")))
        started = time.monotonic()
        door = node.run(speed=10)
        self.assertEqual(door.wait(10), 0)
        self.assertLess(time.monotonic() - started, 5)
        self.assertIn("ERROR #  53  in Line 400", door.stderr, "the sysop is still told")
        self.assertTrue(stat.S_ISFIFO(os.stat(node.path("PORTAL.ERR")).st_mode))

    def test_missing_names_dat(self):
        node = self.node(names=None)
        door = self.stop(node)
        self.assertTrue(banner_shown(door.local))
        self.assertEqual(door.local.text_at(20, 20, 31), "File not found  Aborting.......")
        self.assertLogged(node, 53, 400, "names.dat: No such file or directory", door)
        self.assertEqual(node.read("door.sys"), crlf(DOOR_SYS), "nothing written back")
        self.assertEqual(node.read("game/door.sys"), crlf(DOOR_SYS), "the caller's own name for the next door")
        self.assertEqual(door.sent(),
                         CLEAR + shown(1, 1, b"") + b"\r\n\r\nSorry, the door has to stop: File not found.\r\n",
                         "the line was released: the caller's end is closed")

    def test_missing_source_file(self):
        node = self.node(config=["door.sys", "Test BBS", "nothing-here.txt", "game/door.sys"])
        door = self.stop(node)
        self.assertLogged(node, 53, 410, "nothing-here.txt: No such file or directory", door)
        self.assertFalse(node.exists("game/door.sys"))
        self.assertEqual(node.read("door.sys"), crlf(DOOR_SYS))

    def test_an_earlier_calls_copy_goes_when_this_call_can_make_none(self):
        """The source cannot be read, so the copy of the previous caller must
        not stay for the next door to take as this caller's: it went when the
        door started."""
        node = self.node(config=["door.sys", "Test BBS", "nothing-here.txt", "game/door.sys"])
        earlier = list(DOOR_SYS)
        earlier[9] = "RAVEN"
        node.write("game/door.sys", crlf(earlier))
        self.stop(node)
        self.assertEqual(os.listdir(node.path("game")), [], "nothing of it left, under any name")
        self.assertLogged(node, 53, 410, "nothing-here.txt: No such file or directory")

    def test_an_earlier_calls_copy_goes_before_anything_can_fail(self):
        """A door killed outright, or one whose drop file is missing, leaves
        the next door no earlier caller's copy; a target that is the source
        itself is the BBS's file, and stays."""
        earlier = list(DOOR_SYS)
        earlier[9] = "RAVEN"
        for way in ("killed at the prompt", "the drop file missing"):
            with self.subTest(way):
                node = self.node(door_sys=None if "missing" in way else DOOR_SYS)
                node.write("game/door.sys", crlf(earlier))
                door = node.run()
                if "killed" in way:
                    door.caller.wait_for(lambda vt: "Name to play" in "".join(vt.rows()))
                    door.proc.kill()
                door.wait(10)
                # Set aside under a hidden name, which no door reads, and
                # removed on the way out: only a killed door leaves it.
                left = [".door.sys.earlier"] if "killed" in way else []
                self.assertEqual(os.listdir(node.path("game")), left)
        node = self.node(config=["door.sys", "Test BBS", "door.sys", "door.sys"])
        door = node.run()
        door.caller.wait_for(lambda vt: "Name to play" in "".join(vt.rows()))
        door.proc.kill()
        door.wait(10)
        self.assertEqual(node.read("door.sys"), crlf(DOOR_SYS))


if __name__ == "__main__":
    unittest.main()
