"""The real door waiting at its prompt with a caller on a socket: CPU used
over 10 idle seconds, the time from a caller's key to its echo, and peak
memory; then a caller who pastes a megabyte at the prompt. Run on demand:
cmake --build build --target bench"""
import os
import random
import select
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from dropfiles_test import KINDS  # noqa: E402
from node import DOOR_SYS, Node, crlf  # noqa: E402
from vt import VirtualTerminal  # noqa: E402

HS12 = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin/hs12")
PROMPT = b"Name to play (ENTER for your log on name) > "


def cpu_seconds(pid):
    """Time on a CPU, to the nanosecond (the scheduler's own count)."""
    return int(open("/proc/%d/schedstat" % pid).read().split()[0]) / 1e9


def peak_kib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def read_until(sock, ending, timeout=5):
    data = b""
    end = time.monotonic() + timeout
    while ending not in data:
        if not select.select([sock], [], [], max(0, end - time.monotonic()))[0]:
            raise RuntimeError("no echo; so far %r" % data[-80:])
        data += sock.recv(65536)
    return data


def start_door(node, console_name="none"):
    """The door in the node with the caller on a socket; returns it and the caller's end."""
    door_end, caller = socket.socketpair()
    env = dict(os.environ, PORTAL_LINE_FD=str(door_end.fileno()), TERM="xterm", LANG="C.UTF-8",
               PORTAL_CONSOLE=console_name)
    proc = subprocess.Popen([HS12, "hs12.cfg", "/FD"], cwd=node.dir, env=env, pass_fds=[door_end.fileno()],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    door_end.close()
    return proc, caller


def measure(console):
    node = Node()
    local = VirtualTerminal() if console else None
    proc, caller = start_door(node, local.name if console else "none")
    try:
        read_until(caller, PROMPT)
        time.sleep(0.5)
        before = cpu_seconds(proc.pid)
        time.sleep(10)
        idle = (cpu_seconds(proc.pid) - before) / 10 * 100
        echoes = []
        for i in range(1000):
            key, echo = (b"a", b"a") if i % 2 == 0 else (b"\b", b"\b \b")
            start = time.perf_counter()
            caller.send(key)
            read_until(caller, echo)
            echoes.append((time.perf_counter() - start) * 1000)
        caller.send(b"\r")
        peak = peak_kib(proc.pid)
        proc.wait(10)
        echoes.sort()
        return idle, statistics.median(echoes), echoes[int(len(echoes) * 0.99) - 1], peak
    finally:
        if proc.poll() is None:
            proc.kill()
        caller.close()
        if local:
            local.close()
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


def measure_paste(blanks):
    """A caller pastes a megabyte at the prompt: the door's CPU until it has
    taken all of it, and its peak memory over the idle door's."""
    node = Node()
    proc, caller = start_door(node)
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
        grown = (peak_kib(proc.pid) - idle_peak) / 1024
        caller.send(b"\r")
        proc.wait(10)
        return cpu, grown
    finally:
        if proc.poll() is None:
            proc.kill()
        caller.close()
        node.close()


def kind_node(kind):
    """A node whose BBS writes this kind of drop file (None: DOOR.SYS)."""
    if kind is None:
        return Node()
    configured, on_disk, data, _ = KINDS[kind]
    if kind == "GTUSER.BBS":  # its minutes left count from the log-on time, on the real clock here
        data = data.replace(b"11:45", time.strftime("%H:%M").encode())
    node = Node(config=[configured, "Test BBS", "source.sys", "game/door.sys"])
    os.unlink(node.path("door.sys"))
    node.write(on_disk, data)
    node.write("source.sys", crlf(DOOR_SYS))
    if kind == "USERINFO.DAT":
        node.write("DOOR.SYS", crlf(DOOR_SYS))
    return node


def start_to_prompt(kind, runs=30):
    """Median time from starting the headless door to its whole prompt, in ms."""
    times = []
    node = kind_node(kind)
    try:
        for _ in range(runs):
            start = time.perf_counter()
            proc, caller = start_door(node)
            read_until(caller, PROMPT)
            times.append((time.perf_counter() - start) * 1000)
            caller.send(b"\r")
            proc.wait(10)
            caller.close()
    finally:
        node.close()
    return statistics.median(times)


def main():
    goals = "goals: idle CPU < 0.1 %, echo p99 < 1 ms, peak RSS < 8 MB; a 1 MB paste < 2 s CPU, < 1 MB above idle"
    print(goals)
    for console in (False, True):
        idle, median, p99, peak = measure(console)
        print("%-22s idle CPU %.4f %% of a core | echo median %.3f ms, p99 %.3f ms | peak RSS %.1f MB"
              % ("with a local console" if console else "headless", idle, median, p99, peak / 1024))
    for blanks in (False, True):
        cpu, grown = measure_paste(blanks)
        print("%-22s CPU %.2f s | peak RSS %+.2f MB over the idle door"
              % ("1 MB paste, " + ("mixed" if blanks else "no blanks"), cpu, grown))
    for kind in [None] + list(KINDS):
        print("%-22s start to the whole prompt: median %.2f ms" % (kind or "DOOR.SYS", start_to_prompt(kind)))


if __name__ == "__main__":
    main()
