"""The Debian package and "cmake --install" of a fresh build of the source
tree, everything in a temporary folder: the package's fields and files, the
door it carries, and an install and purge by dpkg into a scratch root with a
database of its own.

    package_test.py CMAKE SOURCE_DIR MAIN_BUILD_DIR [CMAKE_OPTION ...]"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE, SOURCE, MAIN_BUILD = sys.argv[1:4]
CMAKE_OPTIONS = sys.argv[4:]
with open(os.path.join(SOURCE, "portalkit.h")) as header:
    VERSION = next(line.split('"')[1] for line in header if line.startswith("#define PORTALKIT_VERSION "))

# Every file the door brings, below the prefix.
DOCS = ["README.md"] + ["docs/" + os.path.basename(p) for p in glob.glob(os.path.join(SOURCE, "docs", "*.md"))]
EXAMPLE = [os.path.relpath(os.path.join(d, f), os.path.join(SOURCE, "examples"))
           for d, _, files in os.walk(os.path.join(SOURCE, "examples", "node")) for f in files]
INSTALLED = sorted(["bin/hs12", "share/man/man1/hs12.1"] + ["share/doc/hs12/" + d for d in DOCS] +
                   ["share/doc/hs12/examples/" + e for e in EXAMPLE])
# The same in the package, its manual page compressed.
PACKAGED = sorted(f + ".gz" if f.startswith("share/man/") else f for f in INSTALLED)


def files_below(top):
    return sorted(os.path.relpath(os.path.join(d, f), top) for d, _, files in os.walk(top) for f in files)


class Fresh:
    """A temporary folder that holds the build, what is installed from it,
    and the scratch roots; TMPDIR and HOME point into it, so that neither the
    build nor dpkg writes or reads anything of the user's."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="hs12-package-")
        self.build = self.path("build")
        os.mkdir(self.path("tmp"))
        os.mkdir(self.path("home"))
        self.env = dict(os.environ, TMPDIR=self.path("tmp"), HOME=self.path("home"), LC_ALL="C")
        self.env.pop("DESTDIR", None)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def run(self, *command, **kw):
        kw.setdefault("env", self.env)
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)
        if done.returncode != 0:
            raise AssertionError("%s failed (%d):\n%s" % (" ".join(command), done.returncode,
                                                          done.stdout.decode(errors="replace")[-4000:]))
        return done.stdout.decode()

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


fresh = None


def setUpModule():
    global fresh
    fresh = Fresh()
    fresh.run(CMAKE, "-S", SOURCE, "-B", fresh.build, "-DPORTAL_TESTS=OFF", *CMAKE_OPTIONS)
    fresh.run(CMAKE, "--build", fresh.build, "--target", "package", "-j2")


def tearDownModule():
    fresh.close()


def the_package():
    arch = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE, check=True).stdout.decode().strip()
    debs = glob.glob(os.path.join(fresh.build, "*.deb"))
    assert [os.path.basename(d) for d in debs] == ["hs12_%s_%s.deb" % (VERSION, arch)], debs
    return debs[0]


