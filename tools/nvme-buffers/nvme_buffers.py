#!/usr/bin/env python3
"""Builds recorded NVMe drive folders (DESIGN.md §6) from a readable description.

A description is a TOML file named drive.toml inside the folder it describes; the generator
writes identify.bin, health.bin and, when described, log-03.bin, log-01.bin, log-06.bin, status.json,
interface.json and registry.json beside it (and removes those of them that are no longer
described). See README.md in this folder for every key.

    nvme_buffers.py PATH...           build; a PATH is a drive.toml or a folder searched for them
    nvme_buffers.py --check PATH...   exit 1 when a built file differs from what is on disk
"""

import argparse
import json
import sys
import tomllib
from pathlib import Path

IDENTIFY_SIZE = 4096
HEALTH_SIZE = 512
SLOT_LOG_SIZE = 512
ERROR_ENTRY_SIZE = 64
SELF_TEST_LOG_SIZE = 564  # 4 bytes, then 20 results of 28 bytes
SELF_TEST_RESULT_SIZE = 28
GENERATED = ["identify.bin", "health.bin", "log-03.bin", "log-01.bin", "log-06.bin", "status.json",
             "interface.json", "registry.json"]


class DescriptionError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Reading descriptions


def merge(base, over):
    """Tables merge key by key; anything else (numbers, text, lists) in `over` replaces."""
    out = dict(base)
    for key, value in over.items():
        if isinstance(value, dict) and isinstance(out.get(key), dict):
            out[key] = merge(out[key], value)
        else:
            out[key] = value
    return out


def load_description(path, seen=()):
    path = path.resolve()
    if path in seen:
        raise DescriptionError(f"{path}: 'extends' loops back to itself")
    try:
        with open(path, "rb") as f:
            desc = tomllib.load(f)
    except (OSError, tomllib.TOMLDecodeError) as e:
        raise DescriptionError(f"{path}: {e}") from e
    parent = desc.pop("extends", None)
    if parent is None:
        return desc
    return merge(load_description(path.parent / parent, seen + (path,)), desc)


def number(value, what, bits):
    """An integer from TOML: a number, or text in any base Python reads ("0x…", "123")."""
    if isinstance(value, bool):
        raise DescriptionError(f"{what}: {value!r} is not a number")
    if isinstance(value, str):
        try:
            value = int(value.replace("_", ""), 0)
        except ValueError:
            raise DescriptionError(f"{what}: {value!r} is not a number") from None
    if not isinstance(value, int) or value < 0 or value >= 1 << bits:
        raise DescriptionError(f"{what}: {value!r} does not fit {bits} unsigned bits")
    return value


def check_keys(table, known, what):
    unknown = set(table) - set(known)
    if unknown:
        raise DescriptionError(f"{what}: unknown key(s) {', '.join(sorted(unknown))}; known: {', '.join(known)}")


class Buffer:
    def __init__(self, size, name):
        self.data = bytearray(size)
        self.name = name

    def put(self, offset, width, value, what):
        self.data[offset:offset + width] = number(value, what, 8 * width).to_bytes(width, "little")

    def text(self, offset, width, value, what, pad=b" "):
        if not isinstance(value, str):
            raise DescriptionError(f"{what}: {value!r} is not text")
        raw = value.encode("utf-8")
        if len(raw) > width:
            raise DescriptionError(f"{what}: {value!r} is longer than {width} bytes")
        self.data[offset:offset + width] = raw + pad * (width - len(raw))


# ---------------------------------------------------------------------------------------------
# The structures (NVM Express Base Specification; the offsets src/driveaccess/nvme decodes)

IDENTIFY_FIELDS = {  # key: (offset, width); text fields are padded with spaces
    "vid": (0, 2), "ssvid": (2, 2), "rab": (72, 1), "oui": (73, 3), "cmic": (76, 1), "mdts": (77, 1),
    "ctlid": (78, 2), "oacs": (256, 2), "frmw": (260, 1), "lpa": (261, 1), "elpe": (262, 1), "npss": (263, 1),
    "edstt": (316, 2), "nn": (516, 4), "oncs": (520, 2),
}
IDENTIFY_TEXT = {"sn": (4, 20), "mn": (24, 40), "fr": (64, 8)}
POWER_STATE_FIELDS = ["max_power", "max_power_scale", "non_operational", "entry_latency", "exit_latency",
                      "rrt", "rrl", "rwt", "rwl"]

HEALTH_BYTES = {"critical_warning": (0, 1), "temperature": (1, 2), "available_spare": (3, 1),
                "spare_threshold": (4, 1), "percentage_used": (5, 1)}
HEALTH_COUNTERS = {  # 128-bit counters
    "data_units_read": 32, "data_units_written": 48, "host_reads": 64, "host_writes": 80,
    "controller_busy_time": 96, "power_cycles": 112, "power_on_hours": 128, "unsafe_shutdowns": 144,
    "media_errors": 160, "error_log_entries": 176,
}
ERROR_ENTRY_FIELDS = {"error_count": (0, 8), "sqid": (8, 2), "cmdid": (10, 2), "status": (12, 2), "pel": (14, 2),
                      "lba": (16, 8), "nsid": (24, 4), "vsia": (28, 1)}
