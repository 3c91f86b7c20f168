#!/usr/bin/env python3
"""The command line as a Linux tool: --help, -h and --version (status 0, standard output only),
the manual page (renders without warnings, lists what --help lists), and standard input and
output as the files of a conversion: `cat plan.dxf | duxo - -cD -o- | duxo - -cA -o-` gives
the DXF that going through files gives, with the console lines on standard error.
Usage: command_line_test.py <duxo binary>.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MANUAL = os.path.join(SOURCE, "docs", "duxo.1")
EXAMPLE = os.path.join(SOURCE, "examples", "plan.dwg")
MEMORY_FIRST = re.compile(rb">>>> Available memory is \d+K bytes\.\n")
# Drawing file: the created and modified dates of the header record (the clock of the run).
DRAWING_CLOCK = (42 + 52 + 192, 42 + 52 + 216)


def run(binary, directory, args, stdin=b""):
    return subprocess.run([binary, *args], cwd=directory, input=stdin, capture_output=True, timeout=60)


def masked_drawing(data):
    start, end = DRAWING_CLOCK
    return data[:start] + b"\0" * (end - start) + data[end:]


def help_options(text):
    """The directions and options the help text lists: the first word of each of its lines
    that begin with two spaces and a dash."""
    found = []
    for line in text.splitlines():
        match = re.match(r"  (-\S+?)(?:,|\s|$)", line)
        if match:
            found.append(match.group(1))
    return found


def information_options(binary, directory):
    for args in (["--help"], ["-h"], ["plan", "-cA", "--help"], ["--version"], ["-cD", "--version", "x"]):
        result = run(binary, directory, args)
        assert result.returncode == 0, f"{args}: status {result.returncode}"
        assert result.stderr == b"", f"{args}: standard error {result.stderr!r}"
        assert not MEMORY_FIRST.match(result.stdout), f"{args}: a conversion started"
        assert os.listdir(directory) == [], f"{args}: files appeared: {os.listdir(directory)}"
    text = run(binary, directory, ["--help"]).stdout.decode()
    assert text.startswith("Usage: duxo INPUT -cA"), text[:80]
    listed = help_options(text)
    for option in ("-cA", "-cD", "-cS", "-oOUTPUT", "-o-", "-v2.5", "-d", "-x", "-sWxH", "-b", "-h", "--version"):
        assert option in listed, f"{option} not in the help's list {listed}"
    for status in ("0", "1", "255"):
        assert re.search(rf"(?m)^  {status} ", text), f"exit status {status} not described"
    version = run(binary, directory, ["--version"]).stdout.decode()
    assert re.match(r"duxo \d+\.\d+\n", version), version
    for fact in ("versions 100, 200 and 300", "writes version 300", "2.1 and 2.5"):
        assert fact in version, f"{fact!r} not in {version!r}"
    # -h is the help, but other unknown options stay usage errors with the usage text.
    result = run(binary, directory, ["plan", "-cA", "-q"])
    assert result.returncode == 1 and b"Usage: DUXO filename" in result.stdout, result.stdout


def manual_page(binary, directory):
    groff = shutil.which("groff")
    if groff is None:
        if os.environ.get("CI") == "true":
            raise AssertionError("groff is not installed")
        print("SKIPPED: groff is not installed")
        return
    result = subprocess.run([groff, "-man", "-ww", "-z", MANUAL], capture_output=True, timeout=60)
    assert result.returncode == 0 and result.stderr == b"", f"groff: {result.stderr!r}"
    rendered = subprocess.run([groff, "-man", "-Tutf8", "-P-cbou", MANUAL], capture_output=True, timeout=60,
                              env=dict(os.environ, GROFF_NO_SGR="1"))
    page = rendered.stdout.decode("utf-8", "replace").replace("\u2010", "-").replace("\u2212", "-")
    sections = re.findall(r"(?m)^([A-Z][A-Z ]+)$", page)
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"):
        assert section in sections, f"section {section} missing: {sections}"
    options_part = page[page.index("\nOPTIONS\n"):page.index("\nEXIT STATUS\n")]
    help_text = run(binary, directory, ["--help"]).stdout.decode()
    for option in help_options(help_text):
        # The manual names the arguments in words: -oOUTPUT there is -ooutput, -sWxH -swidthxheight.
        shown = {"-oOUTPUT": "-ooutput", "-sWxH": "-swidthxheight"}.get(option, option)
        assert re.search(rf"(?m)^ +{re.escape(shown)}(?=[\s,]|$)", options_part), f"{option} not in OPTIONS"


def pipes(binary, directory):
    shutil.copyfile(EXAMPLE, os.path.join(directory, "plan.dwg"))
    assert run(binary, directory, ["plan", "-cA"]).returncode == 0
    # Through files.
    assert run(binary, directory, ["plan.dxf", "-cD", "-ofiles.dwg"]).returncode == 0
    assert run(binary, directory, ["files.dwg", "-cA", "-ofiles.dxf"]).returncode == 0
    with open(os.path.join(directory, "files.dxf"), "rb") as f:
        through_files = f.read()
    with open(os.path.join(directory, "files.dwg"), "rb") as f:
        drawing_through_files = f.read()
    assert through_files.endswith(b"  0\nEOF\n") and len(through_files) > 1000, through_files[-40:]
    before = sorted(os.listdir(directory))

    # Through a pipe of two runs, as a shell runs it.
    duxo = subprocess.list2cmdline([binary])
    result = subprocess.run(f"cat plan.dxf | {duxo} - -cD -o- | {duxo} - -cA -o-", shell=True, cwd=directory,
                            capture_output=True, timeout=60)
    assert result.returncode == 0, f"status {result.returncode}: {result.stderr!r}"
    assert result.stdout == through_files, "the pipe's DXF differs from the files' DXF"
    # Both runs' console lines are on standard error, each starting with the memory line.
    assert len(MEMORY_FIRST.findall(result.stderr)) == 2, result.stderr
    assert sorted(os.listdir(directory)) == before, f"the pipe left files: {os.listdir(directory)}"

    # Standard input without -o: the output is standard output. A drawing read from a regular
    # file on standard input, and DXF to a drawing file on standard output.
    with open(os.path.join(directory, "plan.dxf"), "rb") as f:
        dxf = f.read()
    result = run(binary, directory, ["-", "-cD"], stdin=dxf)
    assert result.returncode == 0 and result.stderr.startswith(b">>>> Available memory"), result.stderr
    assert masked_drawing(result.stdout) == masked_drawing(drawing_through_files), "drawing on standard output"
    with open(os.path.join(directory, "files.dwg"), "rb") as drawing_file:
        result = subprocess.run([binary, "-", "-cA"], cwd=directory, stdin=drawing_file, capture_output=True,
                                timeout=60)
    assert result.returncode == 0 and result.stdout == through_files, result.stderr
    # -o names a file: standard input is converted into it and the console stays on standard output.
    result = run(binary, directory, ["-", "-cD", "-ofrom_stdin"], stdin=dxf)
    assert result.returncode == 0 and result.stderr == b"" and MEMORY_FIRST.match(result.stdout), result
    with open(os.path.join(directory, "from_stdin.dwg"), "rb") as f:
        assert masked_drawing(f.read()) == masked_drawing(drawing_through_files), "from_stdin.dwg"
    # Standard output that cannot take the output (a full disk): the reason, on standard error.
    with open("/dev/full", "wb") as full:
        result = subprocess.run([binary, "files.dwg", "-cA", "-o-"], cwd=directory, stdout=full,
                                stderr=subprocess.PIPE, timeout=60)
    assert result.returncode == 255, result
    assert result.stderr.endswith(b"\n!!!! Cannot write standard output: No space left on device\n"), result.stderr
    # A DXF file that stops midway on standard input: status 1, nothing on standard output.
    result = run(binary, directory, ["-", "-cD", "-o-"], stdin=dxf[:len(dxf) // 2])
    assert result.returncode == 1 and result.stdout == b"", result
    assert re.search(rb"\n(\d{4}: |!!!! )", result.stderr), result.stderr


def main():
    binary = os.path.abspath(sys.argv[1])
    failures = 0
    for name, check in (("--help, -h and --version", information_options), ("the manual page", manual_page),
                        ("standard input and output", pipes)):
        with tempfile.TemporaryDirectory(prefix="duxo-cli-") as d:
            try:
                check(binary, d)
                print(f"ok   {name}")
            except AssertionError as error:
                failures += 1
                print(f"FAIL {name}: {error}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
