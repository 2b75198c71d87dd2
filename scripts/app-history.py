#!/usr/bin/env python3
"""Writes a made-up four months of history for the default machine's Samsung SSD (disk2) ahead of
the agent's own reading, so the window's history chart and forecast have something to show:
life (attribute 177) wears from 100 to 96 %, the hours and the data written grow."""
import datetime
import sys

folder = sys.argv[1]
name = "SMARTdata_Samsung SSD 860 EVO 500GB_S3Z1NB0K123456A.csv"
ids = [5, 9, 12, 177, 179, 181, 182, 183, 187, 190, 195, 199, 235, 241]
names = ["Reallocated Sector Count", "Power On Hours", "Power Cycle Count", "Wear Leveling Count",
         "Used Reserved Block Count Total", "Program Fail Count Total", "Erase Fail Count Total",
         "Runtime Bad Block", "Uncorrectable Error Count", "Airflow Temperature Celsius", "ECC Error Rate",
         "CRC Error Count", "POR Recovery Count", "Total LBAs Written"]
thresholds = [10, 0, 0, 0, 10, 10, 10, 10, 0, 0, 0, 0, 0, 0]
formats = ["raw16(raw16)", "raw24(raw8)", "raw48", "raw48", "raw48", "raw48", "raw48", "raw48", "raw48",
           "tempminmax", "raw48", "raw48", "raw48", "raw48"]


def line(first, fields):
    return ",".join([first] + [str(f) for f in fields])


days = 120
now = datetime.datetime.now().replace(microsecond=0)
rows = []
for day in range(days, 0, -1):
    at = now - datetime.timedelta(days=day, hours=(day * 7) % 5)
    worn = days - day
    life = 100 - (worn * 4) // days
    values = [100, 99, 99, life, 100, 100, 100, 100, 100, 67 - worn % 3, 200, 100, 99, 99]
    raws = ["0 (0 0)", f"{2345 - 8 * day} (0 0 0)", 456 - day // 3, 52 - day // 3, 0, 0, 0, 0, 0,
            f"{33 + worn % 3} 0 0 0", 0, 0, 23, 12345678901 - day * 61234567]
    stamp = at.strftime("%Y-%m-%d %H:%M:%S.00")
    rows.append(line(stamp, values) + "," + line(stamp, raws))
with open(f"{folder}/{name}", "w", encoding="utf-8") as out:
    out.write(line("time", ids) + "," + line("time", ids) + "\n")
    out.write(line("", names) + "," + line("", names) + "\n")
    out.write(line("", thresholds) + "," + line("", formats) + "\n")
    out.write("\n".join(rows) + "\n")
