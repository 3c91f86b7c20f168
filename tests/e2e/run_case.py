#!/usr/bin/env python3
"""Runs one end-to-end case: the built binary in a scratch directory, its transcript, exit
status and output files compared with the case's golden files.

A case directory holds:
  args             the command line after the program name (shell words; may be empty)
  stdin            optional: bytes given to standard input (otherwise it is empty)
  input/           optional: files copied into the scratch directory first
  setup.py         optional: run with python3 in the scratch directory first (builds inputs);
                   tests/tools is on its PYTHONPATH
  setup_from       optional, in place of setup.py: the name of a sibling case whose setup.py
                   builds this case's inputs too (one drawing written in both DXF flavours)
  cwd              optional: a subdirectory of the scratch directory (created if missing) in
                   which the binary runs, so that names such as ../plan stay inside the scratch
                   directory; expected/ and absent are then relative to it
  expected_stdout  the exact transcript; memory figures are masked as '#' on both sides
  expected_status  the exit status
  expected/        optional: files that must exist afterwards, compared byte for byte
                   (the clock fields of a drawing file's header record are masked)
  absent           optional: names (one a line) that must not exist afterwards
No temporary output file (".name.XXXXXX") may be left anywhere in the scratch directory.
Every SVG file in the run directory afterwards must pass `xmllint --noout` (libxml2-utils); without
xmllint that check fails under CI=true and is passed over with a note otherwise.

With UPDATE_GOLDEN=1 in the environment the golden files are rewritten from the run instead.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

MEMORY_LINES = [
    (re.compile(rb">>>> Available memory is -?\d+K bytes\."), b">>>> Available memory is #K bytes."),
    (re.compile(rb">>>> Drawing file uses about -?\d+K of memory\."), b">>>> Drawing file uses about #K of memory."),
]

TEMPORARY_OUTPUT = re.compile(r"^\..+\.[A-Za-z0-9]{6}$")

# Drawing file: 42-byte preamble, 52-byte sheet setup, then the header record whose created and
# modified dates (2 x 12 bytes) start at offset 192.
DRAWING_CLOCK = (42 + 52 + 192, 42 + 52 + 216)


def mask_transcript(data):
    for pattern, replacement in MEMORY_LINES:
        data = pattern.sub(replacement, data)
    return data


def mask_file(name, data):
    if name.lower().endswith(".dwg") and len(data) >= DRAWING_CLOCK[1]:
        start, end = DRAWING_CLOCK
        data = data[:start] + b"\0" * (end - start) + data[end:]
    return data


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def describe(label, expected, actual):
    at = first_difference(expected, actual)
    line = expected[:at].count(b"\n") + 1
    return (f"{label} differs at byte {at} (line {line}); expected {len(expected)} bytes, got {len(actual)}\n"
            f"  expected: {expected[max(0, at - 60):at + 60]!r}\n"
            f"  actual:   {actual[max(0, at - 60):at + 60]!r}")


def check_svg_files(directory):
    names = sorted(n for n in os.listdir(directory) if n.lower().endswith(".svg"))
    if not names:
        return []
    if shutil.which("xmllint") is None:
        if os.environ.get("CI") == "true":
            return ["xmllint (libxml2-utils) is missing: the SVG output cannot be checked"]
        print("note: xmllint not installed, SVG output not checked")
        return []
    result = subprocess.run(["xmllint", "--noout"] + names, cwd=directory, capture_output=True)
    if result.returncode != 0:
        return [f"xmllint rejects the SVG output: {result.stderr[:2000]!r}"]
    return []


def main():
    binary, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    update = os.environ.get("UPDATE_GOLDEN") == "1"
    tools = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools")
    failures = []
    with tempfile.TemporaryDirectory(prefix="duxo-e2e-") as scratch:
        if os.path.isdir(os.path.join(case, "input")):
            shutil.copytree(os.path.join(case, "input"), scratch, dirs_exist_ok=True)
        env = dict(os.environ, PYTHONPATH=tools)
        setup = os.path.join(case, "setup.py")
        if os.path.exists(os.path.join(case, "setup_from")):
            with open(os.path.join(case, "setup_from")) as f:
                setup = os.path.join(os.path.dirname(case), f.read().strip(), "setup.py")
            if not os.path.exists(setup):
                sys.exit("setup_from names no case with a setup.py: " + setup)
        if os.path.exists(setup):
            subprocess.run([sys.executable, setup], cwd=scratch, env=env, check=True)
        with open(os.path.join(case, "args")) as f:
            args = shlex.split(f.read())
        stdin = b""
        if os.path.exists(os.path.join(case, "stdin")):
            with open(os.path.join(case, "stdin"), "rb") as f:
                stdin = f.read()
        run_dir = scratch
        if os.path.exists(os.path.join(case, "cwd")):
            with open(os.path.join(case, "cwd")) as f:
                run_dir = os.path.join(scratch, f.read().strip())
            os.makedirs(run_dir, exist_ok=True)
        result = subprocess.run([binary] + args, cwd=run_dir, input=stdin, capture_output=True, timeout=120)
        transcript = mask_transcript(result.stdout)
        if result.stderr:
            failures.append(f"unexpected standard error output: {result.stderr[:2000]!r}")

        status_path = os.path.join(case, "expected_status")
        stdout_path = os.path.join(case, "expected_stdout")
        expected_dir = os.path.join(case, "expected")
        if update:
            with open(status_path, "w") as f:
                f.write(f"{result.returncode}\n")
            with open(stdout_path, "wb") as f:
                f.write(transcript)
            if os.path.isdir(expected_dir):
                for name in os.listdir(expected_dir):
                    shutil.copyfile(os.path.join(run_dir, name), os.path.join(expected_dir, name))
            print(f"updated {case}")
            return 0

        with open(status_path) as f:
            expected_status = int(f.read().strip())
        if result.returncode != expected_status:
            failures.append(f"exit status {result.returncode}, expected {expected_status}")
        with open(stdout_path, "rb") as f:
            expected_stdout = mask_transcript(f.read())
        if transcript != expected_stdout:
            failures.append(describe("transcript", expected_stdout, transcript))
        if os.path.isdir(expected_dir):
            for name in sorted(os.listdir(expected_dir)):
                produced = os.path.join(run_dir, name)
                if not os.path.exists(produced):
                    failures.append(f"output file {name} was not written")
                    continue
                with open(os.path.join(expected_dir, name), "rb") as f:
                    want = mask_file(name, f.read())
                with open(produced, "rb") as f:
                    got = mask_file(name, f.read())
                if want != got:
                    failures.append(describe(f"output file {name}", want, got))
        # An output is written under a temporary name beside it (".name.XXXXXX"); none may stay.
        for root, _, names in os.walk(scratch):
            for name in names:
                if TEMPORARY_OUTPUT.match(name):
                    failures.append(f"temporary file {os.path.relpath(os.path.join(root, name), scratch)} left behind")
        failures.extend(check_svg_files(run_dir))
        if os.path.exists(os.path.join(case, "absent")):
            with open(os.path.join(case, "absent")) as f:
                for name in f.read().split():
                    if os.path.exists(os.path.join(run_dir, name)):
                        failures.append(f"file {name} should not exist")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
