"""PortalKit as door authors get it: the kit installed into a temporary
prefix, the example doors built from their installed copies against it
(the one-liner wall with CMake, hello with the one-line pkg-config command),
every example of the guide compiled, and the doors run end to end with
their callers on sockets.

    kit_test.py  (KIT_BUILD, CMAKE and CXX in the environment)"""
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from node import DOOR_SYS, PLAIN_DOOR_SYS, Door, Node, crlf  # noqa: E402

BUILD = os.environ.get("KIT_BUILD", "build")
CMAKE = os.environ.get("CMAKE", "cmake")
CXX = os.environ.get("CXX", "c++")
# The examples are held to what a careful author's build would hold them to.
STRICT = "-Wall -Wextra -Werror"


class Kit:
    """The kit installed in a folder of its own, and what is built against it there."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="portalkit-kit-")
        self.prefix = self.path("prefix")
        self.env = dict(os.environ, TMPDIR=self.dir, PKG_CONFIG_PATH=os.path.join(self.prefix, "lib", "pkgconfig"))
        self.env.pop("PKG_CONFIG_LIBDIR", None)
        self.run(CMAKE, "--install", BUILD, "--prefix", self.prefix, "--component", "dev")
        self.examples = os.path.join(self.prefix, "share", "doc", "portalkit", "examples")

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def run(self, *command, shell=False, cwd=None):
        done = subprocess.run(command[0] if shell else command, shell=shell, cwd=cwd, env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            raise AssertionError("%s failed (%d):\n%s" % (command, done.returncode, done.stdout.decode(errors="replace")))
        return done.stdout.decode(errors="replace")

    def build_oneliner(self, build_type=""):
        """With the example's own CMake project, which knows only the installed kit."""
        build = self.path("oneliner-build")
        self.run(CMAKE, "-S", os.path.join(self.examples, "oneliner"), "-B", build, "-DCMAKE_PREFIX_PATH=" + self.prefix,
                 "-DCMAKE_CXX_COMPILER=" + CXX, "-DCMAKE_CXX_FLAGS=" + STRICT, "-DCMAKE_BUILD_TYPE=" + build_type)
        self.run(CMAKE, "--build", build)
        return os.path.join(build, "oneliner")

    def build_hello(self):
        """With the one line the example's header gives."""
        self.run("%s -std=c++20 %s hello.cpp $(pkg-config --cflags --libs portalkit) -o %s"
                 % (CXX, STRICT, self.path("hello")), shell=True, cwd=os.path.join(self.examples, "hello"))
        return self.path("hello")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


kit = ONELINER = HELLO = None


def setUpModule():
    global kit, ONELINER, HELLO
    kit = Kit()
    ONELINER = kit.build_oneliner()
    HELLO = kit.build_hello()


def tearDownModule():
    kit.close()


MENU = "[A]dd a one-liner, [R]efresh, [Q]uit: "
WALL = "oneliners.dat"
FORMAT = b"PortalKit one-liner wall 1\r\n"


class WallNode(Node):
    """A node of the one-liner wall: its configuration, the caller's DOOR.SYS
    and the header art; more nodes may share its folder, as a BBS's nodes
    share the door's folder."""

    def __init__(self, door_sys=DOOR_SYS):
        super().__init__(door_sys=door_sys, names=None, config=["door.sys", "Test BBS", "Sam", "Sysop"])
        shutil.copy(os.path.join(kit.examples, "oneliner", "oneliner.ans"), self.path("oneliner.ans"))
        self.doors = []

    def node(self, number, door_sys=DOOR_SYS):
        """Another node in the same folder: its own configuration and DOOR.SYS."""
        os.makedirs(self.path("node%d" % number))
        self.write("node%d/door.sys" % number, crlf(door_sys))
        self.write("node%d.cfg" % number, crlf(["node%d/door.sys" % number, "Test BBS", "Sam", "Sysop"]))
        return "node%d.cfg" % number

    def start(self, config="hs12.cfg", charset="cp437", env=None, speed=None, program=None, line="socket"):
        """line: socket, stdio (a pseudo-terminal on standard input and
        output), tcp (a connection the door makes back), or pty (a serial
        line, the drop file's COM1, without /FD)."""
        args = [config] if line == "pty" else [config, "/FD"]
        door = Door(self, args, line, False, env or {}, speed, False, False, (),
                    dict(charset=charset, reports_cursor=False), program or ONELINER)
        self.doors.append(door)
        return door

    def wall(self):
        return self.read(WALL) if self.exists(WALL) else b""

    def close(self):
        for door in self.doors:
            door.close()
        super().close()


