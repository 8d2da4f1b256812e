"""The door launched as each guide in docs/ sets it up: the way that BBS hands
over the caller (a pseudo-terminal on standard input and output, an inherited
socket named in DOOR32.SYS or on the command line, a connection back to a
templated port), its drop files as that BBS writes them, and the script that
runs the door before the game. The caller gets the prompt, the copy for the
game carries the chosen name, and the game still reaches the caller."""
import os
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from node import DOOR_SYS, FAKETIME_LIBRARY, HS12, NAMES, START, Folder, as_controlling_terminal, crlf  # noqa: E402
from vt import VirtualTerminal  # noqa: E402

PROMPT = "Name to play (ENTER for your log on name) > "


def lf(lines):
    return "".join(line + "\n" for line in lines).encode()


def mixed(lines):
    """LF and CR LF by turns, as WWIV writes DOOR.SYS on Linux."""
    return b"".join(line.encode() + (b"\r\n" if i % 3 == 0 else b"\n") for i, line in enumerate(lines))


def door32(comm_type, handle, minutes="30", software="Test BBS 1.0"):
    return ["%d" % comm_type, "%d" % handle, "38400", software, "7", "JOHN SMITH", "Johnny", "100", minutes, "1",
            "1"]


# The game after the door: it keeps the copy it was given, and greets the
# caller on the connection the door leaves open.
GAME = 'cp "$1" "$2"; printf "GAME READY\\r\\n" >&$3'


class Bbs(Folder):
    """The BBS's folders: the door's folder (names.dat, the configuration of
    node 1, the script), the node's drop files, the copy's folder."""

    def __init__(self, test):
        self.dir = tempfile.mkdtemp(prefix="hs12-bbs-")
        test.addCleanup(lambda: subprocess.run(["rm", "-rf", self.dir]))
        for folder in ("door", "node1", "copy"):
            os.mkdir(self.path(folder))
        self.write("door/names.dat", crlf(NAMES))

    def configure(self, drop_file, source, copy_name, door_args, game_fd="1"):
        self.write("door/node1.cfg", crlf([self.path("node1/" + drop_file), "Test BBS", self.path("node1/" + source),
                                           self.path("copy/" + copy_name)]))
        script = "#!/bin/sh\ncd %s || exit 1\n%s %s/node$1.cfg %s\n" % (self.path("door"), os.path.abspath(HS12),
                                                                        self.path("door"), door_args)
        script += "exec sh -c '%s' game %s %s %s\n" % (GAME, self.path("copy/" + copy_name), self.path("game-saw"),
                                                       game_fd)
        self.write("door/run", script.encode())
        os.chmod(self.path("door/run"), 0o755)


def environment(extra=None):
    env = dict(os.environ, TERM="xterm", TZ="UTC", LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="@" + START)
    for name in ("PORTAL_LINE", "PORTAL_LINE_FD", "PORTAL_TELNET", "PORTAL_CONSOLE"):
        env.pop(name, None)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
    env.update(extra or {})
    return env


