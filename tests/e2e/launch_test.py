"""Each guide in docs/ as a sysop follows it, and the door started the way
that BBS measurably starts a door.

The guide's own blocks are what runs: its steps (folders, the door, the run
bit), its files (the configuration, names.dat, the run script) and its door
entry (the command line, the chain, the menu entry), with the guide's paths
moved into a folder of the test's. The BBS's part is played as measured: the
descriptors it hands over, its drop files and their line ends, the
environment it gives, and what it does on a hang-up. The caller gets the
prompt, the copy for the game carries the chosen name, the game after the
door reaches the caller, and a caller who hangs up before choosing leaves
the game their own log-on name."""
import os
import re
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from node import DOOR_SYS, FAKETIME_LIBRARY, HS12, START, as_controlling_terminal, crlf, \
    forget_faketime_of_the_dead  # noqa: E402
from vt import VirtualTerminal  # noqa: E402

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")
PROMPT = "Name to play (ENTER for your log on name) > "
# The folders the guides put the BBS, the door and the game in.
ROOTS = ("/sbbs", "/wwiv", "/opt/enigma-bbs", "/opt/hs12", "/opt/game", "/mystic", "/talisman")

# A game as a sysop would put after the door: it keeps the copy it was given
# and greets the caller, on the socket a DOOR32.SYS names or on its output.
GAME = """#!/bin/bash
cp "$1" "$(dirname "$0")/saw"
out=1
case "${1,,}" in *door32.sys) out=$(sed -n 2p "$1" | tr -d '\\r') ;; esac
case "$out" in ''|*[!0-9]*) out=1 ;; esac
printf 'GAME READY\\r\\n' >&"$out"
"""


def lf(lines):
    return "".join(line + "\n" for line in lines).encode()


def door32(comm_type, handle, software, minutes="30"):
    return [str(comm_type), str(handle), "38400", software, "7", "John Smith", "Johnny", "100", minutes, "1", "1"]


class Guide:
    """A guide's marked blocks: <!-- KIND NAME --> before an indented block."""

    def __init__(self, name):
        with open(os.path.join(DOCS, name + ".md")) as f:
            self.text = f.read()
        self.blocks = []
        lines = self.text.split("\n")
        for i, line in enumerate(lines):
            mark = re.fullmatch(r"<!-- ([\w-]+)(?: (.+?))? -->", line)
            if not mark:
                continue
            body, j = [], i + 1
            while j < len(lines) and not lines[j].strip():
                j += 1
            while j < len(lines) and (lines[j].startswith("    ") or not lines[j].strip()):
                body.append(lines[j][4:])
                j += 1
            while body and not body[-1].strip():
                body.pop()
            self.blocks.append((mark.group(1), mark.group(2), "\n".join(body) + "\n"))

    def block(self, kind, name=None):
        found = [body for k, n, body in self.blocks if k == kind and n == name]
        assert len(found) == 1, "%s %s: %d blocks" % (kind, name, len(found))
        return found[0]

    def table(self, item):
        """The value of a row of the guide's door-entry table."""
        return re.search(r"^\| %s \| `?(.+?)`? \|$" % re.escape(item), self.text, re.M).group(1)


