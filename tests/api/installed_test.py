#!/usr/bin/env python3
"""Installs the built DUXO into a temporary prefix and builds a program of another project against
that copy alone (find_package(duxo)): tests/api/consumer/api_test.cpp, which converts in memory
and on files, 100 times in one process and on eight threads at once, and the example of README.md's
"Using DUXO from C++", which is run too.

Usage: installed_test.py <build dir> <source dir> <C++ compiler> [compiler and linker flags]
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        print("$ " + " ".join(str(c) for c in command))
        print(done.stdout)
        print(done.stderr)
        sys.exit(f"FAILED (status {done.returncode})")
    return done


def readme_example(source_dir):
    text = (source_dir / "README.md").read_text(encoding="utf-8")
    section = text.split("## Using DUXO from C++", 1)
    if len(section) != 2:
        sys.exit("FAILED: README.md has no section \"Using DUXO from C++\"")
    block = re.search(r"```cpp\n(.*?)```", section[1], re.S)
    if block is None:
        sys.exit("FAILED: the section \"Using DUXO from C++\" has no ```cpp example")
    return block.group(1)


def main():
    build_dir, source_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    compiler = sys.argv[3]
    flags = sys.argv[4] if len(sys.argv) > 4 else ""
    drawing = source_dir / "examples" / "plan.dwg"
    with tempfile.TemporaryDirectory(prefix="duxo-api-") as temp:
        temp = pathlib.Path(temp)
        prefix = temp / "prefix"
        run(["cmake", "--install", str(build_dir), "--prefix", str(prefix)])
        for wanted in ("include/duxo/duxo.h", "lib/cmake/duxo/duxoConfig.cmake"):
            if not (prefix / wanted).exists():
                sys.exit(f"FAILED: the install has no {wanted}")
        example = temp / "readme_example.cpp"
        example.write_text(readme_example(source_dir), encoding="utf-8")
        consumer_build = temp / "build"
        run(["cmake", "-S", str(source_dir / "tests" / "api" / "consumer"), "-B", str(consumer_build),
             f"-DCMAKE_PREFIX_PATH={prefix}", f"-DCMAKE_CXX_COMPILER={compiler}", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
             f"-DCMAKE_CXX_FLAGS={flags}", f"-DCMAKE_EXE_LINKER_FLAGS={flags}", f"-DREADME_EXAMPLE={example}"])
        run(["cmake", "--build", str(consumer_build), "-j2"])

        scratch = temp / "scratch"
        scratch.mkdir()
        result = run([str(consumer_build / "api_test"), str(drawing), str(scratch)])
        print(result.stdout, end="")

        shutil.copy(drawing, scratch / "plan.dwg")
        example_run = run([str(consumer_build / "readme_example")], cwd=scratch)
        if not re.fullmatch(r"status 0, \d+ bytes of DXF\n", example_run.stdout):
            sys.exit(f"FAILED: the README example printed {example_run.stdout!r}")
        print("README example: " + example_run.stdout, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
