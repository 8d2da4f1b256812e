"""The real door at its prompt with a caller on a socket, alone and in a farm
of 200: memory, start-up against a minimal C program reading the same files,
wake-ups and CPU while idle, echo time, and a caller who pastes a megabyte;
what a key costs against a program that only echoes it (CPU in the farm,
system calls, reads of the time of day), and what a start costs in a node
whose parent folder is crowded. The figures of a key are taken once for each
of VARIANTS, settings the door is started with. Prints each figure with its
goal. Run on demand:
cmake --build build --target bench"""
import fcntl
import os
import random
import re
import resource
import select
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from dropfiles_test import KINDS  # noqa: E402
from node import DOOR_SYS, PLAIN_DOOR_SYS, Node, crlf  # noqa: E402

HS12 = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin/hs12")
MINIMAL = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build/bin/minimal_door")
ECHO = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else "build/bin/echo_door")
CLOCK_COUNTER = os.path.abspath(sys.argv[4] if len(sys.argv) > 4 else "build/tests/libclock_counter.so")
TYPIST = os.path.abspath(sys.argv[5] if len(sys.argv) > 5 else "build/bin/typist")
ROUNDS = 3  # each figure taken against its yardstick in turn: the median and the spread of the rounds
PROMPT = b"Name to play (ENTER for your log on name) > "

# The settings the figures of a key are taken with: the door as it starts
# by default, and with its caller's character set set to UTF-8 (a setting a
# door without it ignores).
VARIANTS = [("", {}), ("PORTAL_CHARSET=utf8", {"PORTAL_CHARSET": "utf8"})]

# What comes back for each key the bench types: the door rubs a character
# out, the echo program sends each byte back as it came.
DOOR_ECHOES = {b"a": b"a", b"\b": b"\b \b"}
PLAIN_ECHOES = {b"a": b"a", b"\b": b"\b"}

FARM_SIZE = 200
FARM_CORES = {0, 1}


def cpu_seconds(pid):
    """Time on a CPU, to the nanosecond (the scheduler's own count)."""
    return int(open("/proc/%d/schedstat" % pid).read().split()[0]) / 1e9


def fields(path):
    """The "Name: number ..." lines of a /proc file, as numbers."""
    values = {}
    for line in open(path):
        name, _, rest = line.partition(":")
        words = rest.split()
        if words and words[0].isdigit():
            values[name] = int(words[0])
    return values


def peak_kib(pid):
    return fields("/proc/%d/status" % pid)["VmHWM"]


def wakeups(pid):
    """Every time any of the door's threads was switched out, by its own wait or the scheduler."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        status = fields("/proc/%d/task/%s/status" % (pid, task))
        total += status["voluntary_ctxt_switches"] + status["nonvoluntary_ctxt_switches"]
    return total


def rollup(pid):
    """Pss and Anonymous in kB. smaps_rollup walks the page tables, where the
    RssAnon of status is a counter that may lag behind by a few pages."""
    return fields("/proc/%d/smaps_rollup" % pid)


class PlainNode(Node):
    """A DOOR.SYS node whose caller has no ANSI: the minimal program's greeting
    and the one-byte echo the figures count."""

    def __init__(self, **kwargs):
        super().__init__(door_sys=PLAIN_DOOR_SYS, **kwargs)


def door_env(line_fd, console_name="none", extra=None):
    env = dict(os.environ, PORTAL_LINE_FD=str(line_fd), TERM="xterm", LANG="C.UTF-8", PORTAL_CONSOLE=console_name)
    for name in ("PORTAL_LINE", "PORTAL_TELNET", "PORTAL_COM1", "LD_PRELOAD", "PORTAL_CHARSET"):
        env.pop(name, None)
    env.update(extra or {})
    return env


def read_until(sock, ending, timeout=5):
    data = b""
    end = time.monotonic() + timeout
    while ending not in data:
        if not select.select([sock], [], [], max(0, end - time.monotonic()))[0]:
            raise RuntimeError("no echo; so far %r" % data[-80:])
        data += sock.recv(65536)
    return data


class Console:
    """A pseudo-terminal as the local console, drained by a cat of its own so
    that nothing in this process (no terminal emulator, no second thread)
    stands between a key and its echo."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.name = os.ttyname(self.slave)
        self.drawn = tempfile.NamedTemporaryFile(prefix="hs12-console-")
        self.drain = subprocess.Popen(["cat"], stdin=self.master, stdout=self.drawn)

    def bytes_drawn(self):
        """What the console has written to its terminal so far."""
        time.sleep(0.2)  # what is on its way
        return os.fstat(self.drawn.fileno()).st_size

    def close(self):
        self.drawn.close()
        self.drain.kill()
        self.drain.wait()
        os.close(self.master)
        os.close(self.slave)


