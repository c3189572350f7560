#!/usr/bin/python3
"""Reads hostile messages as a screening run does and measures each read.

Usage: bench/hostile_mail.py BUILD/bench/read_message [--runs N]

Writes a table of hostile shapes (part bombs, deep nesting, huge headers,
many recipients, 50 MB of plain text) into a temporary folder, then runs
read_message on each under /usr/bin/time -v: the read's own wall time (as
the program measures it: file, parse, every read of the screening), the
processor time (user and system) of the process less that of reading a
small ordinary message, and its peak resident memory less that of the
same (the program's base).  On a shared machine the wall time also holds
the time spent waiting for a processor; the processor time does not.  Each
shape is read --runs times (3 by default); the table shows the largest
figures.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

HEAD = (b"From: Eve <eve@stranger.example>\r\nTo: me@example.com\r\nSubject: hostile\r\n"
        b"Date: Thu, 16 Mar 2023 11:00:00 +0000\r\nMIME-Version: 1.0\r\n")


def plain(size):
    line = b"x" * 76 + b"\r\n"
    return HEAD + b"\r\n" + line * (size // len(line))


def parts(count, with_headers):
    piece = b"--b\r\n\r\n" if with_headers else b"--b\n"
    return HEAD + b"Content-Type: multipart/mixed; boundary=b\r\n\r\n" + piece * count


def nested(levels):
    out = [HEAD]
    for i in range(levels):
        out.append(b"Content-Type: multipart/mixed; boundary=b%d\r\n\r\n--b%d\r\n" % (i, i))
    out.append(b"Content-Type: text/plain\r\n\r\ninnermost\r\n")
    return b"".join(out)


def messages_nested(levels):
    return HEAD + b"Content-Type: message/rfc822\r\n\r\n" * levels + b"inside\r\n"


def header_fields(count):
    return (b"Received: from x by y\r\n" * count + HEAD + b"Content-Type: text/plain\r\n\r\nbody\r\n")


def one_header(size):
    return HEAD + b"X-Padding: " + b"a" * size + b"\r\n\r\nbody\r\n"


def recipients(count):
    to = b",\r\n ".join(b"u%d@example.org" % i for i in range(count))
    return (b"From: eve@stranger.example\r\nSubject: hostile\r\nTo: " + to + b"\r\n\r\nbody\r\n")


def part_headers(count):
    return (HEAD + b"Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\n"
            b"first\r\n--m\r\n" + b"X-A: b\r\n" * count + b"\r\nsecond\r\n--m--\r\n")


SHAPES = [
    ("ordinary mail (the base)", lambda: HEAD + b"Content-Type: text/plain\r\n\r\nHello.\r\n"),
    ("1 MiB of empty parts", lambda: parts(262144, False)),
    ("8 MiB of empty parts", lambda: parts(2097152, False)),
    ("500,000 parts with a header block", lambda: parts(500000, True)),
    ("300,000 nested multiparts", lambda: nested(300000)),
    ("200,000 nested messages", lambda: messages_nested(200000)),
    ("300,000 header fields", lambda: header_fields(300000)),
    ("one 6 MB header field", lambda: one_header(6 << 20)),
    ("200,000 recipients", lambda: recipients(200000)),
    ("a part with 500,000 header fields", lambda: part_headers(500000)),
    ("50 MB of plain text", lambda: plain(50_000_000)),
    ("8 MB of plain text", lambda: plain(8_000_000)),
]


def measure(program, path):
    run = subprocess.run(["/usr/bin/time", "-v", program, path], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("%s failed on %s: %s" % (program, path, run.stderr))
    seconds, _, shortened = run.stdout.strip().split("\t")
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
    cpu = sum(float(re.search(r"%s time \(seconds\): ([\d.]+)" % kind, run.stderr).group(1))
              for kind in ("User", "System"))
    return float(seconds), rss, shortened, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        rows = []
        for name, make in SHAPES:
            path = os.path.join(folder, "message.eml")
            with open(path, "wb") as out:
                out.write(make())
            size = os.path.getsize(path)
            results = [measure(args.program, path) for _ in range(args.runs)]
            rows.append((name, size, max(r[0] for r in results), max(r[1] for r in results), results[0][2],
                         max(r[3] for r in results)))
        base_rss, base_cpu = rows[0][3], rows[0][5]
        print("| message | size | read (wall) | processor time | peak memory | above base | left out |")
        print("|---|---:|---:|---:|---:|---:|---|")
        for name, size, seconds, rss, shortened, cpu in rows:
            print("| %s | %.1f MB | %.3f s | %.2f s | %.1f MiB | %.1f MiB | %s |"
                  % (name, size / 1e6, seconds, max(0.0, cpu - base_cpu), rss / 1024, (rss - base_rss) / 1024,
                     shortened))


if __name__ == "__main__":
    main()
