"""The real door waiting at its prompt with a caller on a socket: CPU used
over 10 idle seconds, the time from a caller's key to its echo, and peak
memory. Run on demand: cmake --build build --target bench"""
import os
import select
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from node import Node  # noqa: E402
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
    while not data.endswith(ending):
        if not select.select([sock], [], [], max(0, end - time.monotonic()))[0]:
            raise RuntimeError("no echo; so far %r" % data[-80:])
        data += sock.recv(65536)
    return data


def measure(console):
    node = Node()
    door_end, caller = socket.socketpair()
    local = VirtualTerminal() if console else None
    env = dict(os.environ, PORTAL_LINE_FD=str(door_end.fileno()), TERM="xterm", LANG="C.UTF-8",
               PORTAL_CONSOLE=local.name if console else "none")
    proc = subprocess.Popen([HS12, "hs12.cfg", "/FD"], cwd=node.dir, env=env, pass_fds=[door_end.fileno()],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    door_end.close()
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


def main():
    goals = "goals: idle CPU < 0.1 %, echo p99 < 1 ms, peak RSS < 8 MB"
    print(goals)
    for console in (False, True):
        idle, median, p99, peak = measure(console)
        print("%-22s idle CPU %.4f %% of a core | echo median %.3f ms, p99 %.3f ms | peak RSS %.1f MB"
              % ("with a local console" if console else "headless", idle, median, p99, peak / 1024))


if __name__ == "__main__":
    main()