class Installed:
    """A guide's set-up in a folder of the test's, done as the guide says."""

    def __init__(self, test, guide):
        self.guide = Guide(guide)
        self.root = tempfile.mkdtemp(prefix="hs12-%s-" % guide)
        test.addCleanup(lambda: subprocess.run(["rm", "-rf", self.root]))
        for kind, name, body in self.guide.blocks:
            if kind == "steps":
                subprocess.run(["/bin/sh", "-ec", self.host(body)], check=True)
            elif kind == "file":
                path = self.host(name)
                self.assertFolder(path)
                with open(path, "w") as f:
                    f.write(self.host(body))
        self.game = self.host(re.search(r'exec (\S+) "\$copy"', self.guide.block("file", self.script())).group(1))
        os.makedirs(os.path.dirname(self.game), exist_ok=True)
        with open(self.game, "w") as f:
            f.write(GAME)
        os.chmod(self.game, 0o755)

    def script(self):
        return next(name for kind, name, _ in self.guide.blocks if kind == "file" and name.endswith("/run"))

    def host(self, text):
        """The guide's paths, moved under the test's folder."""
        text = text.replace("build/bin/hs12", os.path.abspath(HS12))
        pattern = r"(?<![\w/.])(%s)(?=[/\s\"'\]]|$)" % "|".join(re.escape(r) for r in ROOTS)
        return re.sub(pattern, lambda m: self.root + m.group(1), text)

    @staticmethod
    def assertFolder(path):
        assert os.path.isdir(os.path.dirname(path)), "the guide makes no folder for " + path

    def config(self, name):
        """The lines of one of the guide's configuration files, as the test's paths."""
        return self.host(self.guide.block("file", name)).split("\n")[:4]

    def bbs_writes(self, path, data):
        """A drop file, where the BBS writes it (its own folder, made by the BBS)."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def game_saw(self):
        path = os.path.join(os.path.dirname(self.game), "saw")
        return self.read(path) if os.path.exists(path) else None

    def door_line(self, script, line):
        """The run script with its door line as another part of the guide gives it."""
        path = self.host(script)
        with open(path) as f:
            text = f.read()
        text = re.sub(r"^\./hs12 .*$", line.strip(), text, flags=re.M)
        with open(path, "w") as f:
            f.write(text)


def environment(extra=None, clock=True):
    env = dict(os.environ, TERM="xterm", TZ="UTC")
    for name in ("PORTAL_LINE", "PORTAL_LINE_FD", "PORTAL_TELNET", "PORTAL_CONSOLE"):
        env.pop(name, None)
    if clock:
        env.update(LD_PRELOAD=FAKETIME_LIBRARY, FAKETIME="@" + START)
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
    env.update(extra or {})
    return env


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def wait_gone(pid, timeout=10):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().split(")")[-1].split()[0] == "Z":
                    return
        except OSError:
            return
        time.sleep(0.01)
    raise AssertionError("process %d never ended" % pid)


class Launch(unittest.TestCase):
    def setUp(self):
        self.addCleanup(forget_faketime_of_the_dead, time.time() - 1)

    def start(self, argv, cwd, stdio=None, pass_fds=(), env=None, pty=False):
        """The door entry started as a BBS starts it: on a pseudo-terminal that
        is standard input, output and the controlling terminal, or with its
        standard input and output elsewhere and descriptors handed over."""
        caller = None
        if pty:
            caller = VirtualTerminal(form_feed_clears=True)
            self.addCleanup(caller.close)
            stdio = caller.slave
        proc = subprocess.Popen(argv, cwd=cwd, env=env or environment(), stdin=stdio or subprocess.DEVNULL,
                                stdout=stdio or subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                pass_fds=pass_fds, preexec_fn=as_controlling_terminal(caller.name) if pty else None)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return caller, proc

    def socket_caller(self):
        """A caller's connection, the BBS's end of it handed to the door."""
        door_end, caller_end = socket.socketpair()
        self.addCleanup(door_end.close)
        caller = VirtualTerminal(sock=caller_end, form_feed_clears=True)
        self.addCleanup(caller.close)
        return door_end, caller

    def choose(self, caller):
        caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        self.assertTrue(any(row.startswith("JOHN SMITH - THE BLADE") for row in caller.rows()), caller.rows())
        caller.type(b"the blade\r")

    def assertGameGreets(self, caller):
        caller.wait_for(lambda vt: any("GAME READY" in row for row in vt.rows()))

    def assertNoLog(self, setup, folder):
        log = os.path.join(setup.host(folder), "PORTAL.ERR")
        self.assertFalse(os.path.exists(log), os.path.exists(log) and setup.read(log))

    # ---- Synchronet ----

    def synchronet(self, hang_up=False):
        """I/O method Socket: an inherited socket named on DOOR32.SYS line 2,
        standard input and output /dev/null, LF drop files, no signal on a
        hang-up (the door reads end of file)."""
        setup = Installed(self, "synchronet")
        drop, _, source, copy = setup.config("/sbbs/xtrn/hs12/node1.cfg")
        door_end, caller = self.socket_caller()
        written = lf(door32(2, door_end.fileno(), "Synchronet 3.22"))
        setup.bbs_writes(drop, written)
        argv = setup.host(setup.guide.table("Command Line").replace("%#", "1")).split(" ")
        _, proc = self.start(argv, setup.host(setup.guide.table("Start-up Directory")), pass_fds=[door_end.fileno()])
        door_end.close()
        return setup, caller, proc, written, copy

    def test_synchronet_socket_and_door32_sys(self):
        setup, caller, proc, written, copy = self.synchronet()
        caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        node = setup.host("/sbbs/xtrn/hs12/copy/node1")
        listing = subprocess.run([os.path.abspath(HS12), "--monitor", "--list", node], capture_output=True, text=True,
                                 timeout=10)
        self.assertEqual(listing.stdout, node + ": John Smith, 30 minutes left\n", "the guide's monitor socket")
        self.choose(caller)
        self.assertGameGreets(caller)
        self.assertEqual(proc.wait(30), 0)
        expected = written.decode().split("\n")
        expected[5] = expected[6] = "the blade"
        self.assertEqual(setup.game_saw(), "\n".join(expected).encode(), "lines 6 and 7 carry the name, LF kept")
        self.assertEqual(setup.read(setup.host("/sbbs/node1/DOOR32.SYS")), written, "never written back")
        self.assertNoLog(setup, "/sbbs/xtrn/hs12")

    def test_synchronet_socket_hang_up_before_the_choice(self):
        setup, caller, proc, written, copy = self.synchronet()
        caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        caller.close()  # Synchronet's pass-through thread closes its end: no signal
        proc.wait(10)  # the game finds the caller gone, as it will
        self.assertEqual(setup.game_saw(), written, "the game gets the caller's own name")

    def synchronet_standard(self):
        """I/O method Standard: a pseudo-terminal on standard input and output,
        DOOR32.SYS comm type 0 with handle -1, the door line with /FD."""
        setup = Installed(self, "synchronet")
        setup.door_line("/sbbs/xtrn/hs12/run", setup.guide.block("door-line", "standard"))
        drop = setup.config("/sbbs/xtrn/hs12/node1.cfg")[0]
        written = lf(door32(0, -1, "Synchronet 3.22"))
        setup.bbs_writes(drop, written)
        argv = setup.host(setup.guide.table("Command Line").replace("%#", "1")).split(" ")
        caller, proc = self.start(argv, setup.host(setup.guide.table("Start-up Directory")), pty=True)
        return setup, caller, proc, written

    def test_synchronet_standard_io(self):
        setup, caller, proc, written = self.synchronet_standard()
        self.choose(caller)
        self.assertGameGreets(caller)
        self.assertEqual(proc.wait(30), 0)
        self.assertIn(b"\nthe blade\nthe blade\n", setup.game_saw())

    def test_synchronet_standard_io_hang_up_is_sighup_to_the_script(self):
        """Synchronet signals the script's shell; the kernel then signals the door."""
        setup, caller, proc, written = self.synchronet_standard()
        caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        door = children(proc.pid)
        self.assertEqual(len(door), 1, "the door runs under the script")
        proc.send_signal(signal.SIGHUP)
        self.assertEqual(proc.wait(5), -signal.SIGHUP)
        wait_gone(door[0], 5)
        self.assertEqual(setup.read(setup.host("/sbbs/xtrn/hs12/copy/node1/door32.sys")), written,
                         "the copy has the caller's own name")
        self.assertIsNone(setup.game_saw(), "the script died with its shell: no game")

    # ---- WWIV ----

    def wwiv_drop_files(self, setup, handle):
        """WWIV writes every kind into the instance's temp folder: door32.sys
        LF with the seconds left, door.sys LF."""
        temp = setup.host("/wwiv/e/1/temp")
        setup.bbs_writes(temp + "/door32.sys", lf(door32(0, handle, "WWIV 5.9", minutes="1800")))
        setup.bbs_writes(temp + "/door.sys", lf(DOOR_SYS))
        return temp

    def wwiv_chain(self, setup, filename, handle="", port=""):
        """The chain's B Filename as WWIV runs it: /bin/bash -c, from the BBS's root."""
        line = setup.host(filename.replace("%N", "1").replace("%H", handle).replace("%Z", port))
        return ["/bin/bash", "-c", line], setup.host("/wwiv")

    def wwiv_door32(self):
        setup = Installed(self, "wwiv")
        door_end, caller = self.socket_caller()
        temp = self.wwiv_drop_files(setup, door_end.fileno())
        argv, cwd = self.wwiv_chain(setup, setup.guide.table("B Filename"), str(door_end.fileno()))
        _, proc = self.start(argv, cwd, pass_fds=[door_end.fileno()])
        door_end.close()
        return setup, caller, proc, temp

    def test_wwiv_door32_socket(self):
        setup, caller, proc, temp = self.wwiv_door32()
        self.choose(caller)
        self.assertGameGreets(caller)
        self.assertEqual(proc.wait(30), 0)
        expected = setup.read(temp + "/door32.sys").decode().split("\n")
        expected[5] = expected[6] = "the blade"
        self.assertEqual(setup.game_saw(), "\n".join(expected).encode())
        self.assertNoLog(setup, "/wwiv/hs12")

    def test_wwiv_door32_hang_up_before_the_choice(self):
        setup, caller, proc, temp = self.wwiv_door32()
        caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        caller.close()  # no signal: the door reads end of file
        proc.wait(10)
        self.assertEqual(setup.game_saw(), setup.read(temp + "/door32.sys"), "the game gets the caller's own name")

    def wwiv_stdio(self):
        """STDIO: a pseudo-terminal, and WWIV's own socket left open in the
        door and named on door32.sys line 2, which WWIV still reads from."""
        setup = Installed(self, "wwiv")
        wwiv_end, pump = socket.socketpair()
        self.addCleanup(wwiv_end.close)
        self.addCleanup(pump.close)
        pump.sendall(b"for WWIV's pump")
        flags = os.get_blocking(wwiv_end.fileno())
        temp = self.wwiv_drop_files(setup, wwiv_end.fileno())
        argv, cwd = self.wwiv_chain(setup, setup.guide.block("command", "stdio").strip())
        caller, proc = self.start(argv, cwd, pass_fds=[wwiv_end.fileno()], pty=True)
        return setup, caller, proc, temp, wwiv_end, flags

    def assertSocketUntouched(self, wwiv_end, flags):
        self.assertEqual(os.get_blocking(wwiv_end.fileno()), flags, "its flags as WWIV set them")
        self.assertEqual(wwiv_end.recv(100, socket.MSG_DONTWAIT), b"for WWIV's pump", "nothing read from it")

    def test_wwiv_stdio_with_door_sys(self):
        setup, caller, proc, temp, wwiv_end, flags = self.wwiv_stdio()
        self.choose(caller)
        self.assertGameGreets(caller)
        self.assertEqual(proc.wait(30), 0)
        self.assertSocketUntouched(wwiv_end, flags)
        expected = list(DOOR_SYS)
        expected[9] = "the blade"
        self.assertEqual(setup.game_saw(), lf(expected), "line 10 carries the name, LF kept")
        written = setup.read(temp + "/door.sys")
        self.assertNotIn(b"\r", written, "written back LF only, as WWIV wrote it")
        self.assertEqual(written.split(b"\n")[15], b"42")

    def test_wwiv_stdio_hang_up_closes_the_terminal(self):
        setup, caller, proc, temp, wwiv_end, flags = self.wwiv_stdio()
        caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        door = children(proc.pid)
        caller.close()  # WWIV closes the pseudo-terminal; the kernel sends SIGHUP
        proc.wait(5)
        for pid in door:
            wait_gone(pid, 5)
        self.assertSocketUntouched(wwiv_end, flags)
        self.assertEqual(setup.read(setup.host("/wwiv/hs12/copy/node1/door.sys")), lf(DOOR_SYS))
        self.assertEqual(setup.read(temp + "/door.sys").split(b"\n")[18], b"30", "written back")
        self.assertIsNone(setup.game_saw())

    def test_wwiv_listen_socket_port_for_the_door_alone(self):
        """WWIV listens, gives the port as %Z, relays what comes; it kills the
        program once the door's connection ends."""
        setup = Installed(self, "wwiv")
        temp = self.wwiv_drop_files(setup, 9)
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.addCleanup(listener.close)
        argv, cwd = self.wwiv_chain(setup, setup.guide.block("command", "listen").strip(), "9",
                                    str(listener.getsockname()[1]))
        _, proc = self.start(argv, cwd)
        listener.settimeout(20)
        caller = VirtualTerminal(sock=listener.accept()[0], form_feed_clears=True)
        self.addCleanup(caller.close)
        self.choose(caller)
        caller.reader.join(10)  # the door's connection ends
        proc.kill()
        proc.wait(5)
        self.assertEqual(setup.read(setup.host("/wwiv/hs12/copy/node1/door.sys")).split(b"\n")[9], b"the blade")
        self.assertEqual(setup.read(temp + "/door.sys").split(b"\n")[18], b"30", "written back")

    # ---- ENiGMA½ ----

    def enigma_entry(self, setup, name, port=""):
        """The menu entry's program, arguments and folder, and the least
        environment ENiGMA½ gives (an entry's env alone, with PWD and TERM;
        without env it gives its whole own): the door must do with that."""
        entry = setup.guide.block("entry", name)
        cmd = re.search(r"^\s*cmd: (\S+)$", entry, re.M).group(1)
        args = re.findall(r'"([^"]*)"', re.search(r"^\s*args: \[(.*)\]$", entry, re.M).group(1))
        cwd = setup.host(re.search(r"^\s*cwd: (\S+)$", entry, re.M).group(1))
        argv = [setup.host(a.replace("{node}", "1").replace("{srvPort}", port)) for a in [cmd] + args]
        self.assertNotIn("env:", entry, "the entry gives no environment: the door must do without")
        return argv, cwd, {"PWD": cwd, "TERM": "ansi"}

    def enigma_stdio(self):
        setup = Installed(self, "enigma")
        drop = setup.config("/opt/hs12/node1.cfg")[0]
        setup.bbs_writes(drop, crlf(DOOR_SYS))
        self.assertIn("action: @menu:handleSwitch", setup.guide.block("entry", "stdio"), "reachable from the menu")
        argv, cwd, env = self.enigma_entry(setup, "stdio")
        caller, proc = self.start(argv, cwd, env=env, pty=True)
        return setup, caller, proc, drop

    def test_enigma_stdio_with_door_sys(self):
        setup, caller, proc, drop = self.enigma_stdio()
        self.choose(caller)
        self.assertGameGreets(caller)
        self.assertEqual(proc.wait(30), 0)
        self.assertEqual(setup.game_saw().split(b"\r\n")[9], b"the blade")
        self.assertEqual(setup.read(drop).split(b"\r\n")[15], b"42", "written back before the board deletes it")
        self.assertNoLog(setup, "/opt/hs12")

    def test_enigma_stdio_hang_up_is_sighup_to_its_program_alone(self):
        setup, caller, proc, drop = self.enigma_stdio()
        caller.wait_for(lambda vt: PROMPT in "".join(vt.rows()))
        door = children(proc.pid)
        proc.send_signal(signal.SIGHUP)  # node-pty's kill: the spawned process, not its group
        proc.wait(5)
        for pid in door:
            wait_gone(pid, 5)
        self.assertEqual(setup.read(setup.host("/opt/hs12/copy/node1/DOOR.SYS")), crlf(DOOR_SYS))
        self.assertIsNone(setup.game_saw())

    def test_enigma_socket_with_door32_sys(self):
        setup = Installed(self, "enigma")
        drop, _, _, copy = setup.config("/opt/hs12/socket1.cfg")
        written = crlf(door32(2, -1, "ENiGMA 0.5", minutes="546"))
        setup.bbs_writes(drop, written)
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.addCleanup(listener.close)
        argv, cwd, env = self.enigma_entry(setup, "socket", str(listener.getsockname()[1]))
        board_pty, proc = self.start(argv, cwd, env=env, pty=True)
        listener.settimeout(10)
        caller = VirtualTerminal(sock=listener.accept()[0], form_feed_clears=True)
        self.addCleanup(caller.close)
        self.choose(caller)
        self.assertEqual(proc.wait(30), 0)
        lines = setup.read(copy).split(b"\r\n")
        self.assertEqual(lines[5:7], [b"the blade", b"the blade"])
        self.assertEqual(board_pty.bytes_received(), 0, "nothing on the board's pseudo-terminal")

    # ---- Mystic, Talisman ----

    def test_mystic_and_talisman_on_standard_input_and_output(self):
        for name, drop_dir in (("mystic", "/mystic/temp1"), ("talisman", "/talisman/temp/1")):
            with self.subTest(guide=name):
                setup = Installed(self, name)
                setup.bbs_writes(setup.host(drop_dir + "/door.sys"), lf(DOOR_SYS))
                run = setup.host(setup.guide.block("command", "door").strip().replace("%N", "1")) \
                    if name == "mystic" else setup.host("/opt/hs12/run") + " 1"
                caller, proc = self.start(shlex.split(run), setup.host("/opt/hs12"), pty=True)
                self.choose(caller)
                self.assertGameGreets(caller)
                self.assertEqual(proc.wait(30), 0)
                expected = list(DOOR_SYS)
                expected[9] = "the blade"
                self.assertEqual(setup.game_saw(), lf(expected))

    # ---- every guide's check of the node ----

    def run_check(self, setup):
        """The guide's check as the sysop runs it, from a shell of their own."""
        env = environment(clock=False)
        env.update({"PORTAL_COM%d" % n: os.path.join(setup.root, "com%d" % n) for n in range(1, 5)})
        done = subprocess.run(["/bin/sh", "-ec", setup.host(setup.guide.block("check"))], env=env,
                              stdin=subprocess.PIPE, capture_output=True, text=True, timeout=30)
        return done.returncode, done.stdout

    def test_each_guide_checks_its_node(self):
        """The check passes on the guide's set-up once the BBS has written its
        drop file, and says what to do when the copy's folder is missing."""
        drops = {"synchronet": ("/sbbs/node1/DOOR32.SYS", lf(door32(2, 7, "Synchronet 3.22"))),
                 "wwiv": ("/wwiv/e/1/temp/door32.sys", lf(door32(0, 7, "WWIV 5.9", minutes="1800"))),
                 "enigma": ("/opt/enigma-bbs/drop/node1/DOOR.SYS", crlf(DOOR_SYS)),
                 "mystic": ("/mystic/temp1/door.sys", lf(DOOR_SYS)),
                 "talisman": ("/talisman/temp/1/door.sys", lf(DOOR_SYS))}
        for name, (drop, data) in drops.items():
            with self.subTest(guide=name):
                setup = Installed(self, name)
                config = next(n for k, n, _ in setup.guide.blocks if k == "file" and n.endswith("1.cfg"))
                self.assertEqual(setup.config(config)[0], setup.host(drop), "where the BBS writes it")
                setup.bbs_writes(setup.host(drop), data)
                code, out = self.run_check(setup)
                self.assertEqual((code, out.splitlines()[-1]), (0, "The door would run."), out)
                copy = os.path.dirname(setup.config(config)[3])
                os.rename(copy, copy + ".away")
                code, out = self.run_check(setup)
                self.assertEqual(code, 1, out)
                self.assertIn("PROBLEM  the folder %s for the copy does not exist: create it." % copy, out)
                self.assertFalse(os.path.exists(copy), "the check wrote nothing")


    def test_every_node_is_set_up_as_node_1(self):
        """The guides' steps for further nodes: node 2's configurations name
        its own drop folder and copy, and its check passes once the BBS has
        written there."""
        for name, configs, drop, data in (
                ("wwiv", ("node2.cfg", "stdio2.cfg"), "/wwiv/e/2/temp/door32.sys",
                 lf(door32(0, 7, "WWIV 5.9", minutes="1800"))),
                ("enigma", ("node2.cfg", "socket2.cfg"), "/opt/enigma-bbs/drop/node2/DOOR.SYS", crlf(DOOR_SYS))):
            with self.subTest(guide=name):
                setup = Installed(self, name)
                folder = os.path.dirname(setup.host(setup.script()))
                for config in configs:
                    first = [line.replace("/e/1/", "/e/2/").replace("/node1/", "/node2/")
                             for line in setup.config(os.path.dirname(setup.script()) + "/" + config.replace("2", "1"))]
                    with open(os.path.join(folder, config)) as f:
                        self.assertEqual(f.read().split("\n")[:4], first)
                    self.assertTrue(os.path.isdir(os.path.dirname(first[3])), "node 2's copy has its folder")
                setup.bbs_writes(setup.host(drop), data)
                check = setup.guide.block("check").replace("node1.cfg", "node2.cfg")
                env = environment(clock=False)
                env.update({"PORTAL_COM%d" % n: os.path.join(setup.root, "com%d" % n) for n in range(1, 5)})
                done = subprocess.run(["/bin/sh", "-ec", setup.host(check)], env=env, stdin=subprocess.PIPE,
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual((done.returncode, done.stdout.splitlines()[-1]), (0, "The door would run."),
                                 done.stdout)

if __name__ == "__main__":
    unittest.main()