def door_version(door, folder):
    """The door's answer to --version, run in a folder of its own, which it
    must leave empty."""
    os.makedirs(folder)
    env = dict(fresh.env, PORTAL_MONITOR="off", PORTAL_CONSOLE="none",
               **{"PORTAL_COM%d" % n: os.path.join(folder, "com%d" % n) for n in range(1, 5)})
    done = subprocess.run([door, "--version"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert os.listdir(folder) == [], os.listdir(folder)
    return done.returncode, done.stdout.decode(errors="replace")


class Package(unittest.TestCase):
    def field(self, name):
        return fresh.run("dpkg-deb", "-f", the_package(), name).strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "hs12")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertIn("libc6", self.field("Depends"))
        self.assertIn("libncursesw6", self.field("Recommends"))
        self.assertNotIn("libncurses", self.field("Depends"))
        self.assertTrue(self.field("Maintainer"))
        self.assertTrue(self.field("Section"))
        self.assertIn("\n", self.field("Description"))

    def test_only_the_door_and_its_documents(self):
        listed = fresh.run("dpkg-deb", "-c", the_package())
        files = sorted(line.split()[-1][len("./usr/"):] for line in listed.splitlines() if line.startswith("-"))
        self.assertEqual(files, PACKAGED)
        for line in listed.splitlines():
            self.assertIn(" root/root ", line)

    def test_unpacked(self):
        root = fresh.path("unpacked")
        fresh.run("dpkg", "-x", the_package(), root)
        door = os.path.join(root, "usr/bin/hs12")
        self.assertTrue(os.access(door, os.X_OK))
        # The normal build: only the C library is shared.
        needed = fresh.run("readelf", "-d", door)
        self.assertIn("libc.so", needed)
        self.assertNotIn("libstdc++", needed)
        self.assertNotIn("libncurses", needed)
        self.assertEqual(door_version(door, fresh.path("version")), (0, "Handle Switch %s, a PortalKit door\n" % VERSION))
        pages = glob.glob(os.path.join(root, "usr/share/man/man1/hs12.1*"))
        self.assertEqual(len(pages), 1, pages)
        with gzip.open(pages[0], "rt") as page:
            self.assertTrue(page.read().startswith(".TH HS12 1 "))
        self.assertTrue(os.path.isfile(os.path.join(root, "usr/share/doc/hs12/examples/node/names.dat")))
        self.assertTrue(os.path.isdir(os.path.join(root, "usr/share/doc/hs12/examples/node/game")))

    def test_dpkg_installs_and_purges_it_in_a_scratch_root(self):
        # The root and the database are the test's: the system's are never named.
        root = fresh.path("root")
        admin = os.path.join(root, "var/lib/dpkg")
        for d in ("updates", "info", "triggers"):
            os.makedirs(os.path.join(admin, d))
        for f in ("status", "available"):
            open(os.path.join(admin, f), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--admindir=" + admin, "--log=" + fresh.path("dpkg.log"),
                "--force-not-root", "--force-script-chrootless"]
        fresh.run(*dpkg, "--force-depends", "--install", the_package())
        self.assertIn("Status: install ok installed", fresh.run(*dpkg, "--status", "hs12"))
        owned = [p for p in fresh.run(*dpkg, "--listfiles", "hs12").splitlines() if p.startswith("/")]
        self.assertIn("/usr/bin/hs12", owned)
        self.assertEqual(files_below(os.path.join(root, "usr")), PACKAGED)
        self.assertEqual(door_version(os.path.join(root, "usr/bin/hs12"), fresh.path("version-installed"))[0], 0)
        guides = subprocess.run([os.path.join(root, "usr/bin/hs12"), "--help"], capture_output=True, text=True).stdout
        self.assertIn("Talisman: %s/usr/share/doc/hs12/docs;" % root, guides, "--help names the installed guides")
        fresh.run(*dpkg, "--purge", "hs12")
        self.assertEqual([p for p in owned if os.path.lexists(root + p)], [])
        self.assertEqual(sorted(os.listdir(root)), ["var"])
        with open(os.path.join(admin, "status")) as status:
            self.assertNotIn("hs12", status.read())


class Install(unittest.TestCase):
    def test_prefix(self):
        prefix = fresh.path("prefix")
        fresh.run(CMAKE, "--install", fresh.build, "--prefix", prefix)
        self.assertEqual(files_below(prefix), INSTALLED)
        self.assertTrue(os.access(os.path.join(prefix, "bin/hs12"), os.X_OK))
        for doc in DOCS:
            with open(os.path.join(SOURCE, doc), "rb") as a, open(os.path.join(prefix, "share/doc/hs12", doc), "rb") as b:
                self.assertEqual(a.read(), b.read(), doc)

    def test_destdir(self):
        # The prefix lies in the test's folder too, so nothing lands outside it
        # even where DESTDIR went unheeded.
        prefix, dest = fresh.path("usr-local"), fresh.path("dest")
        fresh.run(CMAKE, "--install", fresh.build, "--prefix", prefix, env=dict(fresh.env, DESTDIR=dest))
        self.assertFalse(os.path.exists(prefix))
        self.assertEqual(files_below(dest + prefix), INSTALLED)

    def test_no_test_or_library_is_installed(self):
        # The build the suite runs in has the tests. CMake writes an install
        # script for each of its folders: the door is the only program in
        # them, and no library is.
        kinds = []
        for folder, dirs, files in os.walk(MAIN_BUILD):
            dirs[:] = [d for d in dirs if not d.startswith("_CPack")]
            if "cmake_install.cmake" in files:
                with open(os.path.join(folder, "cmake_install.cmake")) as script:
                    kinds += re.findall(r'file\(INSTALL DESTINATION "[^"]*" TYPE (\w+)(?: FILES "([^"]*)")?', script.read())
        self.assertTrue(kinds)
        programs = [path for kind, path in kinds if kind == "EXECUTABLE"]
        self.assertEqual([os.path.basename(p) for p in programs], ["hs12"])
        self.assertFalse([kind for kind, _ in kinds if "LIBRARY" in kind or kind == "MODULE"], kinds)

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
