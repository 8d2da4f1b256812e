"""The Debian packages and "cmake --install" of a fresh build of the source
tree, everything in a temporary folder: each package's fields and files,
lintian's verdict, the door in hs12, a door built against the kit in
libportalkit-dev, and an install and purge of both by dpkg into a scratch
root with a database of its own.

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
DOCS = ["README.md"] + ["docs/" + os.path.basename(p) for p in glob.glob(os.path.join(SOURCE, "docs", "*.md"))
                        if os.path.basename(p) != "portalkit.md"]


def below(folder, top):
    return [os.path.relpath(os.path.join(d, f), top) for d, _, files in os.walk(folder) for f in files]


EXAMPLES = os.path.join(SOURCE, "examples")
DOOR = sorted(["bin/hs12", "share/man/man1/hs12.1"] + ["share/doc/hs12/" + d for d in DOCS] +
              ["share/doc/hs12/examples/" + e for e in below(os.path.join(EXAMPLES, "node"), EXAMPLES)])
# Every file the kit brings; its CMake package names the build type, the
# default one as the package is made.
HEADERS = ["portalkit.h", "portal/session.h", "platform/platform.h", "display/display.h", "getsys/getsys.h",
           "putsys/putsys.h"]
KIT = sorted(["include/portalkit/" + h for h in HEADERS] +
             ["lib/libportalkit.a", "lib/pkgconfig/portalkit.pc", "share/doc/portalkit/portalkit.md"] +
             ["lib/cmake/PortalKit/" + f for f in ("PortalKitConfig.cmake", "PortalKitConfigVersion.cmake",
                                                   "PortalKitTargets.cmake", "PortalKitTargets-relwithdebinfo.cmake")] +
             ["share/doc/portalkit/examples/" + e for x in ("oneliner", "hello")
              for e in below(os.path.join(EXAMPLES, x), EXAMPLES)])
INSTALLED = sorted(DOOR + KIT)
# The same in the packages, the manual page compressed, and each with its
# copyright and changelog.
PACKAGES = {"hs12": DOOR, "libportalkit-dev": KIT}
PACKAGED = {name: sorted([f + ".gz" if f.startswith("share/man/") else f for f in files] +
                         ["share/doc/%s/%s" % (name, f) for f in ("copyright", "changelog.gz")])
            for name, files in PACKAGES.items()}


def files_below(top):
    return sorted(below(top, top))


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
        for name in ("DESTDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            self.env.pop(name, None)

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


def the_packages():
    arch = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE, check=True).stdout.decode().strip()
    debs = sorted(glob.glob(os.path.join(fresh.build, "*.deb")))
    assert [os.path.basename(d) for d in debs] == sorted("%s_%s_%s.deb" % (name, VERSION, arch) for name in PACKAGES), debs
    return {os.path.basename(d).split("_")[0]: d for d in debs}


def unpacked(name):
    root = fresh.path("unpacked", name)
    if not os.path.isdir(root):
        os.makedirs(os.path.dirname(root), exist_ok=True)
        fresh.run("dpkg", "-x", the_packages()[name], root)
    return root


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


def shared_libraries(program):
    """What the program needs of the dynamic loader, less the loader itself."""
    interpreter = re.search(r"program interpreter: ([^\]]+)\]", fresh.run("readelf", "-lW", program)).group(1)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", fresh.run("readelf", "-dW", program))
    return sorted(set(needed) - {os.path.basename(interpreter)})


class Package(unittest.TestCase):
    def field(self, package, name):
        return fresh.run("dpkg-deb", "-f", the_packages()[package], name).strip()

    def assertGzipNine(self, path):
        # gzip -9n: maximum compression (XFL 2), neither the name nor a time stamp.
        with open(path, "rb") as f:
            header = f.read(10)
        self.assertEqual(header[:3], b"\x1f\x8b\x08", path)
        self.assertFalse(header[3] & 0x08, "%s keeps its name" % path)
        self.assertEqual(header[4:8], b"\0\0\0\0", "%s keeps a time stamp" % path)
        self.assertEqual(header[8], 2, path)

    def test_control_fields_of_hs12(self):
        self.assertEqual(self.field("hs12", "Package"), "hs12")
        self.assertEqual(self.field("hs12", "Version"), VERSION)
        self.assertEqual(self.field("hs12", "Section"), "comm")
        self.assertIn("libc6", self.field("hs12", "Depends"))
        self.assertIn("libncursesw6", self.field("hs12", "Recommends"))
        self.assertNotIn("libncurses", self.field("hs12", "Depends"))
        self.assertTrue(self.field("hs12", "Maintainer"))
        self.assertIn("\n", self.field("hs12", "Description"))

    def test_control_fields_of_libportalkit_dev(self):
        self.assertEqual(self.field("libportalkit-dev", "Package"), "libportalkit-dev")
        self.assertEqual(self.field("libportalkit-dev", "Version"), VERSION)
        self.assertEqual(self.field("libportalkit-dev", "Section"), "libdevel")
        self.assertEqual(self.field("libportalkit-dev", "Architecture"), self.field("hs12", "Architecture"))
        self.assertIn("libc6-dev", self.field("libportalkit-dev", "Depends"))
        self.assertTrue(self.field("libportalkit-dev", "Maintainer"))
        # The kit is for writing doors; it needs no door installed.
        for relation in ("Pre-Depends", "Depends", "Recommends", "Suggests"):
            self.assertNotIn("hs12", self.field("libportalkit-dev", relation), relation)
        summary, *rest = self.field("libportalkit-dev", "Description").splitlines()
        self.assertNotEqual(summary, self.field("hs12", "Description").splitlines()[0])
        self.assertIn("librar", summary)
        self.assertTrue(rest)

    def test_files_of_each_package(self):
        for name, deb in the_packages().items():
            listed = fresh.run("dpkg-deb", "-c", deb)
            files = sorted(line.split()[-1][len("./usr/"):] for line in listed.splitlines() if line.startswith("-"))
            self.assertEqual(files, PACKAGED[name], name)
            for line in listed.splitlines():
                self.assertIn(" root/root ", line)

    def test_lintian_finds_no_error(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (tools/setup installs it)")
        said = fresh.run("lintian", "--no-cfg", "--fail-on", "error", *the_packages().values())
        self.assertFalse([line for line in said.splitlines() if line.startswith("E:")], said)

    def test_copyright_and_changelog(self):
        for name in PACKAGES:
            doc = os.path.join(unpacked(name), "usr/share/doc", name)
            with open(os.path.join(doc, "copyright")) as copyright:
                text = copyright.read()
            self.assertIn("Copyright 2026 the PortalKit and Handle Switch developers", text)
            self.assertIn("All rights reserved", text)
            self.assertGzipNine(os.path.join(doc, "changelog.gz"))
            with gzip.open(os.path.join(doc, "changelog.gz"), "rt") as changelog:
                self.assertTrue(changelog.readline().startswith("portalkit (%s) " % VERSION),
                                "cmake/debian/changelog needs an entry for %s at its top" % VERSION)

    def test_unpacked_door(self):
        root = unpacked("hs12")
        door = os.path.join(root, "usr/bin/hs12")
        self.assertTrue(os.access(door, os.X_OK))
        self.assertNotIn(".symtab", fresh.run("readelf", "-SW", door), "the door is stripped")
        # The normal build: only the C library is shared.
        self.assertEqual(shared_libraries(door), ["libc.so.6"])
        self.assertEqual(door_version(door, fresh.path("version")), (0, "Handle Switch %s, a PortalKit door\n" % VERSION))
        pages = glob.glob(os.path.join(root, "usr/share/man/man1/hs12.1*"))
        self.assertEqual(len(pages), 1, pages)
        self.assertGzipNine(pages[0])
        with gzip.open(pages[0], "rt") as page:
            self.assertTrue(page.read().startswith(".TH HS12 1 "))
        self.assertTrue(os.path.isfile(os.path.join(root, "usr/share/doc/hs12/examples/node/names.dat")))
        self.assertTrue(os.path.isdir(os.path.join(root, "usr/share/doc/hs12/examples/node/game")))

    def test_a_door_builds_against_the_unpacked_kit(self):
        root = unpacked("libportalkit-dev")
        archive = os.path.join(root, "usr/lib/libportalkit.a")
        self.assertNotIn(".debug_info", fresh.run("readelf", "-SW", archive), "the packaged archive keeps debugging information")
        folder = fresh.path("hello")
        os.mkdir(folder)
        shutil.copy(os.path.join(root, "usr/share/doc/portalkit/examples/hello/hello.cpp"), folder)
        env = dict(fresh.env, PKG_CONFIG_PATH=os.path.join(root, "usr/lib/pkgconfig"))
        for name in ("PKG_CONFIG_LIBDIR", "PKG_CONFIG_SYSROOT_DIR"):
            env.pop(name, None)
        flags = fresh.run("pkg-config", "--cflags", "--libs", "portalkit", env=env).split()
        self.assertIn("-I" + os.path.join(root, "usr/include"), [os.path.normpath(f) for f in flags])
        fresh.run("c++", "-std=c++20", "hello.cpp", *flags, "-o", "hello", cwd=folder, env=env)
        self.assertEqual(shared_libraries(os.path.join(folder, "hello")), ["libc.so.6"])

    def test_dpkg_installs_and_purges_both_in_a_scratch_root(self):
        # The root and the database are the test's: the system's are never named.
        root = fresh.path("root")
        admin = os.path.join(root, "var/lib/dpkg")
        for d in ("updates", "info", "triggers"):
            os.makedirs(os.path.join(admin, d))
        for f in ("status", "available"):
            open(os.path.join(admin, f), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--admindir=" + admin, "--log=" + fresh.path("dpkg.log"),
                "--force-not-root", "--force-script-chrootless"]
        fresh.run(*dpkg, "--force-depends", "--install", *the_packages().values())
        owned = []
        for name in PACKAGES:
            self.assertIn("Status: install ok installed", fresh.run(*dpkg, "--status", name))
            owned += [p for p in fresh.run(*dpkg, "--listfiles", name).splitlines() if p.startswith("/")]
        self.assertIn("/usr/bin/hs12", owned)
        self.assertIn("/usr/lib/libportalkit.a", owned)
        self.assertEqual(files_below(os.path.join(root, "usr")), sorted(sum(PACKAGED.values(), [])))
        self.assertEqual(door_version(os.path.join(root, "usr/bin/hs12"), fresh.path("version-installed"))[0], 0)
        guides = subprocess.run([os.path.join(root, "usr/bin/hs12"), "--help"], capture_output=True, text=True).stdout
        self.assertIn("Talisman: %s/usr/share/doc/hs12/docs;" % root, guides, "--help names the installed guides")
        fresh.run(*dpkg, "--purge", *PACKAGES)
        self.assertEqual([p for p in owned if os.path.lexists(root + p)], [])
        self.assertEqual(sorted(os.listdir(root)), ["var"])
        with open(os.path.join(admin, "status")) as status:
            text = status.read()
        for name in PACKAGES:
            self.assertNotIn("Package: %s\n" % name, text)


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

    def test_hs12_is_the_only_program_and_libportalkit_the_only_library(self):
        # The build the suite runs in has the tests. CMake writes an install
        # script for each of its folders: the door is the only program in
        # them, and the kit's archive the only library.
        kinds = []
        for folder, dirs, files in os.walk(MAIN_BUILD):
            dirs[:] = [d for d in dirs if not d.startswith("_CPack")]
            if "cmake_install.cmake" in files:
                with open(os.path.join(folder, "cmake_install.cmake")) as script:
                    kinds += re.findall(r'file\(INSTALL DESTINATION "[^"]*" TYPE (\w+)(?: FILES "([^"]*)")?', script.read())
        self.assertTrue(kinds)
        programs = [path for kind, path in kinds if kind == "EXECUTABLE"]
        self.assertEqual([os.path.basename(p) for p in programs], ["hs12"])
        libraries = [(kind, os.path.basename(path)) for kind, path in kinds if "LIBRARY" in kind or kind == "MODULE"]
        self.assertEqual(libraries, [("STATIC_LIBRARY", "libportalkit.a")])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