def shows(door, text, timeout=10):
    door.caller.wait_for(lambda vt: text in "\n".join(vt.rows()), timeout)


class Wall(unittest.TestCase):
    def node(self, **kwargs):
        node = WallNode(**kwargs)
        self.addCleanup(node.close)
        return node

    def add(self, door, text):
        shows(door, MENU)
        door.type(b"a")
        shows(door, "Your one-liner: ")
        door.type(text + b"\r")

    def test_an_ansi_caller_reads_the_wall_under_its_header_and_adds_a_line(self):
        node = self.node()
        node.write(WALL, FORMAT + b"".join(b"CALLER %d\tline %d\r\n" % (i, i) for i in range(1, 13)))
        door = node.start()
        shows(door, MENU)
        rows = door.caller.rows()
        self.assertIn("O N E - L I N E R   W A L L", rows[1])
        self.assertEqual(rows[0][0], "\u2554", "the header's CP437 box, without its SAUCE record")
        self.assertEqual([r.rstrip() for r in rows[4:14]], ["CALLER %d: line %d" % (i, i) for i in range(3, 13)],
                         "the last ten")
        self.add(door, b"Hello wall")
        shows(door, "JOHN SMITH: Hello wall")
        door.type(b"q")
        self.assertEqual(door.wait(), 0)
        shows(door, "Thank you for using One-liner Wall")
        self.assertTrue(node.wall().endswith(b"CALLER 12\tline 12\r\nJOHN SMITH\tHello wall\r\n"))
        log = node.read("oneliner.log").decode()
        self.assertRegex(log, r"^2026-12-22 12:00:\d\d node 1  JOHN SMITH came in, 30 minutes left\r\n")
        self.assertIn("node 1  JOHN SMITH wrote: Hello wall\r\n", log)
        self.assertTrue(log.endswith("JOHN SMITH left\r\n"))
        self.assertEqual(len(node.lines("door.sys")), 52, "DOOR.SYS written back whole")

    def test_a_plain_caller_gets_no_escape_sequences(self):
        node = self.node(door_sys=PLAIN_DOOR_SYS)
        door = node.start()
        self.add(door, b"plain and simple")
        shows(door, "JOHN SMITH: plain and simple")
        door.type(b"q")
        self.assertEqual(door.wait(), 0)
        sent = door.sent()
        self.assertNotIn(b"\x1b", sent)
        self.assertIn("O N E - L I N E R".encode("cp437"), sent)

    def test_utf8_and_cp437_callers_keep_their_letters(self):
        node = self.node()
        utf8 = node.start(charset="utf-8", env={"PORTAL_CHARSET": "utf8"})
        self.add(utf8, "Zoë sagt: 5 € für Käse".encode())
        shows(utf8, "JOHN SMITH: Zoë sagt: 5 € für Käse")
        utf8.type(b"q")
        self.assertEqual(utf8.wait(), 0)
        cp437 = node.start()
        self.add(cp437, "Café".encode("cp437"))
        shows(cp437, "JOHN SMITH: Zoë sagt: 5 ? für Käse", timeout=10)
        shows(cp437, "JOHN SMITH: Café")
        cp437.type(b"q")
        self.assertEqual(cp437.wait(), 0)
        self.assertEqual(node.wall(), FORMAT + "JOHN SMITH\tZoë sagt: 5 € für Käse\r\nJOHN SMITH\tCafé\r\n".encode())

    def test_a_one_liner_holds_sixty_characters(self):
        node = self.node()
        door = node.start()
        self.add(door, b"x" * 70)
        shows(door, "JOHN SMITH: " + "x" * 60)
        door.type(b"q")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(node.wall(), FORMAT + b"JOHN SMITH\t" + b"x" * 60 + b"\r\n")

    def hold_lock(self, node):
        """Another program holding the wall's lock, as a node in the middle of its write does."""
        fd = os.open(node.path(WALL + ".lock"), os.O_RDWR | os.O_CREAT, 0o644)
        fcntl.flock(fd, fcntl.LOCK_EX)
        return fd

    def test_two_nodes_adding_at_the_same_moment_both_keep_their_lines(self):
        node = self.node()
        lock = self.hold_lock(node)
        mary = list(DOOR_SYS)
        mary[9] = "MARY JONES"
        doors = [node.start(), node.start(config=node.node(2, mary))]
        for door, text in zip(doors, (b"first node", b"second node")):
            self.add(door, text)
        time.sleep(0.5)  # both wait for the lock now
        self.assertEqual(node.wall(), b"")
        os.close(lock)
        for door, text in zip(doors, ("JOHN SMITH: first node", "MARY JONES: second node")):
            shows(door, text)
        for door in doors:
            door.type(b"r")  # the wall as it is now, after both nodes wrote
            shows(door, "JOHN SMITH: first node")
            shows(door, "MARY JONES: second node")
            door.type(b"q")
            self.assertEqual(door.wait(), 0)
        lines = node.wall().split(b"\r\n")
        self.assertEqual(lines[0] + b"\r\n", FORMAT)
        self.assertEqual(sorted(lines[1:3]), [b"JOHN SMITH\tfirst node", b"MARY JONES\tsecond node"])

    def test_a_hang_up_during_the_add_leaves_the_wall_whole(self):
        before = FORMAT + b"CALLER\tearlier\r\n"
        for moment in ("typing", "waiting for the lock"):
            with self.subTest(moment):
                node = self.node()
                node.write(WALL, before)
                lock = self.hold_lock(node) if moment != "typing" else None
                door = node.start()
                shows(door, MENU)
                door.type(b"a")
                shows(door, "Your one-liner: ")
                door.type(b"half a line" + (b"\r" if lock else b""))
                time.sleep(0.3)
                started = time.monotonic()
                door.hang_up()
                self.assertEqual(door.wait(), 0)
                self.assertLess(time.monotonic() - started, 5)
                if lock:
                    os.close(lock)
                self.assertEqual(node.wall(), before)
                self.assertEqual(len(node.lines("door.sys")), 52)

    def test_a_lock_held_for_ever_is_one_sentence_and_a_clean_end(self):
        node = self.node()
        node.write(WALL, FORMAT)
        lock = self.hold_lock(node)
        door = node.start()
        self.add(door, b"never written")
        self.assertEqual(door.wait(30), 0)
        os.close(lock)
        shows(door, "Sorry, the door has to stop: Permission denied.")
        self.assertIn("another node has held its lock", node.read("PORTAL.ERR").decode())
        self.assertEqual(node.wall(), FORMAT)

    def test_the_time_limit_ends_the_call_and_writes_the_drop_file_back(self):
        lines = list(DOOR_SYS)
        lines[18] = "2"
        node = self.node(door_sys=lines)
        door = node.start(speed=20)
        shows(door, MENU)
        self.assertEqual(door.wait(30), 0)
        shows(door, "Sorry, but your time has expired!")
        self.assertEqual(node.lines("door.sys")[18], "1")

    def test_a_wall_of_another_kind_stops_the_door_and_stays_as_it_is(self):
        node = self.node()
        node.write(WALL, b"\x00\x01 some other program's data\n")
        door = node.start()
        self.assertEqual(door.wait(), 0)
        shows(door, "Sorry, the door has to stop: Bad File Mode.")
        self.assertIn("not a one-liner wall", node.read("PORTAL.ERR").decode())
        self.assertEqual(node.wall(), b"\x00\x01 some other program's data\n")

    def test_the_doors_check_looks_at_its_own_files(self):
        node = self.node()
        env = dict(os.environ, PORTAL_CONSOLE="none", PORTAL_MONITOR="off", PORTAL_LINE="tcp:127.0.0.1:1")
        done = subprocess.run([ONELINER, "--check", "hs12.cfg", "/FD"], cwd=node.dir, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("Checking oneliner hs12.cfg /FD in", done.stdout)
        self.assertIn("header: %s/oneliner.ans" % node.dir, done.stdout)
        os.unlink(node.path("oneliner.ans"))
        done = subprocess.run([ONELINER, "--check", "hs12.cfg", "/FD"], cwd=node.dir, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("put the wall's ANSI header oneliner.ans in the door's folder", done.stdout)
        self.assertFalse(node.exists(WALL) or node.exists("oneliner.log"), "the check writes nothing")


class Hello(unittest.TestCase):
    def run_hello(self, typed, speed=None, charset="cp437", env=None, line="socket"):
        node = WallNode()
        self.addCleanup(node.close)
        door = node.start(program=HELLO, charset=charset, speed=speed, env=env, line=line)
        shows(door, "Press any key: ")
        self.assertIn("Hello, JOHN SMITH!", "\n".join(door.caller.rows()))
        door.type(typed)
        self.assertEqual(door.wait(30), 0)
        return door

    def test_it_names_the_key_pressed(self):
        for typed, charset, env, said in ((b"\x1bOP", "cp437", None, "You pressed F1."),
                                          (b"\x1b[6~", "cp437", None, "You pressed PgDn."),
                                          ("é".encode(), "utf-8", {"PORTAL_CHARSET": "utf8"}, "You pressed é."),
                                          ("é".encode("cp437"), "cp437", None, "You pressed é.")):
            with self.subTest(said):
                door = self.run_hello(typed, charset=charset, env=env)
                shows(door, said)
                shows(door, "Thank you for using Hello")

    def test_keys_arrive_on_every_kind_of_line(self):
        for line in ("stdio", "tcp", "pty"):
            with self.subTest(line):
                door = self.run_hello(b"\x1b[24~", line=line)
                shows(door, "You pressed F12.")

    def test_no_key_in_half_a_minute(self):
        door = self.run_hello(b"", speed=20)
        shows(door, "No key in half a minute.")


class Versions(unittest.TestCase):
    def test_the_header_the_library_and_the_packages_agree(self):
        source = kit.path("version.cpp")
        with open(source, "w") as f:
            f.write('#include <portalkit/portalkit.h>\n#include <cstdio>\n'
                    'int main() { std::printf("%s %s\\n", PORTALKIT_VERSION, portal::KitVersion()); }\n')
        kit.run("%s -std=c++20 %s $(pkg-config --cflags --libs portalkit) -o %s"
                % (CXX, source, kit.path("version")), shell=True)
        header, library = kit.run(kit.path("version")).split()
        self.assertEqual(header, library)
        self.assertEqual(kit.run("pkg-config", "--modversion", "portalkit").strip(), header)
        with open(os.path.join(kit.prefix, "lib", "cmake", "PortalKit", "PortalKitConfigVersion.cmake")) as f:
            self.assertIn('set(PACKAGE_VERSION "%s")' % header, f.read())


def cpp_blocks(markdown):
    return re.findall(r"^```cpp\n(.*?)^```", markdown, re.S | re.M)


class Guide(unittest.TestCase):
    def test_every_example_compiles_against_the_installed_kit(self):
        """A whole program is built; any other example is compiled as the
        body of a function of a door."""
        with open(os.path.join(kit.prefix, "share", "doc", "portalkit", "portalkit.md")) as guide:
            blocks = cpp_blocks(guide.read())
        self.assertGreater(len(blocks), 5)
        folder = kit.path("guide")
        os.makedirs(folder, exist_ok=True)
        for n, block in enumerate(blocks, 1):
            with self.subTest(example=n, first_line=block.splitlines()[0]):
                whole = "int main(" in block
                source = os.path.join(folder, "example%d.cpp" % n)
                with open(source, "w") as f:
                    if whole:
                        f.write(block)
                    else:
                        f.write("#include <portalkit/portalkit.h>\n#include <string>\nusing namespace portal;\n"
                                "[[maybe_unused]] static void Example() {\n%s\n}\n" % block)
                out = os.path.join(folder, "example%d" % n) + ("" if whole else ".o")
                kit.run("%s -std=c++20 %s %s %s $(pkg-config --cflags%s portalkit) -o %s"
                        % (CXX, STRICT, "" if whole else "-c", source, " --libs" if whole else "", out), shell=True)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