def start_door(node, console_name="none", pin=None, program=None, extra=None):
    """The door (or program) in the node with the caller on a socket; returns it and the caller's end."""
    door_end, caller = socket.socketpair()
    argv = [program or HS12, "hs12.cfg", "/FD"]
    if pin:
        argv = ["taskset", "-c", pin] + argv  # taskset execs the door: the process is the door's
    proc = subprocess.Popen(argv, cwd=node.dir, env=door_env(door_end.fileno(), console_name, extra),
                            pass_fds=[door_end.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    door_end.close()
    return proc, caller


def keys_in_turn(count):
    """A letter, then a backspace, in turn."""
    return [b"a" if i % 2 == 0 else b"\b" for i in range(count)]


def typist(args, pass_fds):
    """The C typist's figures: keys, echoes, p50, p99, late_p99, driver_cpu, seconds."""
    done = subprocess.run([TYPIST] + [str(a) for a in args], pass_fds=pass_fds, capture_output=True, text=True,
                          timeout=600)
    if done.returncode != 0:
        raise RuntimeError("the typist: " + done.stderr.strip())
    words = done.stdout.split()
    return {words[i]: float(words[i + 1]) for i in range(0, len(words), 2)}


def echo_times(caller, keys=1000, echoes=DOOR_ECHOES):
    """From sending a key to its whole echo, in ms, timed by the C typist: a
    letter, then a backspace, in turn. Gives p50 and p99."""
    got = typist(["echo", caller.fileno(), keys, len(echoes[b"a"]), len(echoes[b"\b"])], [caller.fileno()])
    return got["p50"], got["p99"]


def percentile(ordered, fraction):
    return ordered[max(0, int(len(ordered) * fraction) - 1)]


def spread(values, unit="", digits=2):
    """A figure over rounds: its median and the lowest and highest round."""
    form = "%%.%df%s" % (digits, unit)
    return "%s (%s-%s)" % (form % statistics.median(values), form % min(values), form % max(values))


def in_turn(first, second, rounds=ROUNDS):
    """first() and second() run in turn, each first in every other round."""
    a, b = [], []
    for i in range(rounds):
        if i % 2 == 0:
            a.append(first())
            b.append(second())
        else:
            b.append(second())
            a.append(first())
    return a, b


def instructions(program=None, echoes=DOOR_ECHOES, keys=400, extra=None):
    """Instructions (callgrind's Ir) from the start to the whole prompt, and a
    key's at the prompt over keys typed one at a time, each after its echo."""
    node = PlainNode()
    scratch = tempfile.mkdtemp(prefix="hs12-bench-")
    door_end, caller = socket.socketpair()
    argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=%s/start" % scratch, program or HS12, "hs12.cfg",
            "/FD"]
    proc = subprocess.Popen(argv, cwd=node.dir, env=door_env(door_end.fileno(), "none", extra),
                            pass_fds=[door_end.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    door_end.close()
    try:
        read_until(caller, PROMPT, timeout=60)
        time.sleep(0.5)
        control = lambda *args: subprocess.run(["callgrind_control", *args, str(proc.pid)], capture_output=True,
                                               timeout=60)
        control("--dump=prompt")
        control("--zero")
        for key in keys_in_turn(keys):
            caller.send(key)
            read_until(caller, echoes[key], timeout=30)
        control("--dump=keys")
        caller.send(b"\r")
        proc.wait(60)
        parts = sorted(f for f in os.listdir(scratch) if f.startswith("start."))
        totals = []
        for name in parts:
            for line in open(os.path.join(scratch, name)):
                if line.startswith(("totals:", "summary:")):
                    totals.append(int(line.split()[1]))
                    break
        return dict(start=totals[0], key=totals[1] / keys if keys else 0)
    finally:
        put_away(proc, caller, node)
        shutil.rmtree(scratch, ignore_errors=True)


# A sysop's monitor that attaches and takes all the door sends, in a process
# of its own, so that nothing of it stands in this one between a key and its echo.
MONITOR = """
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"A\\x00\\x00")
while s.recv(65536):
    pass
"""


def measure(console, idle_seconds, extra=None, program=None, echoes=DOOR_ECHOES, monitor=False):
    """The door (or program) alone at its prompt: peak memory there, then CPU
    and wake-ups over idle seconds, then echo time (with a monitor attached,
    if asked)."""
    node = PlainNode()
    local = Console() if console else None
    proc, caller = start_door(node, local.name if console else "none", program=program, extra=extra)
    watcher = None
    try:
        read_until(caller, PROMPT)
        if monitor:
            watcher = subprocess.Popen([sys.executable, "-c", MONITOR, node.path("PORTAL.MON")])
        time.sleep(0.5)
        peak = peak_kib(proc.pid)
        cpu, woken = cpu_seconds(proc.pid), wakeups(proc.pid)
        time.sleep(idle_seconds)
        idle = (cpu_seconds(proc.pid) - cpu) / idle_seconds * 100
        woken = wakeups(proc.pid) - woken
        drawn = local.bytes_drawn() if local else 0
        p50, p99 = echo_times(caller, echoes=echoes)
        per_key = (local.bytes_drawn() - drawn) / 1000 if local else 0
        caller.send(b"\r")
        proc.wait(10)
        return dict(peak=peak, idle=idle, wakeups=woken, p50=p50, p99=p99, console_bytes=per_key)
    finally:
        if watcher:
            watcher.kill()
            watcher.wait()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        caller.close()
        if local:
            local.close()
        node.close()


def put_away(proc, caller, node):
    """The door killed if it still runs, its caller hung up, its node removed."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    caller.close()
    node.close()


def drain(sock, erased):
    """Takes what the door sends; a backspace's erase sets erased (the echo of
    the paste and the bells of an ANSI caller hold no backspace)."""
    tail = b""
    while True:
        data = sock.recv(1 << 16)
        if not data:
            return
        tail = (tail + data)[-3:]
        if tail == b"\b \b":
            erased.set()


def pasted(blanks, size=1 << 20):
    if not blanks:
        return b"x" * size
    words = random.Random(1)
    text = bytearray()
    while len(text) < size:
        text += b"w" * words.randint(1, 12) + b" "
    return bytes(text[:size])


def measure_paste(blanks, extra=None):
    """A caller pastes a megabyte at the prompt: the door's CPU until it has
    taken all of it, and its peak memory over the idle door's, in kB."""
    node = PlainNode()
    proc, caller = start_door(node, extra=extra)
    try:
        read_until(caller, PROMPT)
        time.sleep(0.5)
        idle_peak = peak_kib(proc.pid)
        before = cpu_seconds(proc.pid)
        # A backspace after the paste comes back once the door has taken everything before it.
        erased = threading.Event()
        threading.Thread(target=drain, args=(caller, erased), daemon=True).start()
        caller.sendall(pasted(blanks) + b"\b")
        if not erased.wait(900):
            raise RuntimeError("the paste was not taken")
        cpu = cpu_seconds(proc.pid) - before
        grown = peak_kib(proc.pid) - idle_peak
        caller.send(b"\r")
        proc.wait(10)
        return cpu, grown
    finally:
        put_away(proc, caller, node)


def kind_node(kind):
    """A node whose BBS writes this kind of drop file (None: DOOR.SYS)."""
    if kind is None:
        return PlainNode()
    configured, on_disk, lines, end, _ = KINDS[kind]
    data = b"".join(line.encode() + end for line in lines)
    if kind == "GTUSER.BBS":  # its minutes left count from the log-on time, on the real clock here
        data = data.replace(b"11:45", time.strftime("%H:%M").encode())
    node = Node(config=[configured, "Test BBS", "source.sys", "game/door.sys"])
    os.unlink(node.path("door.sys"))
    node.write(on_disk, data)
    node.write("source.sys", crlf(DOOR_SYS))
    if kind == "USERINFO.DAT":
        node.write("DOOR.SYS", crlf(DOOR_SYS))
    return node


def timed_start(program, node, prompt=PROMPT, answer=b"\r"):
    """Milliseconds from starting the program in the node to the whole prompt
    on its socket, and what came before it. posix_spawn from here costs the
    least that a BBS's own fork and exec would."""
    door_end, caller = socket.socketpair()
    os.set_inheritable(door_end.fileno(), True)
    env = door_env(door_end.fileno())
    quiet = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0), (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    here = os.getcwd()
    os.chdir(node.dir)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(program, [program, "hs12.cfg", "/FD"], env, file_actions=quiet)
        door_end.close()
        greeting = whole_prompt(caller, program, prompt)
        elapsed = (time.perf_counter() - start) * 1000
    finally:
        os.chdir(here)
    caller.send(answer)
    _, status = os.waitpid(pid, 0)
    caller.close()
    if status != 0:
        raise RuntimeError("%s ended with status %d" % (program, status))
    return elapsed, greeting


def whole_prompt(caller, program, prompt=PROMPT):
    """What the program sends up to the end of its prompt."""
    caller.settimeout(5)
    data = b""
    while prompt not in data:
        got = caller.recv(65536)
        if not got:
            raise RuntimeError("%s ended before its prompt; so far %r" % (program, data[-80:]))
        data += got
    return data[:data.index(prompt) + len(prompt)]


def start_to_prompt(kind, runs=30):
    """Median time from starting the headless door to its whole prompt, in ms."""
    node = kind_node(kind)
    try:
        return statistics.median(timed_start(HS12, node)[0] for _ in range(runs))
    finally:
        node.close()


def start_against_minimal(runs=100, warm_up=5, make_node=PlainNode):
    """The door and the minimal C program started in turn in the same node,
    so that both see the same machine; medians in ms."""
    node = make_node()
    try:
        door_greeting = timed_start(HS12, node)[1]
        minimal_greeting = timed_start(MINIMAL, node)[1]
        if door_greeting != minimal_greeting:
            raise RuntimeError("the minimal program's greeting differs:\n%r\n%r" % (door_greeting, minimal_greeting))
        return medians_in_turn(lambda: timed_start(HS12, node)[0], lambda: timed_start(MINIMAL, node)[0], runs, warm_up)
    finally:
        node.close()


def medians_in_turn(first, second, runs, warm_up):
    """Two timings taken in turn, each after the other, the first runs left out; their medians."""
    a, b = [], []
    for i in range(warm_up + runs):
        x, y = first(), second()
        if i >= warm_up:
            a.append(x)
            b.append(y)
    return statistics.median(a), statistics.median(b)


def peak_at_prompt(program, node):
    proc, caller = start_door(node, program=program)
    try:
        read_until(caller, PROMPT)
        time.sleep(0.2)
        return peak_kib(proc.pid)
    finally:
        caller.send(b"\r")
        proc.wait(10)
        caller.close()


def cpu_to_first_sleep(program, node):
    """CPU time in ms, the scheduler's own count (/proc/PID/schedstat), from
    the fork to the first wait for the caller after the whole prompt: the
    exec's own cost is in the figure of either program."""
    proc, caller = start_door(node, program=program)
    try:
        whole_prompt(caller, program)
        end = time.monotonic() + 5
        while time.monotonic() < end:
            with open("/proc/%d/stat" % proc.pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "S":
                    with open("/proc/%d/schedstat" % proc.pid) as g:
                        return int(g.read().split()[0]) / 1e6
            time.sleep(0.0002)
        raise RuntimeError("%s never waited after its prompt" % program)
    finally:
        caller.send(b"\r")
        proc.wait(10)
        caller.close()


def against_minimal(measure, runs):
    """measure(program, node) of the door and of the minimal C program, in
    turn in one node; their medians."""
    node = PlainNode()
    try:
        return medians_in_turn(lambda: measure(HS12, node), lambda: measure(MINIMAL, node), runs, 0)
    finally:
        node.close()


def cpu_against_minimal(runs=15):
    """CPU to the first sleep of either, in ms."""
    return against_minimal(cpu_to_first_sleep, runs)


def peak_against_minimal(runs=9):
    """Peak memory of either at the prompt: most of either is the C
    library's pages, and how many of those a process maps depends on the
    page cache of the moment. In kB."""
    return against_minimal(peak_at_prompt, runs)


def raise_open_files(needed):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < needed:
        wanted = needed if hard == resource.RLIM_INFINITY else min(needed, hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))


def all_prompts(callers, timeout=60):
    """Until every caller has its whole prompt, read from one epoll."""
    poller = select.epoll()
    seen = {}
    for caller in callers:
        caller.setblocking(False)
        poller.register(caller.fileno(), select.EPOLLIN)
        seen[caller.fileno()] = b""
    waiting = set(seen)
    sockets = {caller.fileno(): caller for caller in callers}
    end = time.monotonic() + timeout
    while waiting:
        left = end - time.monotonic()
        if left <= 0:
            raise RuntimeError("%d of %d doors never showed the prompt" % (len(waiting), len(callers)))
        for fd, _ in poller.poll(left):
            data = sockets[fd].recv(65536)
            if not data:
                raise RuntimeError("a door of the farm ended before its prompt")
            seen[fd] += data
            if PROMPT in seen[fd]:
                waiting.discard(fd)
                poller.unregister(fd)
    poller.close()


def farm_cpu(procs):
    return sum(cpu_seconds(proc.pid) for proc in procs)


def farm_typing(doors, sample_every, seconds=10, period=0.1, echoes=DOOR_ECHOES):
    """Every caller types a key every period, a letter then a backspace in
    turn, from the C typist (one thread, one epoll and a timer, off the
    farm's cores): the keys go out in a round-robin staggered evenly over the
    period (2,000 a second for 200 callers). The echo time counts from the
    send to the last byte of the echo on every sample_every-th caller; how
    late the keys went out and the typist's own CPU show whether it kept up."""
    callers = [caller for _, caller in doors]
    fds = [caller.fileno() for caller in callers]
    procs = [proc for proc, _ in doors]
    cpu_before = farm_cpu(procs)
    got = typist(["farm", ",".join(map(str, fds)), int(period * 1e6), seconds, sample_every, len(echoes[b"a"]),
                  len(echoes[b"\b"])], fds)
    cpu = farm_cpu(procs) - cpu_before
    keys = got["keys"]
    return dict(cpu=cpu / got["seconds"] * 100, per_key=cpu / keys * 1e6, p50=got["p50"], p99=got["p99"],
                echoes=int(got["echoes"]), late=got["late_p99"], driver=got["driver_cpu"], seconds=got["seconds"])


def farm(count=FARM_SIZE, idle_seconds=10, program=None, extra=None, echoes=DOOR_ECHOES):
    """count headless doors (or programs) pinned to two cores, each in its own
    node with its caller on a socket: memory and CPU at the prompt, then all
    typing."""
    allowed = os.sched_getaffinity(0)
    if not FARM_CORES <= allowed:
        raise RuntimeError("the farm needs cores %s, this process may use %s" % (sorted(FARM_CORES), sorted(allowed)))
    raise_open_files(4 * count + 256)
    pin = ",".join(str(core) for core in sorted(FARM_CORES))
    nodes, doors = [], []
    try:
        # Off the farm's cores, so that this process competes with no door.
        if allowed - FARM_CORES:
            os.sched_setaffinity(0, allowed - FARM_CORES)
        for _ in range(count):
            nodes.append(PlainNode())
            doors.append(start_door(nodes[-1], pin=pin, program=program, extra=extra))
        procs = [proc for proc, _ in doors]
        all_prompts([caller for _, caller in doors])
        time.sleep(1)
        memory = [rollup(proc.pid) for proc in procs]
        pss = sum(m["Pss"] for m in memory)
        anon = statistics.median(m["Anonymous"] for m in memory)
        before = farm_cpu(procs)
        time.sleep(idle_seconds)
        idle = (farm_cpu(procs) - before) / idle_seconds * 100 if idle_seconds else 0
        typing = farm_typing(doors, count // 10, echoes=echoes)
        for proc, caller in doors:
            caller.setblocking(True)
            caller.send(b"\r")
        for proc in procs:
            proc.wait(30)
        return dict(pss=pss, anon=anon, idle=idle, typing=typing)
    finally:
        os.sched_setaffinity(0, allowed)
        for proc, caller in doors:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            caller.close()
        for node in nodes:
            node.close()


def strace_counts(path):
    """Calls by system call in the table of strace -c."""
    counts = {}
    for line in open(path):
        words = line.split()
        if len(words) >= 5 and words[-1] != "total" and words[0][0].isdigit() and words[3].isdigit():
            counts[words[-1]] = int(words[3])
    return counts


def clock_counts(path):
    """The preloaded counter's calls: localtime, time, clock_gettime of the real clock, gettimeofday."""
    with open(path, "rb") as f:
        return struct.unpack("<4Q", f.read(32))


def cost_of_a_key(extra=None, program=None, echoes=DOOR_ECHOES, keys=400, pause=0.002):
    """A caller typing one key at a time, each after the echo of the one
    before and a moment's pause: the door's system calls per key (strace -c,
    attached at the prompt and detached before Enter) and its calls of the
    C library's clock per key (the preloaded counter)."""
    node = PlainNode()
    scratch = tempfile.mkdtemp(prefix="hs12-bench-")
    counter_file = os.path.join(scratch, "clock")
    summary = os.path.join(scratch, "strace")
    env = dict(extra or {}, LD_PRELOAD=CLOCK_COUNTER, CLOCK_COUNTER_FILE=counter_file)
    proc, caller = start_door(node, program=program, extra=env)
    tracer = None
    try:
        read_until(caller, PROMPT)
        time.sleep(0.2)
        tracer = subprocess.Popen(["strace", "-c", "-o", summary, "-p", str(proc.pid)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        tracer.stderr.readline()  # "Process N attached"
        time.sleep(0.2)
        before = clock_counts(counter_file) if os.path.exists(counter_file) else (0, 0, 0, 0)
        for key in keys_in_turn(keys):
            caller.send(key)
            read_until(caller, echoes[key])
            time.sleep(pause)
        after = clock_counts(counter_file) if os.path.exists(counter_file) else (0, 0, 0, 0)
        tracer.send_signal(2)
        tracer.wait(10)
        calls = strace_counts(summary)
        caller.send(b"\r")
        proc.wait(10)
        localtimes, times, realtimes, timeofdays = (b - a for a, b in zip(before, after))
        return dict(syscalls=sum(calls.values()) / keys, calls=calls, localtime=localtimes / keys,
                    clock=(times + realtimes + timeofdays) / keys)
    finally:
        if tracer and tracer.poll() is None:
            tracer.kill()
            tracer.wait()
        put_away(proc, caller, node)
        shutil.rmtree(scratch, ignore_errors=True)


class CrowdedNode(PlainNode):
    """A node whose folder stands among 600 others, with the drop file named
    by its whole path as the BBS wrote it, and as the source of the copy: a
    door that reads every folder on the way without regard to case pays
    for all of them."""

    def __init__(self, others=600):
        super().__init__()
        self.parent = tempfile.mkdtemp(prefix="hs12-crowd-")
        for i in range(others):
            open(os.path.join(self.parent, "node%03d.log" % i), "w").close()
        moved = os.path.join(self.parent, "node")
        os.rename(self.dir, moved)
        self.dir = moved
        self.write("hs12.cfg", crlf([self.path("door.sys"), "Test BBS", self.path("door.sys"), "game/door.sys"]))

    def close(self):
        super().close()
        shutil.rmtree(self.parent, ignore_errors=True)


LINE_CALL = re.compile(r"^(\w+)\((\d+),.*\)\s+=\s+(-?\d+)")


def calls_to_the_prompt(program, node):
    """System calls from the exec to the last byte of the prompt on the caller's socket (strace)."""
    scratch = tempfile.mkdtemp(prefix="hs12-bench-")
    trace = os.path.join(scratch, "trace")
    door_end, caller = socket.socketpair()
    line_fd = door_end.fileno()
    try:
        proc = subprocess.Popen(["strace", "-o", trace, program, "hs12.cfg", "/FD"], cwd=node.dir,
                                env=door_env(line_fd), pass_fds=[line_fd], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL)
        door_end.close()
        greeting = whole_prompt(caller, program)
        caller.send(b"\r")
        proc.wait(10)
        sent, count = 0, 0
        for line in open(trace):
            if line.startswith(("---", "+++")):
                continue
            count += 1
            call = LINE_CALL.match(line)
            if call and call.group(1) in ("write", "sendto") and int(call.group(2)) == line_fd:
                sent += max(0, int(call.group(3)))
                if sent >= len(greeting):
                    return count
        raise RuntimeError("%s: the prompt is not in the trace" % program)
    finally:
        caller.close()
        shutil.rmtree(scratch, ignore_errors=True)


# The one-liner wall of examples/oneliner, built against the kit installed
# into a temporary prefix as a door author builds it, with the kit's build type.
MENU = b"[A]dd a one-liner, [R]efresh, [Q]uit: "
LINE_PROMPT = b"Your one-liner: "


def build_oneliner():
    from kit_test import Kit  # noqa: E402
    kit = Kit()
    return kit, kit.build_oneliner(build_type=os.environ.get("KIT_BUILD_TYPE", "RelWithDebInfo"))


class WallNode(PlainNode):
    """A node of the wall for a caller without ANSI, its folder's wall empty."""

    def __init__(self, examples):
        super().__init__(names=None, config=["door.sys", "Test BBS", "Sam", "Sysop"])
        shutil.copy(os.path.join(examples, "oneliner", "oneliner.ans"), self.path("oneliner.ans"))


def start_against_hs12(oneliner, examples, runs=100, warm_up=5):
    """The one-liner to its menu and hs12 to its prompt, started in turn; medians in ms."""
    wall, node = WallNode(examples), PlainNode()
    try:
        return medians_in_turn(lambda: timed_start(oneliner, wall, MENU, b"q")[0], lambda: timed_start(HS12, node)[0],
                               runs, warm_up)
    finally:
        wall.close()
        node.close()


def measure_oneliner(oneliner, examples, idle_seconds):
    """The one-liner at its menu: CPU and wake-ups over idle seconds; then at
    its line prompt, the echo time of a letter and a backspace in turn."""
    node = WallNode(examples)
    proc, caller = start_door(node, program=oneliner)
    try:
        read_until(caller, MENU)
        time.sleep(0.5)
        cpu, woken = cpu_seconds(proc.pid), wakeups(proc.pid)
        time.sleep(idle_seconds)
        idle = (cpu_seconds(proc.pid) - cpu) / idle_seconds * 100
        woken = wakeups(proc.pid) - woken
        caller.send(b"a")
        read_until(caller, LINE_PROMPT)
        p50, p99 = echo_times(caller)
        caller.send(b"\r")
        read_until(caller, MENU)
        caller.send(b"q")
        proc.wait(10)
        return dict(idle=idle, wakeups=woken, p50=p50, p99=p99)
    finally:
        put_away(proc, caller, node)


def echo_against_hs12(oneliner, examples, rounds=5):
    """The echo of the one-liner and of hs12, 1000 keys each, in turn; the
    medians over the rounds of each one's p50 and p99."""
    figures = {"oneliner": [], "hs12": []}
    for _ in range(rounds):
        figures["oneliner"].append(measure_oneliner(oneliner, examples, 0.1))
        figures["hs12"].append(measure(False, 0.1))
    return {who: {name: statistics.median(f[name] for f in runs) for name in ("p50", "p99")}
            for who, runs in figures.items()}


def oneliner_figures(table, alone):
    """What a door of the kit costs against hs12: start, idle, echo."""
    print("the one-liner wall, built against the installed kit, against hs12", flush=True)
    kit, oneliner = build_oneliner()
    try:
        start, hs12_start = start_against_hs12(oneliner, kit.examples)
        print("  start: one-liner to its menu %.3f ms, hs12 to its prompt %.3f ms" % (start, hs12_start))
        wall = measure_oneliner(oneliner, kit.examples, 30)
        print("  idle: CPU %.4f %% of a core, %d wake-ups in 30 s" % (wall["idle"], wall["wakeups"]))
        echo = echo_against_hs12(oneliner, kit.examples)
        print("  echo, 5 rounds of 1000 keys each in turn: one-liner p50 %.3f ms, p99 %.3f ms | hs12 p50 %.3f ms, "
              "p99 %.3f ms" % (echo["oneliner"]["p50"], echo["oneliner"]["p99"], echo["hs12"]["p50"],
                               echo["hs12"]["p99"]))
    finally:
        kit.close()
    ratio = start / hs12_start
    table.add("one-liner start to its menu / hs12 to its prompt (%.2f / %.2f ms)" % (start, hs12_start),
              "%.2fx" % ratio, "<= 1.2x", ratio <= 1.2)
    table.add("one-liner wake-ups in 30 idle seconds (hs12: %d)" % alone["wakeups"], "%d" % wall["wakeups"],
              "<= 1.2x hs12's, or 3", wall["wakeups"] <= max(3, 1.2 * alone["wakeups"]))
    table.add("one-liner idle CPU (hs12: %.4f %%)" % alone["idle"], "%.4f %%" % wall["idle"], "< 0.1 %",
              wall["idle"] < 0.1)
    for name in ("p50", "p99"):
        door, theirs = echo["oneliner"][name], echo["hs12"][name]
        ratio = door / theirs
        table.add("one-liner echo %s / hs12's, medians of 5 rounds (%.3f / %.3f ms)" % (name, door, theirs),
                  "%.2fx" % ratio, "<= 1.2x", ratio <= 1.2)


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, value, goal="-", met=None):
        self.rows.append((figure, value, goal, "-" if met is None else ("yes" if met else "no")))

    def print(self):
        widths = [max(len(row[i]) for row in self.rows + [self.heading()]) for i in range(4)]
        for row in [self.heading()] + self.rows:
            print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())

    @staticmethod
    def heading():
        return ("figure (caller on a socket, at the prompt; headless unless said)", "value", "goal", "met")


def key_figures(label, extra, alone=None):
    """What a key costs with these settings: echo time alone, system calls
    and clock reads when typed one at a time, the farm typing, a paste."""
    tag = " [%s]" % label if label else ""
    print("the figures of a key%s" % tag, flush=True)
    if alone is None:
        alone = measure(False, 1, extra)
    print("  alone, headless: echo median %.3f ms, p99 %.3f ms" % (alone["p50"], alone["p99"]))
    cost = cost_of_a_key(extra)
    print("  one key at a time: %.2f system calls per key (%s) | localtime %.3f, time and clock_gettime %.2f per key"
          % (cost["syscalls"], ", ".join("%s %d" % c for c in sorted(cost["calls"].items())), cost["localtime"],
             cost["clock"]))
    pastes = []
    for blanks in (False, True):
        cpu, grown = measure_paste(blanks, extra)
        name = "mixed" if blanks else "no blanks"
        print("  1 MB paste, %-9s CPU %.2f s | peak RSS %+d kB over the idle door" % (name, cpu, grown), flush=True)
        pastes.append((name, cpu, grown))
    print("  a farm of %d headless doors on cores %s, in turn with the echo program's, %d rounds"
          % (FARM_SIZE, sorted(FARM_CORES), ROUNDS), flush=True)
    crowds, plains = in_turn(lambda: farm(extra=extra), lambda: farm(idle_seconds=0, program=ECHO, echoes=PLAIN_ECHOES))
    crowd = crowds[0]
    typing = crowd["typing"]
    rounds = [dict(door=c["typing"], echo=p["typing"]) for c, p in zip(crowds, plains)]
    print("    total PSS %.1f MB | median Anonymous (smaps_rollup) %d kB | idle CPU %.3f %% of a core"
          % (crowd["pss"] / 1024, crowd["anon"], crowd["idle"]))
    print("    typing: CPU %.1f %% of a core, %.2f us a key | echo p50 %.3f ms, p99 %.3f ms over %d echoes on 10 nodes"
          % (typing["cpu"], typing["per_key"], typing["p50"], typing["p99"], typing["echoes"]))
    print("    the typist: %.1f %% of a core, keys sent p99 %.2f ms after their time, %.1f s"
          % (typing["driver"], typing["late"], typing["seconds"]))
    for r in rounds:
        print("    a round: door %.2f us a key, echo p50 %.3f ms | echo program %.2f us a key, echo p50 %.3f ms"
              % (r["door"]["per_key"], r["door"]["p50"], r["echo"]["per_key"], r["echo"]["p50"]))
    counted = instructions(extra=extra)
    print("  instructions (callgrind): %.0f a key at the prompt, %d to the whole prompt" % (counted["key"],
                                                                                             counted["start"]))
    return dict(tag=tag, alone=alone, cost=cost, pastes=pastes, crowd=crowd, rounds=rounds, counted=counted)


def main():
    table = Table()
    print("the door alone, headless: 30 idle seconds, then 1000 echoes", flush=True)
    alone = measure(False, 30)
    print("  peak RSS %.2f MB | idle CPU %.4f %% of a core, %d wake-ups | echo median %.3f ms, p99 %.3f ms"
          % (alone["peak"] / 1024, alone["idle"], alone["wakeups"], alone["p50"], alone["p99"]))
    print("the door alone, with a local console: 10 idle seconds, then 1000 echoes", flush=True)
    shown = measure(True, 10)
    print("  peak RSS %.2f MB | idle CPU %.4f %% of a core, %d wake-ups | echo median %.3f ms, p99 %.3f ms"
          % (shown["peak"] / 1024, shown["idle"], shown["wakeups"], shown["p50"], shown["p99"]))

    print("the door with a sysop's monitor attached: 1000 echoes", flush=True)
    watched = measure(False, 1, monitor=True)
    print("  echo median %.3f ms, p99 %.3f ms" % (watched["p50"], watched["p99"]))

    print("peak memory at the prompt, the door and the minimal C program in turn", flush=True)
    door_peak, minimal_peak = peak_against_minimal()
    print("  door median %.2f MB, minimal C median %.2f MB" % (door_peak / 1024, minimal_peak / 1024))
    print("CPU to the first sleep, the door and the minimal C program in turn", flush=True)
    door_cpu, minimal_cpu = cpu_against_minimal()
    print("  door median %.3f ms, minimal C median %.3f ms" % (door_cpu, minimal_cpu))
    print("start to the whole prompt, the door and the minimal C program in turn", flush=True)
    door_start, minimal_start = start_against_minimal()
    ratio = door_start / minimal_start
    print("  door median %.3f ms, minimal C median %.3f ms: %.2fx" % (door_start, minimal_start, ratio))
    print("the same in a node among 600 entries, the drop file named by its whole path", flush=True)
    crowded_start, crowded_minimal = start_against_minimal(make_node=CrowdedNode)
    crowded_ratio = crowded_start / crowded_minimal
    print("  door median %.3f ms, minimal C median %.3f ms: %.2fx" % (crowded_start, crowded_minimal, crowded_ratio))
    starts = {}
    for make_node in (PlainNode, CrowdedNode):
        node = make_node()
        try:
            starts[make_node] = (calls_to_the_prompt(HS12, node), calls_to_the_prompt(MINIMAL, node))
        finally:
            node.close()
        print("  system calls to the prompt%s: door %d, minimal C %d"
              % (" among 600 entries" if make_node is CrowdedNode else "", *starts[make_node]))
    for kind in [None] + list(KINDS):
        print("  %-14s start to the whole prompt: median %.2f ms" % (kind or "DOOR.SYS", start_to_prompt(kind)))

    print("the echo program: alone, one key at a time, and its instructions", flush=True)
    plain = measure(False, 1, program=ECHO, echoes=PLAIN_ECHOES)
    plain_cost = cost_of_a_key(program=ECHO, echoes=PLAIN_ECHOES)
    plain_counted = instructions(program=ECHO, echoes=PLAIN_ECHOES)
    minimal_counted = instructions(program=MINIMAL, echoes=PLAIN_ECHOES, keys=0)
    print("  echo median %.3f ms, p99 %.3f ms | %.2f system calls per key | %.0f instructions a key"
          % (plain["p50"], plain["p99"], plain_cost["syscalls"], plain_counted["key"]))
    print("  the minimal C program: %d instructions to the whole prompt" % minimal_counted["start"])
    print("echo alone, headless, the door and the echo program in turn, %d rounds of 1000 keys" % ROUNDS, flush=True)
    echo_door, echo_plain = in_turn(lambda: measure(False, 0.2), lambda: measure(False, 0.2, program=ECHO,
                                                                                  echoes=PLAIN_ECHOES))
    print("  door p50 %s, p99 %s | echo program p50 %s, p99 %s"
          % (spread([e["p50"] for e in echo_door], " ms", 3), spread([e["p99"] for e in echo_door], " ms", 3),
             spread([e["p50"] for e in echo_plain], " ms", 3), spread([e["p99"] for e in echo_plain], " ms", 3)))

    oneliner_figures(table, alone)

    variants = [key_figures(label, extra, alone if not extra else None) for label, extra in VARIANTS]
    crowd = variants[0]["crowd"]

    peak_ratio = door_peak / minimal_peak
    table.add("peak resident memory (VmHWM), median, door / minimal C (%.2f / %.2f MB)"
              % (door_peak / 1024, minimal_peak / 1024), "%.2fx" % peak_ratio, "<= 1.25x", peak_ratio <= 1.25)
    table.add("anonymous memory per node in the farm (median Anonymous)", "%d kB" % crowd["anon"], "<= 150 kB",
              crowd["anon"] <= 150)
    table.add("%d doors at once, total PSS" % FARM_SIZE, "%.1f MB" % (crowd["pss"] / 1024), "<= 24 MB",
              crowd["pss"] / 1024 <= 24)
    table.add("CPU to the first sleep, door / minimal C (%.2f / %.2f ms)" % (door_cpu, minimal_cpu),
              "%.2fx" % (door_cpu / minimal_cpu), "<= 1.2x", door_cpu / minimal_cpu <= 1.2)
    table.add("start to the whole prompt, door / minimal C (%.2f / %.2f ms)" % (door_start, minimal_start),
              "%.2fx" % ratio, "<= 1.1x", ratio <= 1.1)
    table.add("the same among 600 entries, whole path (%.2f / %.2f ms)" % (crowded_start, crowded_minimal),
              "%.2fx" % crowded_ratio, "<= 1.1x", crowded_ratio <= 1.1)
    for make_node, where in ((PlainNode, ""), (CrowdedNode, " among 600 entries")):
        door_calls, minimal_calls = starts[make_node]
        table.add("system calls to the prompt%s (minimal C: %d)" % (where, minimal_calls), "%d" % door_calls, "<= 50",
                  door_calls <= 50)
    table.add("wake-ups in 30 idle seconds", "%d" % alone["wakeups"], "<= 3", alone["wakeups"] <= 3)
    table.add("echo p99 with a local console", "%.3f ms" % shown["p99"], "<= 0.2 ms", shown["p99"] <= 0.2)
    table.add("bytes to the local console a key (44.5 when it drew with curses)", "%.1f" % shown["console_bytes"],
              "<= 20", shown["console_bytes"] <= 20)
    table.add("echo p99 with a monitor attached", "%.3f ms" % watched["p99"], "<= 1 ms", watched["p99"] <= 1)
    table.add("idle CPU, headless", "%.4f %%" % alone["idle"], "< 0.1 %", alone["idle"] < 0.1)
    table.add("idle CPU, with a local console", "%.4f %%" % shown["idle"], "< 0.1 %", shown["idle"] < 0.1)
    table.add("farm idle, total CPU over 10 s (of a core)", "%.3f %%" % crowd["idle"])
    table.add("echo program alone, echo p50 / p99", "%.3f / %.3f ms" % (plain["p50"], plain["p99"]))
    p99s = [e["p99"] for e in echo_door]
    table.add("echo p99 headless, %d rounds in turn with the echo program (its p99 %s)"
              % (ROUNDS, spread([e["p99"] for e in echo_plain], " ms", 3)), spread(p99s, " ms", 3), "<= 0.05 ms",
              statistics.median(p99s) <= 0.05)
    table.add("start to the whole prompt, instructions (minimal C: %d k)" % (minimal_counted["start"] // 1000),
              "%d k" % (variants[0]["counted"]["start"] // 1000), "<= 200 k",
              variants[0]["counted"]["start"] <= 200000)
    for v in variants:
        tag, typing, cost = v["tag"], v["crowd"]["typing"], v["cost"]
        key_ratios = [r["door"]["per_key"] / r["echo"]["per_key"] for r in v["rounds"]]
        p50_ratios = [r["door"]["p50"] / r["echo"]["p50"] for r in v["rounds"]]
        key_ratio = statistics.median(key_ratios)
        table.add("echo p99 headless%s (p50 %.3f ms)" % (tag, v["alone"]["p50"]), "%.3f ms" % v["alone"]["p99"],
                  "<= 0.05 ms", v["alone"]["p99"] <= 0.05)
        table.add("farm typing, CPU a key, door / echo program, %d rounds in turn%s" % (ROUNDS, tag),
                  spread(key_ratios, "x"), "<= 1.1x", key_ratio <= 1.1)
        table.add("farm typing, echo p50, door / echo program, %d rounds in turn%s" % (ROUNDS, tag),
                  spread(p50_ratios, "x"), "<= 1.1x", statistics.median(p50_ratios) <= 1.1)
        table.add("instructions a key, one at a time (echo program: %.0f)%s" % (plain_counted["key"], tag),
                  "%.0f" % v["counted"]["key"], "<= 800", v["counted"]["key"] <= 800)
        table.add("farm typing, total CPU over 10 s (of a core)%s" % tag, "%.1f %%" % typing["cpu"])
        table.add("farm typing, echo p50 / p99 on 10 nodes%s" % tag, "%.3f / %.3f ms" % (typing["p50"], typing["p99"]))
        table.add("system calls a key, one at a time (echo program: %.2f)%s" % (plain_cost["syscalls"], tag),
                  "%.2f" % cost["syscalls"], "<= 3: wake-up, read, echo", round(cost["syscalls"], 2) <= 3)
        # A key takes one pass of the input loop at least: per key bounds per pass.
        table.add("localtime calls a key, one at a time%s" % tag, "%.3f" % cost["localtime"], "<= 1 a pass",
                  cost["localtime"] <= 1)
        table.add("time and clock_gettime calls a key, one at a time%s" % tag, "%.2f" % cost["clock"])
        for name, cpu, grown in v["pastes"]:
            table.add("1 MB paste (%s), CPU%s" % (name, tag), "%.2f s" % cpu, "< 2 s", cpu < 2)
            table.add("1 MB paste (%s), peak RSS over the idle door%s" % (name, tag), "%+d kB" % grown, "<= 16 kB",
                      grown <= 16)
    print()
    table.print()


if __name__ == "__main__":
    main()