STATUS_OPERATIONS = ("open", "QueryInterface", "GetIdentifyData", "SMARTReadData", "GetLogPage")


def build_identify(desc):
    table = desc.get("identify", {})
    check_keys(table, list(IDENTIFY_FIELDS) + list(IDENTIFY_TEXT) + ["power_state"], "[identify]")
    buf = Buffer(IDENTIFY_SIZE, "identify.bin")
    for key, (offset, width) in IDENTIFY_FIELDS.items():
        if key in table:
            buf.put(offset, width, table[key], f"identify.{key}")
    for key, (offset, width) in IDENTIFY_TEXT.items():
        buf.text(offset, width, table.get(key, ""), f"identify.{key}")
    states = table.get("power_state", [])
    if len(states) > 32:
        raise DescriptionError("identify.power_state: the descriptor table holds 32 states")
    if "npss" not in table and states:
        buf.put(263, 1, len(states) - 1, "identify.npss")
    for i, state in enumerate(states):
        what = f"identify.power_state[{i}]"
        check_keys(state, POWER_STATE_FIELDS, what)
        base = 2048 + 32 * i
        buf.put(base, 2, state.get("max_power", 0), f"{what}.max_power")
        flags = (1 if state.get("max_power_scale", False) else 0) | (2 if state.get("non_operational", False) else 0)
        buf.data[base + 3] = flags
        buf.put(base + 4, 4, state.get("entry_latency", 0), f"{what}.entry_latency")
        buf.put(base + 8, 4, state.get("exit_latency", 0), f"{what}.exit_latency")
        for j, key in enumerate(["rrt", "rrl", "rwt", "rwl"]):
            buf.put(base + 12 + j, 1, state.get(key, 0), f"{what}.{key}")
    return buf


def build_health(desc):
    table = desc.get("health", {})
    check_keys(table, list(HEALTH_BYTES) + list(HEALTH_COUNTERS), "[health]")
    buf = Buffer(HEALTH_SIZE, "health.bin")
    for key, (offset, width) in HEALTH_BYTES.items():
        if key in table:
            buf.put(offset, width, table[key], f"health.{key}")
    for key, offset in HEALTH_COUNTERS.items():
        if key in table:
            buf.put(offset, 16, table[key], f"health.{key}")
    return buf


def build_slot_log(desc):
    table = desc.get("firmware_slot_log")
    if table is None:
        return None
    check_keys(table, ["active_slot", "next_slot", "slots"], "[firmware_slot_log]")
    buf = Buffer(SLOT_LOG_SIZE, "log-03.bin")
    active = number(table.get("active_slot", 0), "firmware_slot_log.active_slot", 3)
    nxt = number(table.get("next_slot", 0), "firmware_slot_log.next_slot", 3)
    buf.data[0] = active | (nxt << 4)
    slots = table.get("slots", [])
    if len(slots) > 7:
        raise DescriptionError("firmware_slot_log.slots: a controller has at most 7 slots")
    for i, revision in enumerate(slots):
        # "" leaves the slot's 8 bytes zero (an empty slot); text is padded with spaces.
        if revision != "":
            buf.text(8 * (i + 1), 8, revision, f"firmware_slot_log.slots[{i}]")
    return buf


def build_error_log(desc):
    table = desc.get("error_log")
    if table is None:
        return None
    check_keys(table, ["entries", "entry"], "[error_log]")
    entries = table.get("entry", [])
    count = number(table.get("entries", len(entries)), "error_log.entries", 16)
    buf = Buffer(ERROR_ENTRY_SIZE * count, "log-01.bin")
    for i, entry in enumerate(entries):
        what = f"error_log.entry[{i}]"
        check_keys(entry, ["index"] + list(ERROR_ENTRY_FIELDS), what)
        index = number(entry.get("index", i), f"{what}.index", 16)
        if index >= count:
            raise DescriptionError(f"{what}: index {index} is beyond the {count} entries of the file")
        for key, (offset, width) in ERROR_ENTRY_FIELDS.items():
            if key in entry:
                buf.put(ERROR_ENTRY_SIZE * index + offset, width, entry[key], f"{what}.{key}")
    return buf