class Launch(unittest.TestCase):
    def answer(self, caller, proc, bbs):
        """The caller picks the blade; the door and the game end."""
        caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        self.assertTrue(any(row.startswith("JOHN SMITH - THE BLADE") for row in caller.rows()))
        caller.type(b"the blade\r")
        self.assertEqual(proc.wait(30), 0)
        caller.wait_for(lambda vt: any("GAME READY" in row for row in vt.rows()))
        self.assertFalse(os.path.exists(bbs.path("door/PORTAL.ERR")))

    def on_pty(self, bbs, argv, env=None):
        """A pseudo-terminal on standard input and output, the door's
        controlling terminal, as Synchronet's Standard I/O, WWIV's STDIO,
        ENiGMA's stdio, Mystic and Talisman give it."""
        caller = VirtualTerminal(form_feed_clears=True)
        self.addCleanup(caller.close)
        proc = subprocess.Popen(argv, cwd=bbs.path("door"), env=environment(env), stdin=caller.slave,
                                stdout=caller.slave, stderr=subprocess.DEVNULL,
                                preexec_fn=as_controlling_terminal(caller.name))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return caller, proc

    def on_inherited_socket(self, bbs, argv_of_fd):
        """A socket the door inherits, its number given by the BBS."""
        door_end, caller_end = socket.socketpair()
        caller = VirtualTerminal(sock=caller_end, form_feed_clears=True)
        self.addCleanup(caller.close)
        fd = door_end.fileno()
        proc = subprocess.Popen(argv_of_fd(fd), cwd=bbs.path("door"), env=environment(), pass_fds=[fd],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        door_end.close()
        return caller, proc, fd

    def test_synchronet_socket_named_in_door32_sys(self):
        bbs = Bbs(self)

        def argv(fd):
            lines = door32(2, fd)
            bbs.write("node1/door32.sys", lf(lines))  # native doors get LF-only drop files
            bbs.configure("door32.sys", "door32.sys", "door32.sys", "", game_fd=str(fd))
            return [bbs.path("door/run"), "1"]
        caller, proc, fd = self.on_inherited_socket(bbs, argv)
        self.answer(caller, proc, bbs)
        expected = door32(2, fd)
        expected[5] = expected[6] = "the blade"
        self.assertEqual(bbs.read("game-saw"), lf(expected), "lines 6 and 7 carry the name, LF kept")
        self.assertEqual(bbs.read("node1/door32.sys"), lf(door32(2, fd)), "DOOR32.SYS is not written back")

    def test_wwiv_socket_handle_on_the_command_line(self):
        bbs = Bbs(self)

        def argv(fd):
            bbs.write("node1/door32.sys", lf(door32(0, fd, minutes="3600", software="WWIV 5.7")))
            bbs.write("node1/door.sys", mixed(DOOR_SYS))
            bbs.configure("door32.sys", "door.sys", "door.sys", "/LINEFD=$2", game_fd="$2")
            return ["/bin/bash", "-c", "%s 1 %d" % (bbs.path("door/run"), fd)]
        caller, proc, fd = self.on_inherited_socket(bbs, argv)
        self.answer(caller, proc, bbs)
        expected = list(DOOR_SYS)
        expected[9] = "the blade"
        self.assertEqual(bbs.read("game-saw"), mixed(expected), "line 10 carries the name, the line ends kept")

    def test_enigma_connection_back_to_a_templated_port(self):
        bbs = Bbs(self)
        bbs.write("node1/DOOR.SYS", crlf(DOOR_SYS))
        bbs.configure("DOOR.SYS", "DOOR.SYS", "DOOR.SYS", "")
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.addCleanup(listener.close)
        port = listener.getsockname()[1]
        # The menu entry's cmd and args, {srvPort} filled in; node-pty gives
        # the door a pseudo-terminal of its own as standard input and output.
        bbs_pty, proc = self.on_pty(bbs, [os.path.abspath(HS12), bbs.path("door/node1.cfg"),
                                          "/LINE=tcp:127.0.0.1:%d" % port])
        listener.settimeout(10)
        caller = VirtualTerminal(sock=listener.accept()[0], form_feed_clears=True)
        self.addCleanup(caller.close)
        caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        caller.type(b"the blade\r")
        self.assertEqual(proc.wait(30), 0)
        copy = bbs.read("copy/DOOR.SYS").decode().split("\r\n")
        self.assertEqual(copy[9], "the blade")
        self.assertEqual(bbs.read("node1/DOOR.SYS").decode().split("\r\n")[15], "42", "written back")
        self.assertEqual(bbs_pty.bytes_received(), 0, "nothing on the BBS's pseudo-terminal")

    def test_standard_input_and_output_with_an_lf_only_door_sys(self):
        """Mystic and Talisman run the door on standard input and output; the
        script gets the node number first, as Talisman passes it."""
        for guide in ("mystic", "talisman"):
            with self.subTest(guide=guide):
                bbs = Bbs(self)
                bbs.write("node1/door.sys", lf(DOOR_SYS))
                bbs.configure("door.sys", "door.sys", "DOOR.SYS", "/FD")
                caller, proc = self.on_pty(bbs, [bbs.path("door/run"), "1"])
                self.answer(caller, proc, bbs)
                expected = list(DOOR_SYS)
                expected[9] = "the blade"
                self.assertEqual(bbs.read("game-saw"), lf(expected))
                written = bbs.read("node1/door.sys")
                self.assertNotIn(b"\r", written, "written back LF-only, as it was")
                self.assertEqual(len(written.split(b"\n")), len(DOOR_SYS) + 1)
                self.assertEqual(written.split(b"\n")[15], b"42", "written back")


if __name__ == "__main__":
    unittest.main()
