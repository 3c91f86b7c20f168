#!/usr/bin/env python3
"""The first line of every run reports the memory the program can obtain, in kilobytes as a plain
positive decimal number: the platform's available memory (it may exceed 2 GiB), capped by an
address-space limit when one is set. Usage: memory_line_test.py <duxo binary>.
"""
import os
import re
import resource
import subprocess
import sys
import tempfile

FIRST_LINE = re.compile(rb">>>> Available memory is (\d+)K bytes\.\n")


def first_figure(binary, directory, limit=None):
    def apply_limit():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    result = subprocess.run([binary, "plan"], cwd=directory, capture_output=True, timeout=60,
                            preexec_fn=apply_limit)
    match = FIRST_LINE.match(result.stdout)
    assert match, f"first line: {result.stdout[:80]!r}"
    assert result.returncode == 1, f"status {result.returncode}"
    return int(match.group(1))


def mem_total_kb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1])
    raise AssertionError("no MemTotal in /proc/meminfo")


def main():
    binary = os.path.abspath(sys.argv[1])
    with open(binary, "rb") as f:
        sanitized = b"__asan_init" in f.read()
    with tempfile.TemporaryDirectory(prefix="duxo-memory-") as directory:
        figure = first_figure(binary, directory)
        assert 0 < figure <= mem_total_kb(), f"{figure}K is not within the machine's {mem_total_kb()}K"
        print(f"ok   available memory {figure}K")
        # A sanitized binary cannot start under an address-space limit: its shadow memory alone
        # exceeds one. The unsanitized build checks the cap.
        if not sanitized:
            capped = first_figure(binary, directory, limit=256 << 20)
            assert 0 < capped <= 256 << 10, f"{capped}K under a 256 MiB address-space limit"
            print(f"ok   under a 256 MiB limit {capped}K")
    return 0


if __name__ == "__main__":
    sys.exit(main())
