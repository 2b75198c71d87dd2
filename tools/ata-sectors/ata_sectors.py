#!/usr/bin/env python3
"""Builds recorded ATA drive folders (DESIGN.md section 6) from a readable description.

    ata_sectors.py DESCRIPTION.json...          write the sector files beside each description
    ata_sectors.py --check DESCRIPTION.json...  exit 1 when a folder differs from its description
    ata_sectors.py --out DIR DESCRIPTION.json   write into DIR instead

A description is a JSON object; numbers may be written as "0x.." strings. Every part but
"identify" and "smart" is optional, and every field has a plausible default.

  "identify": {                         -> identify.bin
      "model": "ST2000DM008-2FR102", "serial": "ZFL0A1B2", "firmware": "0001",
      "lba28": 268435455, "lba48": 3907029168,     (lba48 sets word 83 bits 10, 14)
      "wwn": "5000c500a1b2c3d4",                   (words 108-111; 32 hex digits add 112-115)
      "words": {"80": "0x07f0", "217": 7200, ...}, (raw words, applied last)
      "integrity": "valid" | "bad-signature" | "bad-checksum" | "none"   (word 255)
  },
  "smart": {                            -> smart-data.bin, smart-thresholds.bin
      "revision": 16,
      "attributes": [ {"id": 5, "flags": "0x0033", "value": 100, "worst": 100, "threshold": 10,
                       "raw": 0 | "raw_bytes": [r0, r1, r2, r3, r4, r5], "reserved": 0}, ... ],
      "offline_status": "0x82", "selftest_status": "0x00", "offline_time": 600,
      "offline_capability": "0x7b", "smart_capability": "0x0003",
      "short_poll": 2, "extended_poll": 255, "extended_poll_long": 420, "conveyance_poll": 3,
      "bytes": {"400": 1}, "checksum": "valid" | "bad"
  },
  "return_status": 0,                   -> return-status
  "status": {"SMARTReadData": "0xe00002ca"},   -> status.json (copied as is)
  "log_directory": {"version": 1, "pages": {"1": 1, "6": 1}},   -> log-00.bin
  "error_log": {                        -> log-01.bin
      "index": 1, "device_error_count": 3,
      "errors": [ {"structure": 1,
                   "commands": [ {"control": 0, "features": 0, "count": 8, "lba": "0x302010",
                                  "device": "0xe0", "command": "0x25", "timestamp_ms": 90061001}, ...],
                   "error": {"error": "0x40", "count": 8, "lba": "0x302010", "device": "0xe0",
                             "status": "0x51", "state": "0x03", "hours": 1234}} ] },
  "selftest_log": {                     -> log-06.bin
      "index": 2,
      "entries": [ {"descriptor": 1, "type": 1, "status": "0x00", "hours": 1200,
                    "checkpoint": 0, "lba": 0}, ... ] },
  "selftest": {                         -> selftest.json (+ selftest-<kind>-log-06.bin)
      "short": {"ticks": 120, "result": 0, "log": { ...a "selftest_log"... }},
      "extended": {"byte363": [249, {"value": 248, "ticks": 10}, 0]}
  }

A scripted test given by "ticks" reports 0xF9 down to 0xF1 (test in progress, 90 % to 10 %
remaining) spread evenly over that many SMART READ DATA calls, then the result nibble with
nothing remaining ("result" << 4). "byte363" gives the list itself.
"""

import argparse
import json
import os
import sys

SECTOR = 512
OUTPUTS = ["identify.bin", "smart-data.bin", "smart-thresholds.bin", "log-00.bin", "log-01.bin",
           "log-06.bin", "return-status", "status.json", "selftest.json",
           "selftest-short-log-06.bin", "selftest-extended-log-06.bin"]


class DescriptionError(Exception):
    pass


def num(value, what):
    if isinstance(value, bool):
        raise DescriptionError(f"{what}: {value!r} is not a number")
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        try:
            return int(value, 0)
        except ValueError:
            pass
    raise DescriptionError(f"{what}: {value!r} is not a number")


