#!/usr/bin/env python3
"""A run never damages a file. Each way a run can stop (an input that is missing, cannot be
opened or is no drawing, a DXF file that stops midway, a full disk, SIGINT or SIGTERM while the
output is open or being written) leaves an existing output byte for byte as it was and no
temporary file beside it; a run that succeeds replaces it.

The full disk is a file-size limit (RLIMIT_FSIZE with SIGXFSZ ignored, so writes fail with EFBIG):
it works without privileges in any CI container, where mounting a small tmpfs may be refused.
/dev/full (ENOSPC) is written directly, as a device, and is covered by exit_status_test.
Usage: safe_output_test.py <duxo binary>.
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
from dwgfile import Drawing, Line, Text  # noqa: E402

OLD = b"an older conversion that must survive\n"
DXF_LINE = b"  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n  0\nENDSEC\n  0\nEOF\n"
SMALL_DRAWING = Drawing(version=300, visible=[Line(0, 0, 10, 0), Text("LMRoom", 1, 1, 0.1, 0.2)]).to_bytes()


def big_drawing(lines):
    return Drawing(version=300, visible=[Line(i, 0, i + 0.5, 1) for i in range(lines)]).to_bytes()


def file_size_limit(limit, ignore_signal):
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignore_signal else signal.SIG_DFL)
    return apply


def check_left_alone(directory, output, inputs):
    left = sorted(os.listdir(directory))
    assert left == sorted(inputs + [output]), f"files left: {left}"
    with open(os.path.join(directory, output), "rb") as f:
        kept = f.read()
    assert kept == OLD, f"{output} changed: {kept[:80]!r}"


def prepare(directory, inputs, output):
    for name, data in inputs.items():
        if data is None:
            os.mkdir(os.path.join(directory, name))
        else:
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
    with open(os.path.join(directory, output), "wb") as f:
        f.write(OLD)


# name, inputs (None makes a directory), arguments, output, status, last transcript line, limit
STOPPED_RUNS = [
    ("missing input", {}, ["plan", "-cA", "-oout.dxf"], "out.dxf", 1, b"!!!! Cannot open plan.dwg", None),
    ("input that cannot be opened", {"plan.dxf": None}, ["plan", "-cD", "-oout.dwg"], "out.dwg", 1,
     b"!!!! Cannot open plan.dxf", None),
    ("input that is no drawing", {"plan.dwg": b"not a drawing at all\n" * 20}, ["plan", "-cA", "-oout.dxf"],
     "out.dxf", 1, b"!!!! Cannot read korvid drawing file.", None),
    ("DXF file that stops midway", {"plan.dxf": DXF_LINE[:48]}, ["plan", "-cD", "-oout.dwg"], "out.dwg", 1,
     None, None),
    ("full disk writing DXF", {"plan.dwg": SMALL_DRAWING}, ["plan", "-cA", "-oout.dxf"], "out.dxf", 255,
     b"!!!! Cannot write out.dxf: File too large", file_size_limit(512, True)),
    ("full disk writing a drawing file", {"plan.dxf": DXF_LINE}, ["plan", "-cD", "-oout.dwg"], "out.dwg", 255,
     b"!!!! Cannot write out.dwg: File too large", file_size_limit(512, True)),
    ("full disk, the default name", {"plan.dwg": SMALL_DRAWING}, ["plan", "-cA"], "plan.dxf", 255,
     b"!!!! Cannot write plan.dxf: File too large", file_size_limit(512, True)),
    ("full disk writing SVG", {"plan.dwg": SMALL_DRAWING}, ["plan", "-cS", "-oout.svg"], "out.svg", 255,
     b"!!!! Cannot write out.svg: File too large", file_size_limit(512, True)),
    ("DXF file that stops midway, drawn as SVG", {"plan.dxf": DXF_LINE[:48]}, ["plan.dxf", "-cS", "-oout.svg"],
     "out.svg", 1, None, None),
    # The kernel's SIGXFSZ ends the run in the middle of a write.
    ("ended by SIGXFSZ while writing", {"plan.dwg": big_drawing(2000)}, ["plan", "-cA", "-oout.dxf"], "out.dxf",
     -signal.SIGXFSZ, None, file_size_limit(4096, False)),
]


def stopped_run(binary, inputs, args, output, status, last_line, limit):
    with tempfile.TemporaryDirectory(prefix="duxo-safe-") as d:
        prepare(d, inputs, output)
        result = subprocess.run([binary, *args], cwd=d, capture_output=True, timeout=60, stdin=subprocess.DEVNULL,
                                preexec_fn=limit)
        assert result.returncode == status, f"status {result.returncode}: {result.stdout!r}"
        if last_line is not None:
            assert result.stdout.rstrip(b"\n").endswith(b"\n" + last_line), f"transcript {result.stdout!r}"
        assert result.stderr == b"", f"standard error {result.stderr!r}"
        check_left_alone(d, output, list(inputs))


def temporary_of(directory, output):
    for name in os.listdir(directory):
        if name.startswith("." + output + "."):
            return os.path.join(directory, name)
    return None


def signal_while_input_is_awaited(binary, signal_number):
    """The output is open (under its temporary name) while the input still arrives on a pipe."""
    with tempfile.TemporaryDirectory(prefix="duxo-safe-") as d:
        prepare(d, {}, "out.dxf")
        process = subprocess.Popen([binary, "-", "-cA", "-oout.dxf"], cwd=d, stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            process.stdin.write(SMALL_DRAWING[:100])
            process.stdin.flush()
            deadline = time.monotonic() + 30
            while temporary_of(d, "out.dxf") is None:
                assert time.monotonic() < deadline, "no temporary output appeared"
                assert process.poll() is None, f"the run ended early with {process.returncode}"
                time.sleep(0.005)
            process.send_signal(signal_number)
            status = process.wait(timeout=30)
        finally:
            process.stdin.close()
            if process.poll() is None:
                process.kill()
                process.wait()
        assert status == -signal_number, f"status {status}"
        check_left_alone(d, "out.dxf", [])


def signal_while_writing(binary, signal_number, drawing):
    """The signal arrives once the temporary holds part of a large output. A run that finishes
    before the signal could be sent proves nothing and is tried again."""
    for _ in range(5):
        with tempfile.TemporaryDirectory(prefix="duxo-safe-") as d:
            prepare(d, {"plan.dwg": drawing}, "out.dxf")
            process = subprocess.Popen([binary, "plan", "-cA", "-oout.dxf", "-v2.5"], cwd=d,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            sent = False
            while process.poll() is None:
                temporary = temporary_of(d, "out.dxf")
                try:
                    written = temporary is not None and os.path.getsize(temporary) > 0
                except FileNotFoundError:
                    written = False
                if written:
                    process.send_signal(signal_number)
                    sent = True
                    break
            status = process.wait(timeout=60)
            if not sent or status == 0:
                continue
            assert status == -signal_number, f"status {status}"
            check_left_alone(d, "out.dxf", ["plan.dwg"])
            return
    raise AssertionError("every run finished before the signal could be sent")


def successful_runs_replace(binary):
    for inputs, args, output, ending in (({"plan.dwg": SMALL_DRAWING}, ["plan", "-cA", "-oout.dxf"], "out.dxf",
                                          b"  0\nEOF\n"),
                                         ({"plan.dxf": DXF_LINE}, ["plan", "-cD"], "plan.dwg", None)):
        with tempfile.TemporaryDirectory(prefix="duxo-safe-") as d:
            prepare(d, inputs, output)
            os.chmod(os.path.join(d, output), 0o600)
            result = subprocess.run([binary, *args], cwd=d, capture_output=True, timeout=60,
                                    stdin=subprocess.DEVNULL)
            assert result.returncode == 0, f"status {result.returncode}: {result.stdout!r}"
            left = sorted(os.listdir(d))
            assert left == sorted(list(inputs) + [output]), f"files left: {left}"
            with open(os.path.join(d, output), "rb") as f:
                data = f.read()
            assert data != OLD and len(data) > 100, f"{output} not replaced: {data[:80]!r}"
            if ending is not None:
                assert data.endswith(ending), f"{output} ends {data[-20:]!r}"
            # The replacement is a newly created file: the umask's permissions, not the old file's.
            umask = os.umask(0)
            os.umask(umask)
            mode = os.stat(os.path.join(d, output)).st_mode & 0o777
            assert mode == 0o666 & ~umask, f"mode {mode:o}"


def main():
    binary = os.path.abspath(sys.argv[1])
    failures = 0

    def case(name, check, *args):
        nonlocal failures
        try:
            check(*args)
            print(f"ok   {name}")
        except AssertionError as error:
            failures += 1
            print(f"FAIL {name}: {error}")

    for name, *spec in STOPPED_RUNS:
        case(name, stopped_run, binary, *spec)
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        case(f"signal {signal_number} while the input is awaited", signal_while_input_is_awaited, binary,
             signal_number)
    large = big_drawing(150000)
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        case(f"signal {signal_number} while a large output is written", signal_while_writing, binary,
             signal_number, large)
    case("a run that succeeds replaces the output", successful_runs_replace, binary)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
