#!/usr/bin/python3
"""The same Load in Python, for comparison: the log read with the csv module, each mail date parsed
with email.utils and shown in GMT and on the local clock, the sizes summed.

Usage: python_load.py LOG   prints: records, seconds, peak resident MiB
"""
import csv
import datetime
import email.utils
import resource
import sys
import time


def load(path):
    rows = []
    total = 0
    with open(path, newline="", encoding="latin-1") as log:
        for fields in csv.reader(log):
            fields += [""] * (9 - len(fields))
            seq, size, subject, date, sender, to, to_in, sub_in, lines = fields[:9]
            size = size.replace(" ", "")
            if size.isdigit():
                total += int(size)
            try:
                when = email.utils.parsedate_to_datetime(date)
                if when.tzinfo is None:
                    when = when.replace(tzinfo=datetime.timezone.utc)
                gmt = when.astimezone(datetime.timezone.utc).strftime("%y/%m/%d %H:%M:%S")
                local = when.astimezone().strftime("%y/%m/%d %H:%M:%S")
            except (TypeError, ValueError, IndexError, OverflowError):
                gmt, local = "99/12/30 00:00:00", "99/12/30 00:00:00"
            rows.append([str(len(rows) + 1), seq.replace(" ", ""), size, subject, date, sender, to, to_in, sub_in,
                         lines.replace(" ", ""), gmt, local])
    return rows, total


def main():
    start = time.perf_counter()
    rows, _ = load(sys.argv[1])
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print("{} {:.3f} {:.1f}".format(len(rows), seconds, peak))


if __name__ == "__main__":
    main()