def put(buf, at, value, size, what):
    value = num(value, what)
    if value < 0 or value >= 1 << (8 * size):
        raise DescriptionError(f"{what}: {value} does not fit {size} byte(s)")
    buf[at:at + size] = value.to_bytes(size, "little")


def checksum(buf):
    """Sets byte 511 so that the sector sums to 0 modulo 256."""
    buf[511] = (-sum(buf[:511])) & 0xFF


def ata_string(text, length, what):
    raw = text.encode("utf-8")
    if len(raw) > length:
        raise DescriptionError(f"{what}: '{text}' is longer than {length} bytes")
    raw = raw.ljust(length, b" ")
    # ATA strings: two characters per word, the first in the high byte.
    return bytes(b for i in range(0, length, 2) for b in (raw[i + 1], raw[i]))


def build_identify(d):
    buf = bytearray(SECTOR)
    word = lambda n, v, what: put(buf, 2 * n, v, 2, what)
    buf[20:40] = ata_string(d.get("serial", "SIM00000001"), 20, "identify.serial")
    buf[46:54] = ata_string(d.get("firmware", "1.0"), 8, "identify.firmware")
    buf[54:94] = ata_string(d.get("model", "Simulated ATA Drive"), 40, "identify.model")
    lba28 = num(d.get("lba28", 0x0FFFFFFF), "identify.lba28")
    put(buf, 120, lba28, 4, "identify.lba28")
    word(83, 0x4000, "word 83")
    word(84, 0x4000, "word 84")
    if "lba48" in d:
        word(83, 0x4400, "word 83")
        put(buf, 200, d["lba48"], 8, "identify.lba48")
    if "wwn" in d:
        hexdigits = d["wwn"].replace(" ", "")
        if len(hexdigits) not in (16, 32):
            raise DescriptionError("identify.wwn: 16 or 32 hex digits expected")
        for i in range(len(hexdigits) // 4):
            word(108 + i, int(hexdigits[4 * i:4 * i + 4], 16), "identify.wwn")
    for n, v in d.get("words", {}).items():
        n = num(n, "identify.words key")
        if not 0 <= n < 255:
            raise DescriptionError(f"identify.words: word {n} is not 0-254 (255 is 'integrity')")
        word(n, v, f"identify word {n}")
    integrity = d.get("integrity", "valid")
    if integrity == "valid":
        buf[510] = 0xA5
        checksum(buf)
    elif integrity == "bad-signature":
        buf[510] = 0x00
        checksum(buf)
    elif integrity == "bad-checksum":
        buf[510] = 0xA5
        checksum(buf)
        buf[511] = (buf[511] + 1) & 0xFF
    elif integrity != "none":
        raise DescriptionError(f"identify.integrity: unknown '{integrity}'")
    return buf


def build_smart(d):
    data = bytearray(SECTOR)
    thresh = bytearray(SECTOR)
    put(data, 0, d.get("revision", 16), 2, "smart.revision")
    put(thresh, 0, d.get("revision", 16), 2, "smart.revision")
    attributes = d.get("attributes", [])
    if len(attributes) > 30:
        raise DescriptionError("smart.attributes: at most 30 slots")
    for slot, a in enumerate(attributes):
        at = 2 + 12 * slot
        what = f"smart.attributes[{slot}]"
        put(data, at, a["id"], 1, what + ".id")
        put(data, at + 1, a.get("flags", 0), 2, what + ".flags")
        put(data, at + 3, a.get("value", 100), 1, what + ".value")
        put(data, at + 4, a.get("worst", a.get("value", 100)), 1, what + ".worst")
        if "raw_bytes" in a:
            raw = a["raw_bytes"]
            if len(raw) != 6:
                raise DescriptionError(what + ".raw_bytes: six bytes r0..r5 expected")
            for i, b in enumerate(raw):
                put(data, at + 5 + i, b, 1, what + ".raw_bytes")
        else:
            put(data, at + 5, a.get("raw", 0), 6, what + ".raw")
        put(data, at + 11, a.get("reserved", 0), 1, what + ".reserved")
        put(thresh, at, a["id"], 1, what + ".id")
        put(thresh, at + 1, a.get("threshold", 0), 1, what + ".threshold")
    put(data, 362, d.get("offline_status", 0x82), 1, "smart.offline_status")
    put(data, 363, d.get("selftest_status", 0), 1, "smart.selftest_status")
    put(data, 364, d.get("offline_time", 0), 2, "smart.offline_time")
    put(data, 367, d.get("offline_capability", 0x7B), 1, "smart.offline_capability")
    put(data, 368, d.get("smart_capability", 0x0003), 2, "smart.smart_capability")
    put(data, 372, d.get("short_poll", 2), 1, "smart.short_poll")
    put(data, 373, d.get("extended_poll", 0), 1, "smart.extended_poll")
    put(data, 374, d.get("conveyance_poll", 0), 1, "smart.conveyance_poll")
    put(data, 375, d.get("extended_poll_long", 0), 2, "smart.extended_poll_long")
    for at, v in d.get("bytes", {}).items():
        at = num(at, "smart.bytes key")
        if not 0 <= at < 511:
            raise DescriptionError(f"smart.bytes: {at} is not 0-510")
        put(data, at, v, 1, f"smart byte {at}")
    checksum(data)
    checksum(thresh)
    mode = d.get("checksum", "valid")
    if mode == "bad":
        data[511] = (data[511] + 1) & 0xFF
    elif mode != "valid":
        raise DescriptionError(f"smart.checksum: unknown '{mode}'")
    return data, thresh


def build_log_directory(d):
    buf = bytearray(SECTOR)
    put(buf, 0, d.get("version", 1), 2, "log_directory.version")
    for address, pages in d.get("pages", {}).items():
        address = num(address, "log_directory.pages key")
        if not 1 <= address <= 255:
            raise DescriptionError(f"log_directory.pages: address {address} is not 1-255")
        put(buf, 2 * address, pages, 2, f"log_directory page count of {address}")
    return buf


def build_error_log(d):
    buf = bytearray(SECTOR)
    put(buf, 0, d.get("version", 1), 1, "error_log.version")
    put(buf, 1, d.get("index", 0), 1, "error_log.index")
    for e in d.get("errors", []):
        k = num(e["structure"], "error_log.errors.structure")
        if not 1 <= k <= 5:
            raise DescriptionError("error_log.errors.structure: 1-5")
        base = 2 + 90 * (k - 1)
        commands = e.get("commands", [])
        if len(commands) > 5:
            raise DescriptionError("error_log.errors.commands: at most five")
        for i, c in enumerate(commands):
            at = base + 12 * i
            what = f"error_log structure {k} command {i}"
            put(buf, at, c.get("control", 0), 1, what)
            put(buf, at + 1, c.get("features", 0), 1, what)
            put(buf, at + 2, c.get("count", 0), 1, what)
            put(buf, at + 3, c.get("lba", 0), 3, what)
            put(buf, at + 6, c.get("device", 0), 1, what)
            put(buf, at + 7, c.get("command", 0), 1, what)
            put(buf, at + 8, c.get("timestamp_ms", 0), 4, what)
        err = e.get("error", {})
        at = base + 60
        what = f"error_log structure {k} error"
        put(buf, at + 1, err.get("error", 0), 1, what)
        put(buf, at + 2, err.get("count", 0), 1, what)
        put(buf, at + 3, err.get("lba", 0), 3, what)
        put(buf, at + 6, err.get("device", 0), 1, what)
        put(buf, at + 7, err.get("status", 0), 1, what)
        put(buf, at + 27, err.get("state", 0), 1, what)
        put(buf, at + 28, err.get("hours", 0), 2, what)
    put(buf, 452, d.get("device_error_count", 0), 2, "error_log.device_error_count")
    checksum(buf)
    return buf


def build_selftest_log(d):
    buf = bytearray(SECTOR)
    put(buf, 0, d.get("revision", 1), 2, "selftest_log.revision")
    put(buf, 508, d.get("index", 0), 1, "selftest_log.index")
    for e in d.get("entries", []):
        n = num(e["descriptor"], "selftest_log.entries.descriptor")
        if not 1 <= n <= 21:
            raise DescriptionError("selftest_log.entries.descriptor: 1-21")
        at = 2 + 24 * (n - 1)
        what = f"selftest_log descriptor {n}"
        put(buf, at, e.get("type", 1), 1, what)
        put(buf, at + 1, e.get("status", 0), 1, what)
        put(buf, at + 2, e.get("hours", 0), 2, what)
        put(buf, at + 4, e.get("checkpoint", 0), 1, what)
        put(buf, at + 5, e.get("lba", 0), 4, what)
    checksum(buf)
    return buf


def compress(values):
    """[249, 249, 249, 0] -> [{"value": 249, "ticks": 3}, 0]"""
    out = []
    for v in values:
        if out and isinstance(out[-1], dict) and out[-1]["value"] == v:
            out[-1]["ticks"] += 1
        elif out and out[-1] == v:
            out[-1] = {"value": v, "ticks": 2}
        else:
            out.append(v)
    return out


def build_script(kind, d, files):
    script = {}
    if "byte363" in d:
        script["byte363"] = d["byte363"]
    else:
        ticks = num(d.get("ticks", 0), f"selftest.{kind}.ticks")
        if ticks < 1:
            raise DescriptionError(f"selftest.{kind}: 'ticks' (at least 1) or 'byte363' needed")
        result = num(d.get("result", 0), f"selftest.{kind}.result")
        values = [0xF0 | (9 - (i * 9) // ticks) for i in range(ticks)]
        script["byte363"] = compress(values + [(result & 0x0F) << 4])
    if "log" in d:
        name = f"selftest-{kind}-log-06.bin"
        files[name] = build_selftest_log(d["log"])
        script["log"] = name
    return script


def build(description):
    files = {}
    files["identify.bin"] = build_identify(description.get("identify", {}))
    data, thresh = build_smart(description.get("smart", {}))
    files["smart-data.bin"] = data
    files["smart-thresholds.bin"] = thresh
    if "log_directory" in description:
        files["log-00.bin"] = build_log_directory(description["log_directory"])
    if "error_log" in description:
        files["log-01.bin"] = build_error_log(description["error_log"])
    if "selftest_log" in description:
        files["log-06.bin"] = build_selftest_log(description["selftest_log"])
    if "return_status" in description:
        files["return-status"] = f"{num(description['return_status'], 'return_status')}\n".encode()
    if "status" in description:
        files["status.json"] = (json.dumps(description["status"], indent=2) + "\n").encode()
    if "selftest" in description:
        scripts = {}
        for kind, d in description["selftest"].items():
            if kind not in ("short", "extended"):
                raise DescriptionError(f"selftest: unknown test '{kind}' (short, extended)")
            scripts[kind] = build_script(kind, d, files)
        files["selftest.json"] = (json.dumps(scripts, indent=2) + "\n").encode()
    return {name: bytes(content) for name, content in files.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("descriptions", nargs="+")
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    parser.add_argument("--out", help="output folder (one description only)")
    args = parser.parse_args()
    if args.out and len(args.descriptions) != 1:
        parser.error("--out takes one description")
    stale = 0
    for path in args.descriptions:
        try:
            with open(path, encoding="utf-8") as f:
                files = build(json.load(f))
        except (OSError, ValueError, KeyError, DescriptionError) as e:
            print(f"ata_sectors: {path}: {e}", file=sys.stderr)
            return 2
        folder = args.out or os.path.dirname(os.path.abspath(path))
        for name in OUTPUTS:
            target = os.path.join(folder, name)
            want = files.get(name)
            have = None
            if os.path.exists(target):
                with open(target, "rb") as f:
                    have = f.read()
            if have == want:
                continue
            if args.check:
                print(f"ata_sectors: {target} is not what {path} describes", file=sys.stderr)
                stale += 1
            elif want is None:
                os.remove(target)
            else:
                os.makedirs(folder, exist_ok=True)
                with open(target, "wb") as f:
                    f.write(want)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
