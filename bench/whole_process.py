#!/usr/bin/env python3
"""Whole-process comparisons for bench/compare.sh: each figure side by side with the peer.

Every run's CPU time (user + system) is the kernel's own accounting of the finished child
(wait4), at microsecond resolution. Peak resident memory is taken in separate runs under GNU
time: a child forked from Python starts with Python's own pages counted in its peak, one forked
from `time` with only time's (about 2 MB, the floor of the memory figures).
The two commands of a row run in turn, A B A B ..., after one warm-up run each, and the ratio
is taken pair by pair, so a machine whose speed drifts during the run still gives a fair
ratio. Every figure printed is the median of its runs.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time


def cpu_seconds(argv):
    """CPU seconds of one run of argv, its output thrown away."""
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=null, stderr=null)
        _, _, usage = os.wait4(child.pid, 0)
        child.returncode = 0  # reaped above; keeps Popen from waiting again
    return usage.ru_utime + usage.ru_stime


def peak_kib(argv):
    """Peak resident memory (KiB) of one run of argv, measured by GNU time."""
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + argv,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(out.read().split()[-1])


def run_once(argv):
    return cpu_seconds(argv), peak_kib(argv)


def compare(ours, peer, runs):
    run_once(ours)
    run_once(peer)
    a_cpu, b_cpu, a_rss, b_rss, ratios = [], [], [], [], []
    for _ in range(runs):
        cpu_a, rss_a = run_once(ours)
        cpu_b, rss_b = run_once(peer)
        a_cpu.append(cpu_a)
        b_cpu.append(cpu_b)
        a_rss.append(rss_a)
        b_rss.append(rss_b)
        if cpu_b > 0:
            ratios.append(cpu_a / cpu_b)
    med = statistics.median
    return med(a_cpu), med(a_rss), med(b_cpu), med(b_rss), med(ratios) if ratios else float("nan")


def threads_and_switches(pid):
    """The process's thread count, resident memory (KiB) and context switches of all its threads."""
    switches = 0
    tasks = os.listdir(f"/proc/{pid}/task")
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except FileNotFoundError:
            pass
    rss = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return len(tasks), rss, switches


def idle_figures(argv, settle, window):
    """Resident memory and threads after `settle` seconds, then the wake-ups in the next `window`."""
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle)
        if child.poll() is not None:
            return None
        threads, rss, before = threads_and_switches(child.pid)
        time.sleep(window)
        _, _, after = threads_and_switches(child.pid)
        return threads, rss, after - before
    finally:
        child.terminate()
        child.wait()


def row(what, ours, peer, goal, runs):
    a_cpu, a_rss, b_cpu, b_rss, ratio = compare(ours, peer, runs)
    print(f"{what:<38} {a_cpu * 1000:7.1f} ms {a_rss / 1024:5.1f} MB   "
          f"{b_cpu * 1000:7.1f} ms {b_rss / 1024:5.1f} MB   {ratio:5.2f}x CPU, "
          f"{a_rss / b_rss:4.2f}x memory   {goal}")


def main():
    build, runs = sys.argv[1], int(sys.argv[2])
    probe = os.path.join(build, "apps/kelvane-probe/kelvane-probe")
    agent = os.path.join(build, "apps/kelvane-agent/kelvane-agent")
    drivedb = "/usr/share/smartmontools/drivedb.h"
    print(f"{'what':<38} {'Kelvane':>19}   {'peer':>19}   ratio (median of {runs} pairs)")
    for what, model, firmware in (("drive-database lookup, miss", "NO SUCH MODEL 42", "X1"),
                                  ("drive-database lookup, hit", "ST6000NM0024-1HT17Z", "SN02"),
                                  ("drive-database lookup, second hit", "Samsung SSD 860 EVO 500GB", "RVT01B6Q")):
        row(what, [probe, "drivedb", model, firmware, "--db", drivedb],
            ["smartctl", "-B", drivedb, "-P", "showall", model, firmware], "goal <= 0.5x", runs)
    row("process start-up alone", [probe], ["smartctl", "-V"], "goal <= 1.5x", runs)

    with tempfile.TemporaryDirectory(prefix="kelvane-bench-") as root:
        ours = idle_figures([agent, "--root", root, "--run-for", "40"], 20, 10)
        conf = os.path.join(root, "smartd.conf")
        with open(conf, "w") as f:
            f.write("")
        peer = idle_figures(["smartd", "--no-fork", "--quit=never", "--configfile=" + conf,
                             "--pidfile=" + os.path.join(root, "smartd.pid")], 20, 10)
    def idle(figures):
        return "did not stay up" if figures is None else \
            f"{figures[1] / 1024:5.1f} MB, {figures[0]} threads, {figures[2]} wake-ups in 10 s"
    print(f"{'agent idle after 20 s (simulated drives)':<38} {idle(ours)}   vs smartd (no drives) {idle(peer)}")


if __name__ == "__main__":
    main()
