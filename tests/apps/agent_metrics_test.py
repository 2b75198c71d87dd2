#!/usr/bin/env python3
"""The agent's metrics as a monitoring system meets them: `curl` against --metrics-listen on the
default simulated computer returns text that Prometheus' own parser (python3-prometheus-client)
reads, in the exposition format's rules, with the values of the drive table; --metrics-file holds
the same text and is replaced by a rename, never rewritten in place.

Usage: agent_metrics_test.py KELVANE_AGENT"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

from prometheus_client.parser import text_string_to_metric_families

NAME = re.compile(r"^[a-zA-Z_:][a-zA-Z0-9_:]*$")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for_port(stderr_file, agent):
    for _ in range(200):
        text = open(stderr_file).read()
        found = re.search(r"metrics at http://127\.0\.0\.1:(\d+)/metrics", text)
        if found:
            return int(found.group(1))
        if agent.poll() is not None:
            fail("agent ended before serving: " + text)
        time.sleep(0.05)
    fail("agent never said where it serves")


def strict_checks(text):
    """What the parser forgives but the format forbids: samples before their TYPE, a family
    declared twice, a series twice, a name out of the naming rules."""
    declared, series = set(), set()
    for line in text.splitlines():
        if line.startswith("# TYPE "):
            name = line.split()[2]
            if name in declared:
                fail("family declared twice: " + name)
            declared.add(name)
            continue
        if line.startswith("#"):
            continue
        name = re.match(r"^([^{ ]+)", line).group(1)
        if not NAME.match(name):
            fail("bad metric name: " + name)
        if name not in declared:
            fail("sample before its TYPE: " + line)
        key = line.rsplit(" ", 1)[0]
        if key in series:
            fail("series twice: " + key)
        series.add(key)
    if not text.endswith("\n"):
        fail("text does not end with a line feed")


def main():
    agent_binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="kelvane-metrics-")
    prom = os.path.join(work, "kelvane.prom")
    # A second name for the file the agent will replace: a rename leaves it with the old text.
    with open(prom, "w") as f:
        f.write("old\n")
    os.link(prom, os.path.join(work, "old-link"))
    table_file = os.path.join(work, "table.json")
    stderr_file = os.path.join(work, "stderr")
    with open(stderr_file, "w") as err:
        agent = subprocess.Popen(
            [agent_binary, "--root", os.path.join(work, "root"), "--run-for", "4",
             "--metrics-listen", "0", "--metrics-file", prom, "--dump-table", table_file],
            stdout=subprocess.DEVNULL, stderr=err)
    port = wait_for_port(stderr_file, agent)
    url = "http://127.0.0.1:%d/metrics" % port
    # The first pass runs at once; wait until its file is there, then scrape.
    for _ in range(100):
        if open(prom).read() != "old\n":
            break
        time.sleep(0.05)
    scrape = subprocess.run(["curl", "-sS", "-D", "-", url], capture_output=True, text=True, check=True).stdout
    if "\n\n" not in scrape:
        fail("no HTTP answer: " + repr(scrape[:300]))
    headers, body = scrape.split("\n\n", 1)
    if "Content-Type: text/plain; version=0.0.4" not in headers:
        fail("content type: " + headers)
    missing = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", url + "x"],
                             capture_output=True, text=True).stdout
    if missing != "404":
        fail("an unknown path answered " + missing)
    if agent.wait(timeout=30) != 0:
        fail("agent exit status %d: %s" % (agent.returncode, open(stderr_file).read()))

    strict_checks(body)
    samples = {}
    for family in text_string_to_metric_families(body):
        for s in family.samples:
            samples[(s.name, s.labels["disk"])] = (s.value, s.labels)
    if open(prom).read() != body:
        fail("the metrics file differs from the scrape")
    if open(os.path.join(work, "old-link")).read() != "old\n":
        fail("the metrics file was rewritten in place, not replaced")
    if [n for n in os.listdir(work) if n.endswith(".tmp")]:
        fail("a temporary file was left behind")

    table = json.load(open(table_file))
    if not table:
        fail("empty drive table")
    for disk, record in table.items():
        got = samples.get(("kelvane_read_errors_total", disk))
        if got is None:
            fail("no read-error counter for " + disk)
        labels = got[1]
        if labels["model"] != record["Drive Model"] or labels["serial"] != record["Drive SN"]:
            fail("labels of %s: %s" % (disk, labels))
        life = samples.get(("kelvane_drive_life_remaining_percent", disk))
        if ("Drive LifeRemaining" in record) != (life is not None):
            fail("life of %s: table %s, metrics %s" % (disk, record.get("Drive LifeRemaining"), life))
        if life is not None and life[0] != record["Drive LifeRemaining"]:
            fail("life of %s: %s != %s" % (disk, life[0], record["Drive LifeRemaining"]))
        hours = samples.get(("kelvane_drive_power_on_hours", disk))
        attributes = record.get("vsaDict", {})
        if record.get("isNVMe") and hours and hours[0] != attributes["128"]["raw"]:
            fail("power-on hours of %s" % disk)
        if not record.get("isNVMe") and "9" in attributes:
            expected = int(attributes["9"]["rawValue"].split()[0].split(":")[0])
            if hours is None or hours[0] != expected:
                fail("power-on hours of %s: %s != %s" % (disk, hours, expected))
    print("ok: %d samples for %d drives" % (len(samples), len(table)))


main()