def build_self_test_log(desc):
    """log-06.bin: the test in progress, then the results newest first; unused entries say 0xF."""
    table = desc.get("self_test_log")
    if table is None:
        return None
    check_keys(table, ["operation", "completion", "result"], "[self_test_log]")
    buf = Buffer(SELF_TEST_LOG_SIZE, "log-06.bin")
    buf.data[0] = number(table.get("operation", 0), "self_test_log.operation", 4)
    buf.data[1] = number(table.get("completion", 0), "self_test_log.completion", 7)
    results = table.get("result", [])
    if len(results) > 20:
        raise DescriptionError("self_test_log.result: the log holds 20 results")
    for i in range(20):
        at = 4 + SELF_TEST_RESULT_SIZE * i
        if i >= len(results):
            buf.data[at] = 0x0F
            continue
        entry, what = results[i], f"self_test_log.result[{i}]"
        check_keys(entry, ["test", "result", "segment", "power_on_hours", "failing_lba"], what)
        code = number(entry.get("test", 1), f"{what}.test", 4)
        buf.data[at] = (code << 4) | number(entry.get("result", 0), f"{what}.result", 4)
        buf.data[at + 1] = number(entry.get("segment", 0), f"{what}.segment", 8)
        buf.put(at + 4, 8, entry.get("power_on_hours", 0), f"{what}.power_on_hours")
        if "failing_lba" in entry:
            buf.data[at + 2] |= 0x02  # the failing LBA field is valid
            buf.put(at + 16, 8, entry["failing_lba"], f"{what}.failing_lba")
    return buf


def apply_patches(desc, buffers):
    for i, patch in enumerate(desc.get("patch", [])):
        what = f"patch[{i}]"
        check_keys(patch, ["file", "offset", "hex"], what)
        buf = buffers.get(patch.get("file"))
        if buf is None:
            raise DescriptionError(f"{what}: file must be one of {', '.join(sorted(buffers))}")
        try:
            raw = bytes.fromhex(patch["hex"])
        except (KeyError, ValueError) as e:
            raise DescriptionError(f"{what}: 'hex' must hold hexadecimal bytes") from e
        offset = number(patch.get("offset", 0), f"{what}.offset", 32)
        if offset + len(raw) > len(buf.data):
            raise DescriptionError(f"{what}: bytes {offset}..{offset + len(raw) - 1} lie beyond {buf.name}")
        buf.data[offset:offset + len(raw)] = raw


def status_json(desc):
    """status.json: operation → "0x…" status; "GetLogPage" may be a table of log identifier → status."""
    table = desc.get("status")
    if not table:
        return None
    out = {}
    for op, value in table.items():
        if op not in STATUS_OPERATIONS:
            raise DescriptionError(f"status.{op}: unknown operation (known: {', '.join(STATUS_OPERATIONS)})")
        if op == "GetLogPage" and isinstance(value, dict):
            out[op] = {}
            for page, status in value.items():
                if not page.isdigit() or int(page) > 255:
                    raise DescriptionError(f"status.GetLogPage.{page}: not a log identifier (decimal, 0-255)")
                out[op][page] = f"0x{number(status, f'status.GetLogPage.{page}', 32):08x}"
        else:
            out[op] = f"0x{number(value, f'status.{op}', 32):08x}"
    return out


def interface_json(desc):
    table = desc.get("interface")
    if table is None:
        return None
    check_keys(table, ["version", "revision"], "[interface]")
    return {k: number(table[k], f"interface.{k}", 16) for k in ("version", "revision") if k in table}


def json_text(value):
    return (json.dumps(value, indent=2, ensure_ascii=False) + "\n").encode("utf-8")


def build(desc):
    """File name → bytes, for every file the description asks for."""
    check_keys(desc, ["identify", "health", "firmware_slot_log", "error_log", "self_test_log", "status",
                      "interface", "registry", "patch"], "description")
    buffers = {"identify.bin": build_identify(desc), "health.bin": build_health(desc)}
    for buf in (build_slot_log(desc), build_error_log(desc), build_self_test_log(desc)):
        if buf is not None:
            buffers[buf.name] = buf
    apply_patches(desc, buffers)
    files = {name: bytes(buf.data) for name, buf in buffers.items()}
    for name, value in (("status.json", status_json(desc)), ("interface.json", interface_json(desc)),
                        ("registry.json", desc.get("registry"))):
        if value is not None:
            files[name] = json_text(value)
    return files


# ---------------------------------------------------------------------------------------------


def descriptions(paths):
    for p in map(Path, paths):
        if p.is_dir():
            yield from sorted(p.rglob("drive.toml"))
        elif p.is_file():
            yield p
        else:
            raise DescriptionError(f"{p}: no such description or folder")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    parser.add_argument("paths", nargs="+", metavar="PATH")
    args = parser.parse_args(argv)
    stale = []
    try:
        for path in descriptions(args.paths):
            folder = path.parent
            files = build(load_description(path))
            for name in GENERATED:
                target = folder / name
                want = files.get(name)
                have = target.read_bytes() if target.exists() else None
                if want == have:
                    continue
                if args.check:
                    stale.append(str(target))
                elif want is None:
                    target.unlink()
                else:
                    target.write_bytes(want)
            if not args.check:
                print(f"built {folder}")
    except DescriptionError as e:
        print(f"nvme_buffers: {e}", file=sys.stderr)
        return 2
    if stale:
        print("nvme_buffers: out of date (run nvme_buffers.py without --check):\n  " + "\n  ".join(stale),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
