#!/usr/bin/env python3
"""Whole-process benchmark of the agent's metrics endpoint.

Starts `kelvane-agent --metrics-listen 0` on the default simulated computer, then scrapes
/metrics on loopback at a steady rate (200 requests a second by default) for a fixed time
(10 seconds), each request on a connection of its own as a Prometheus server's would be, and
prints the latency percentiles, the requests that failed, and the agent's resident memory
before and after. Bounded: the agent is started with --run-for and stopped at the end.

usage: bench/metrics_endpoint.py [--agent build/apps/kelvane-agent/kelvane-agent]
                                 [--rate 200] [--seconds 10]
"""

import argparse
import http.client
import os
import re
import subprocess
import sys
import tempfile
import time


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def percentile(sorted_values, fraction):
    if not sorted_values:
        return float("nan")
    index = min(len(sorted_values) - 1, int(round(fraction * (len(sorted_values) - 1))))
    return sorted_values[index]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", default="build/apps/kelvane-agent/kelvane-agent")
    parser.add_argument("--rate", type=float, default=200)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kelvane-metrics-bench-")
    stderr_path = os.path.join(work, "stderr")
    with open(stderr_path, "w") as err:
        agent = subprocess.Popen([args.agent, "--root", os.path.join(work, "root"), "--metrics-listen", "0",
                                  "--run-for", str(args.seconds + 30)], stdout=subprocess.DEVNULL, stderr=err)
    port = None
    for _ in range(200):
        found = re.search(r"metrics at http://127\.0\.0\.1:(\d+)/", open(stderr_path).read())
        if found:
            port = int(found.group(1))
            break
        time.sleep(0.05)
    if port is None:
        agent.kill()
        sys.exit("the agent did not say where it serves: " + open(stderr_path).read())
    time.sleep(1)  # the first pass over the drives
    rss_before = rss_kib(agent.pid)

    latencies, failures = [], 0
    interval = 1.0 / args.rate
    start = time.monotonic()
    count = int(args.rate * args.seconds)
    for i in range(count):
        due = start + i * interval
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        began = time.perf_counter()
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            connection.request("GET", "/metrics")
            response = connection.getresponse()
            response.read()
            connection.close()
            if response.status != 200:
                failures += 1
                continue
        except OSError:
            failures += 1
            continue
        latencies.append((time.perf_counter() - began) * 1000.0)
    elapsed = time.monotonic() - start
    rss_after = rss_kib(agent.pid)
    agent.terminate()
    agent.wait(timeout=10)

    latencies.sort()
    print("requests %d in %.1f s (%.0f/s), failed %d" % (count, elapsed, count / elapsed, failures))
    print("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f" % (
        percentile(latencies, 0.5), percentile(latencies, 0.9), percentile(latencies, 0.99),
        latencies[-1] if latencies else float("nan")))
    print("agent RSS: before %d KiB, after %d KiB" % (rss_before, rss_after))


main()
