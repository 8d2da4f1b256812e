"""The door's own options: --help, --version, an unknown option, and --check,
which looks at a node as the BBS would start the door there and writes
nothing. Each broken node gives its sentence and exit code 1."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from node import DOOR_SYS, HS12, KIT_VERSION, Node, crlf  # noqa: E402
from dropfiles_test import KINDS  # noqa: E402
from pcboard_test import pcboard_dat, pcboard_sys, users_record, users_sys  # noqa: E402

# Synchronet's socket doors: telnet on the descriptor of line 2.
DOOR32_SYS = ["2", "5", "38400", "Synchronet 3.20", "7", "JOHN SMITH", "Johnny", "100", "45", "1", "3"]


def snapshot(folder):
    """Every entry below folder with its kind, bytes and times."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            data = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    data = f.read()
            seen[os.path.relpath(path, folder)] = (st.st_mode, st.st_mtime_ns, data)
    return seen


class Options(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hs12-options-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def run_door(self, *args):
        return subprocess.run([HS12, *args], cwd=self.dir, capture_output=True, timeout=10,
                              env=dict(os.environ, PORTAL_COM1=os.path.join(self.dir, "com1")))

    def test_help_and_version_print_and_touch_nothing(self):
        for option, wanted in (("--help", ["hs12 --check CONFIG", "/CHARSET=", "/LINEFD=N", "LOCAL", "/FD",
                                           "--monitor", "--version", "PORTAL_LINE_FD", "PORTAL_CONSOLE", "Guides",
                                           "A call always exits 0", "PORTAL.ERR", "ok (fine), note",
                                           "PROBLEM (the door would stop", "exits 2"]),
                               ("--version", ["Handle Switch %s, a PortalKit door\n" % KIT_VERSION])):
            with self.subTest(option):
                done = self.run_door(option)
                self.assertEqual(done.returncode, 0, done.stderr)
                out = done.stdout.decode()
                for text in wanted:
                    self.assertIn(text, out)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(os.listdir(self.dir), [])

    def test_an_unknown_option_is_one_sentence_and_exit_2(self):
        for args in (["--bogus"], ["--check"]):
            with self.subTest(args):
                done = self.run_door(*args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                self.assertTrue(done.stderr.startswith(b"hs12: "), done.stderr)
                self.assertEqual(os.listdir(self.dir), [])


class Check(unittest.TestCase):
    def node(self, **kwargs):
        node = Node(**kwargs)
        self.addCleanup(node.close)
        return node

    def check(self, node, *args, env=None, stdin=subprocess.PIPE, user=None):
        """hs12 --check in the node's folder, standard input and output pipes
        as a BBS's standard I/O (or stdin as given, or run as another user);
        it must leave every file as it was."""
        before = snapshot(node.dir)
        environment = {k: v for k, v in os.environ.items() if not k.startswith("PORTAL_")}
        environment.update({"PORTAL_COM%d" % n: node.path("com%d" % n) for n in range(1, 5)})
        environment.update(env or {})
        done = subprocess.run([os.path.abspath(HS12), "--check", *args], cwd=node.dir, stdin=stdin,
                              capture_output=True, timeout=10, env=environment, user=user)
        self.assertEqual(snapshot(node.dir), before, "the check wrote")
        out = done.stdout.decode()
        self.assertEqual(done.stderr, b"")
        return done.returncode, out

    def problems(self, out):
        return [line.split("PROBLEM", 1)[1].strip() for line in out.splitlines() if "PROBLEM" in line]

    def test_a_good_node_would_run(self):
        node = self.node()
        code, out = self.check(node, "hs12.cfg", "/FD")
        self.assertEqual(code, 0, out)
        self.assertEqual(out.splitlines()[0], "Checking hs12 hs12.cfg /FD in %s, as the BBS would start it there:"
                         % node.dir)
        self.assertEqual(out.splitlines()[-1], "The door would run.")
        for text in ("drop file: DOOR.SYS, found as %s/door.sys" % node.dir,
                     "caller: JOHN SMITH (alias Johnny), a remote call, 30 minutes left, security level 100, ANSI",
                     "caller's line: standard input and output",
                     "console: none",
                     "monitor: %s/PORTAL.MON" % node.dir,
                     "2 grants for JOHN SMITH: THE BLADE, NIGHT OWL",
                     "source: found as %s/door.sys, read as DOOR.SYS; the copy holds the alias on line 10" % node.dir,
                     "target: the copy for the next door is written as %s/game/door.sys" % node.dir):
            self.assertIn(text, out)

    def test_text_from_the_drop_file_is_printed_with_its_controls_visible(self):
        node = self.node()
        names = list(DOOR_SYS)
        names[9] = "JOHN \x1b]0;owned\x07\x1b[2J SMITH"
        node.write("door.sys", crlf(names))
        code, out = self.check(node, "hs12.cfg", "/FD")
        self.assertNotIn("\x1b", out)
        self.assertNotIn("\x07", out)
        self.assertIn("caller: JOHN ^[]0;owned^G^[[2J SMITH", out)

    def test_every_kind_as_a_bbs_writes_it_would_run(self):
        kinds = {kind: (configured, on_disk, b"".join(line.encode() + end for line in lines))
                 for kind, (configured, on_disk, lines, end, _) in KINDS.items()}
        kinds["PCBOARD.SYS"] = ("pcboard.sys", "pcboard.sys", pcboard_sys())
        kinds["USERS.SYS"] = ("users.sys", "users.sys", users_sys())
        for kind, (configured, on_disk, data) in kinds.items():
            with self.subTest(kind=kind):
                node = self.node(config=[configured, "Test BBS", "door.sys", "game/door.sys"])
                node.write(on_disk, data)
                if kind == "USERINFO.DAT":
                    node.write("DOOR.SYS", crlf(DOOR_SYS))
                if kind in ("PCBOARD.SYS", "USERS.SYS"):
                    node.write("pcboard.sys", pcboard_sys())
                    node.write("pcboard.dat", pcboard_dat(node.path("users")))
                    node.write("users", b"".join(users_record(n) for n in range(1, 6)))
                code, out = self.check(node, "hs12.cfg", "/FD")
                self.assertEqual(code, 0, out)
                self.assertIn("drop file: %s, found as " % ("DORINFOx.DEF" if kind.startswith("DORINFO") else kind), out)
                self.assertRegex(out, r"2 grants for (?i:john smith): THE BLADE, NIGHT OWL")

    def test_every_kind_cut_short_would_stop(self):
        """Each kind cut before the line of the caller's time left, or empty,
        as a BBS that stopped while writing leaves it: the check names the
        line the file ends before."""
        time_line = {"DOOR.SYS": 19, "CALLINFO.BBS": 5, "DORINFO1.DEF": 12, "SFDOORS.DAT": 7, "USERINFO.DAT": 8,
                     "TRIBBS.SYS": 7, "DOOR32.SYS": 9}
        for kind, (configured, on_disk, lines, end, _) in KINDS.items():
            if kind not in time_line:
                continue  # GTUSER.BBS is one line of words, and its own rule says what is missing
            for kept in (time_line[kind] - 1, 0):
                with self.subTest(kind=kind, lines=kept):
                    node = self.node(config=[configured, "Test BBS", "door.sys", "game/door.sys"])
                    node.write(on_disk, b"".join(line.encode() + end for line in lines[:kept]))
                    if kind == "USERINFO.DAT":
                        node.write("DOOR.SYS", crlf(DOOR_SYS))
                    code, out = self.check(node, "hs12.cfg", "/FD")
                    self.assertEqual(code, 1, out)
                    ends = "after line %d" % kept if kept else "before its first line"
                    self.assertRegex(" ".join(self.problems(out)), r"ends %s, before line \d+ with the caller's "
                                                                   r"(name|time left)" % ends)

    def test_a_drop_file_in_another_case_is_found(self):
        node = self.node(config=["DOOR.SYS", "Test BBS", "DOOR.SYS", "game/DOOR.SYS"])
        code, out = self.check(node, "hs12.cfg", "/FD")
        self.assertEqual(code, 0, out)
        self.assertIn("found as %s/door.sys" % node.dir, out)

    def test_door32_sys_names_the_bbs_socket_that_is_open_only_under_the_bbs(self):
        node = self.node(config=["door32.sys", "Test BBS", "door32.sys", "game/door32.sys"])
        node.write("door32.sys", crlf(DOOR32_SYS))
        code, out = self.check(node, "hs12.cfg")
        self.assertEqual(code, 0, out)
        self.assertIn("caller's line: descriptor 5, which the BBS must hand over", out)
        self.assertIn("the copy holds the alias on lines 6 and 7", out)

    def test_broken_nodes_say_what_to_do(self):
        def no_copy_folder(node):
            os.rmdir(node.path("game"))

        def names_dat_is_a_folder(node):
            os.unlink(node.path("names.dat"))
            os.mkdir(node.path("names.dat"))

        def drop_file_is_a_fifo(node):
            os.unlink(node.path("door.sys"))
            os.mkfifo(node.path("door.sys"))

        def door32_hands_over_nothing(node):
            node.write("hs12.cfg", crlf(["door32.sys", "Test BBS", "door32.sys", "game/door32.sys"]))
            node.write("door32.sys", crlf(["2", "-1"] + DOOR32_SYS[2:]))

        def no_users_file_record(node):
            node.write("hs12.cfg", crlf(["pcboard.sys", "Test BBS", "door.sys", "game/door.sys"]))
            node.write("pcboard.sys", pcboard_sys(user_record=9))
            node.write("pcboard.dat", pcboard_dat(node.path("users")))
            node.write("users", b"".join(users_record(n) for n in range(1, 6)))

        def no_drop_file(node):
            os.unlink(node.path("door.sys"))

        def wwiv_door32_sys_under_fd(node):
            node.write("hs12.cfg", crlf(["door32.sys", "Test BBS", "door32.sys", "game/door32.sys"]))
            node.write("door32.sys", crlf(["0", "7"] + DOOR32_SYS[2:3] + ["WWIV 5.9"] + DOOR32_SYS[4:]))

        def no_configuration(node):
            os.unlink(node.path("hs12.cfg"))

        def a_local_call_without_a_terminal(node):
            pass

        cases = [
            (no_copy_folder, ["/FD"], "the folder {dir}/game for the copy does not exist: create it."),
            (names_dat_is_a_folder, ["/FD"], "names.dat: a directory: names.dat must be a plain file of grants"),
            (drop_file_is_a_fifo, ["/FD"], "door.sys: a pipe: make it a plain file."),
            (door32_hands_over_nothing, [],
             "DOOR32.SYS says telnet but hands over no connection: start the door with /FD or /LINE=."),
            (no_users_file_record, ["/FD"], "{dir}/users: there is no record 9: check PCBOARD.DAT line 29"),
            (no_drop_file, ["/FD"], "door.sys: No such file or directory: check configuration line 1, and that the "
             "BBS writes the drop file there before it starts the door; a BBS that removes it when the caller logs off "
             "(WWIV empties its node's temp folder) has none between calls: check such a node during a call, or on a "
             "saved copy of the BBS's files."),
            (wwiv_door32_sys_under_fd, ["/FD"], "door32.sys is WWIV's, and its line 2 names WWIV's own socket, which "
             "the door would take under /FD: in exec mode STDIO WWIV reads that socket itself and the call would hang, "
             "so name door.sys on configuration line 1 there; in DOOR32 mode give /LINEFD=%H in place of /FD."),
            (no_configuration, ["/FD"], "give the configuration file's path as the first word after the door's name."),
            (a_local_call_without_a_terminal, ["LOCAL"], "a local call needs the sysop's terminal"),
        ]
        for make, switches, sentence in cases:
            with self.subTest(make.__name__):
                node = self.node()
                make(node)
                code, out = self.check(node, "hs12.cfg", *switches)
                self.assertEqual(code, 1, out)
                self.assertTrue(out.splitlines()[-1].startswith("The door would stop: "), out)
                found = self.problems(out)
                self.assertTrue(any(sentence.replace("{dir}", node.dir) in p for p in found), out)

    def test_the_node_is_judged_as_the_bbs_starts_the_door(self):
        """Not by what the check itself runs on: its own descriptor 1, or a
        standard input of /dev/null for a node whose drop file calls the call
        local; a unix socket's path is looked at without connecting."""
        node = self.node()
        code, out = self.check(node, "hs12.cfg", "/FD", env={"PORTAL_LINE_FD": "1"})
        self.assertEqual(code, 0, out)
        self.assertIn("caller's line: descriptor 1, which the BBS must hand over when it starts the door", out)
        node.write("hs12.cfg", crlf(["door32.sys", "Test BBS", "door32.sys", "game/door32.sys"]))
        node.write("door32.sys", crlf(["0", "-1"] + DOOR32_SYS[2:]))
        with open(os.devnull) as null:
            code, out = self.check(node, "hs12.cfg", stdin=null)
        self.assertEqual(code, 0, out)
        self.assertIn("the drop file calls the call local, and without a console it runs on the line", out)
        self.assertNotIn("PORTAL_CONSOLE", out)
        node.write("plain", b"")
        for where, said in (("/nowhere/at/all.sock", "PROBLEM  PORTAL_LINE=unix:/nowhere/at/all.sock: its folder "
                             "/nowhere/at/ does not exist: name the socket the BBS listens on."),
                            (node.path("plain"), "PROBLEM  PORTAL_LINE=unix:%s names no socket" % node.path("plain")),
                            (node.path("later.sock"), "nothing is there now, so the BBS must make it first")):
            with self.subTest(socket=where):
                code, out = self.check(node, "hs12.cfg", "/LINE=unix:" + where)
                self.assertIn(said, out)
                self.assertEqual(code, 1 if "PROBLEM" in said else 0, out)

    def test_each_sentence_names_what_is_wrong_and_its_fix(self):
        """Run as a user other than the files' owner where it matters."""
        def unreadable(name):
            def make(node):
                os.chmod(node.path(name), 0o600)
            return make

        def copy_folder_a_file(node):
            os.rmdir(node.path("game"))
            node.write("game", b"")

        cases = (
            (unreadable("hs12.cfg"), 65534, "PROBLEM  hs12.cfg: Permission denied: give the door's user read access "
                                            "to it."),
            (unreadable("door.sys"), 65534, "door.sys: Permission denied: give the door's user read access to it."),
            (unreadable("names.dat"), 65534, "names.dat: Permission denied: give the door's user read access to it."),
            (copy_folder_a_file, None, "PROBLEM  {dir}/game, the folder for the copy, is a plain file: make it a "
                                       "folder."),
            (lambda node: None, 65534, "note     the folder {dir}/ for the monitor's socket is not writable "
                                       "(Permission denied): the door would run without a monitor; give the door's "
                                       "user write access to it."),
            (lambda node: os.unlink(node.path("door.sys")), None, "ok       error log: {dir}/PORTAL.ERR can be written"),
        )
        for make, user, said in cases:
            with self.subTest(said):
                node = self.node()
                os.chmod(node.dir, 0o755)
                for name in os.listdir(node.dir):
                    os.chmod(node.path(name), 0o755 if os.path.isdir(node.path(name)) else 0o644)
                make(node)
                code, out = self.check(node, "hs12.cfg", "/FD", user=user)
                self.assertIn(said.replace("{dir}", node.dir), out)

    def test_a_node_that_runs_with_a_fault_gets_a_note_not_a_stop(self):
        node = self.node()
        code, out = self.check(node, "hs12.cfg", "/FD", "/FDX", "/LINFD=3")
        self.assertEqual(code, 0, out)
        for word in ("/FDX", "/LINFD=3"):
            self.assertIn("note     %s: no switch the door knows: check its spelling" % word, out)
        self.assertNotIn("note     /FD:", out)
        os.mkdir(node.path("PORTAL.ERR"))
        code, out = self.check(node, "hs12.cfg", "/FD", env={"PORTAL_CHARSET": "latin1"})
        self.assertEqual(code, 0, out)
        self.assertIn("note     %s/PORTAL.ERR, the file for the error log, is a directory" % node.dir, out)
        self.assertIn("note     PORTAL_CHARSET=latin1 is not cp437, utf8 or auto", out)


    def test_files_whose_names_differ_in_case_alone_are_noted_as_the_door_runs(self):
        """The door takes each file as the configuration names it, so the
        check says it would run, and names each twin: the drop file (which is
        the source here), names.dat and the target."""
        node = self.node()
        node.write("DOOR.SYS", crlf(DOOR_SYS[:9] + ["MARY JONES"] + DOOR_SYS[10:]))
        node.write("NAMES.DAT", b"MARY JONES - RAVEN\r\n")
        node.write("game/door.sys", b"an earlier copy\r\n")
        node.write("game/DOOR.SYS", b"an earlier copy\r\n")
        code, out = self.check(node, "hs12.cfg", "/FD")
        self.assertEqual(code, 0, out)
        notes = [line for line in out.splitlines() if line.startswith("  note ")]
        for found, twin in (("door.sys", "DOOR.SYS"), ("names.dat", "NAMES.DAT")):
            self.assertTrue(any("%s/%s and %s/%s differ only in case: the door takes %s/%s" %
                                (node.dir, found, node.dir, twin, node.dir, found) in n for n in notes), out)
        self.assertTrue(any("game/door.sys and %s/game/DOOR.SYS differ only in case: a next door" % node.dir in n
                            for n in notes), out)
        self.assertIn("caller: JOHN SMITH", out, "the file named is the one read")
        self.assertEqual(len(notes), 3, out)
        os.unlink(node.path("game/DOOR.SYS"))
        door = node.run()
        door.caller.wait_for(lambda vt: "Name to play" in "".join(vt.rows()))
        door.type(b"the blade\r")
        self.assertEqual(door.wait(), 0, "and the door runs, on the drop file the check named")
        self.assertEqual(node.lines("game/door.sys")[9], "the blade")
        self.assertEqual(node.lines("door.sys")[9], "JOHN SMITH")


if __name__ == "__main__":
    unittest.main()
