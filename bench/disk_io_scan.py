#!/usr/bin/env python3
"""Whole-process benchmark of the system-log I/O error scan.

Writes synthetic system logs of 1 MiB and 1 GiB (by default) into a temporary folder, runs
`kelvane-probe ioscan FILE` on each, checks the counts it reports, and prints the wall time and
the peak resident memory of each run. The scan reads the log line by line, so the peak memory
should not grow with the log's size. The logs are deleted afterwards.

usage: bench/disk_io_scan.py [--probe build/apps/kelvane-probe/kelvane-probe] [--sizes-mib 1,1024]
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

ERROR_EVERY = 1000  # one agent error line per this many lines


def block_of_lines(lines_per_block):
    """One block of varied log lines with exactly one agent error line and one 'null' line."""
    lines = []
    for i in range(lines_per_block):
        stamp = "Dec %2d %02d:%02d:%02d" % (1 + i % 28, i % 24, i % 60, (i * 7) % 60)
        if i == lines_per_block // 2:
            lines.append("%s Studio-Mac zpt_agent[412]: SMART check on disk%d: I/O error. (read, block %d)"
                         % (stamp, i % 4, i))
        elif i == lines_per_block // 3:
            lines.append("%s Studio-Mac zpt_agent[412]: check on disk2: I/O error. device (null)" % stamp)
        else:
            lines.append("%s Studio-Mac com.apple.xpc.launchd[1] (com.example.agent.%d): Service exited "
                         "with abnormal code: %d, disk usage nominal" % (stamp, i, i % 255))
    return ("\n".join(lines) + "\n").encode()


def write_log(path, size_bytes):
    block = block_of_lines(ERROR_EVERY)
    blocks = max(1, size_bytes // len(block))
    with open(path, "wb") as out:
        for _ in range(blocks):
            out.write(block)
    return blocks


def scan(probe, path):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.monotonic()
    done = subprocess.run([probe, "ioscan", path], check=True, capture_output=True)
    seconds = time.monotonic() - start
    peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    if peak_kib < before:
        peak_kib = before
    return json.loads(done.stdout), seconds, peak_kib


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", default="build/apps/kelvane-probe/kelvane-probe")
    parser.add_argument("--sizes-mib", default="1,1024")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes_mib.split(",")]
    with tempfile.TemporaryDirectory(prefix="kelvane-ioscan-bench-") as folder:
        print("%10s %12s %10s %10s %14s" % ("log MiB", "lines", "errors", "seconds", "peak RSS MiB"))
        for mib in sizes:
            path = os.path.join(folder, "system.log")
            blocks = write_log(path, mib << 20)
            result, seconds, peak_kib = scan(args.probe, path)
            expected_lines = blocks * ERROR_EVERY + 1  # the empty piece after the last line feed
            if result["totalLines"] != expected_lines or result["totalErrors"] != blocks:
                sys.exit("wrong counts for %d MiB: %s" % (mib, {k: result[k] for k in ("totalLines", "totalErrors")}))
            print("%10.1f %12d %10d %10.2f %14.1f" % (os.path.getsize(path) / (1 << 20), result["totalLines"],
                                                   result["totalErrors"], seconds, peak_kib / 1024))
            os.remove(path)


if __name__ == "__main__":
    main()
