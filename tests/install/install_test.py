#!/usr/bin/env python3
"""cmake --install into a scratch prefix puts bin/duxo and share/man/man1/duxo.1 there, and the
installed program runs: it converts a drawing file and shows its manual page's version.
Usage: install_test.py <cmake> <build directory>.
"""
import os
import re
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    cmake, build = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="duxo-install-") as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True, capture_output=True, timeout=120)
        program = os.path.join(prefix, "bin", "duxo")
        manual = os.path.join(prefix, "share", "man", "man1", "duxo.1")
        assert os.access(program, os.X_OK), f"no program at {program}: {sorted(os.listdir(prefix))}"
        with open(manual, "rb") as installed, open(os.path.join(SOURCE, "docs", "duxo.1"), "rb") as source:
            assert installed.read() == source.read(), "the installed manual page differs from docs/duxo.1"

        version = subprocess.run([program, "--version"], capture_output=True, timeout=60)
        assert version.returncode == 0, version
        number = re.match(rb"duxo (\d+\.\d+)\n", version.stdout)
        assert number, version.stdout
        with open(manual, "rb") as f:
            assert b'"duxo ' + number.group(1) + b'"' in f.readline(), "the manual page names another version"

        with tempfile.TemporaryDirectory(prefix="duxo-installed-run-") as work:
            with open(os.path.join(SOURCE, "examples", "plan.dwg"), "rb") as f:
                drawing = f.read()
            result = subprocess.run([program, "-", "-cA", "-oplan"], cwd=work, input=drawing, capture_output=True,
                                    timeout=60)
            assert result.returncode == 0, result
            with open(os.path.join(work, "plan.dxf"), "rb") as f:
                assert f.read().endswith(b"  0\nEOF\n"), "the installed program wrote no DXF"
    print("ok   cmake --install")
    return 0


if __name__ == "__main__":
    sys.exit(main())
