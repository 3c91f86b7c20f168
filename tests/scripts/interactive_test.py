#!/usr/bin/env python3
"""Interactive mode through a real pseudo-terminal: the menu, single keys read without echo, Esc,
cursor keys, the file-name prompts with their defaults, keys typed ahead being discarded, the
y/n question, and the terminal's settings given back. Usage: interactive_test.py <duxo binary>.

Each session ends at the latest when the conversion starts: what the conversion prints belongs
to the conversion's own tests.
"""
import os
import re
import select
import subprocess
import sys
import tempfile
import termios
import time
import traceback

TIMEOUT = 10.0
QUIET = 0.4  # how long "nothing more happens" is watched for

MENU = (b"\r\n"
        b"DUXO\r\n"
        b"KorvidCAD Zenta - DXF File Exchanger\r\n"
        b"Version 3.01  November, 1988\r\n"
        b"(?P<notice>[^\r\n]*)\r\n"
        b"\r\n"
        b"\t1 - Convert korvid drawing file \\(\\.dwg\\) to DXF\r\n"
        b"\t2 - Convert DXF file to korvid drawing file \\(\\.dwg\\)\r\n"
        b"\r\n"
        b"Enter number of selection: ")
START = re.compile(rb">>>> Available memory is \d+K bytes\.\r\n" + MENU)


class Session:
    """The binary on the slave side of a new pseudo-terminal, in a scratch directory."""

    def __init__(self, binary, directory):
        self.master, slave = os.openpty()
        self.process = subprocess.Popen([binary], cwd=directory, stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True)
        os.close(slave)
        self.output = b""
        self.seen = 0  # how much of the output the test has looked at
        self.closed = False

    def _read(self, timeout):
        if self.closed:
            return False
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:  # the program has ended and the terminal's slave side is gone
            data = b""
        if not data:
            self.closed = True
            return False
        self.output += data
        return True

    def expect(self, pattern):
        """Waits for output right where the test last stopped looking: the given bytes, or text
        matching a compiled pattern."""
        deadline = time.monotonic() + TIMEOUT
        regex = pattern if isinstance(pattern, re.Pattern) else re.compile(re.escape(pattern))
        while True:
            match = regex.match(self.output, self.seen)
            if match and (match.end() < len(self.output) or not self._read(0.05)):
                self.seen = match.end()
                return match
            if time.monotonic() > deadline or (self.closed and not match):
                raise AssertionError(f"expected {regex.pattern!r}\n  after: {self.output[:self.seen]!r}\n"
                                     f"  got:   {self.output[self.seen:]!r}")
            self._read(0.1)

    def send(self, data):
        os.write(self.master, data)

    def quiet(self):
        """Nothing more is printed for a while and the program is still waiting."""
        end = time.monotonic() + QUIET
        while time.monotonic() < end:
            self._read(max(0.0, end - time.monotonic()))
        if self.output[self.seen:]:
            raise AssertionError(f"unexpected output {self.output[self.seen:]!r}")
        if self.process.poll() is not None:
            raise AssertionError(f"the program ended with status {self.process.returncode}")

    def finish(self):
        """Waits for the program's end and returns its status; the rest of the output is kept."""
        status = self.process.wait(timeout=60)
        while self._read(0.2):
            pass
        return status

    def terminal_flags(self):
        return termios.tcgetattr(self.master)[3]

    def wait_for_mode(self, line_mode):
        """Waits until the program has put the terminal in line mode (echo, line editing) or in
        single-key mode, so that what the test types next meets the mode it is meant for."""
        deadline = time.monotonic() + TIMEOUT
        while bool(self.terminal_flags() & termios.ICANON) != line_mode:
            if time.monotonic() > deadline:
                raise AssertionError(f"the terminal never went into {'line' if line_mode else 'single-key'} mode")
            time.sleep(0.01)

    def keys(self, data):
        self.wait_for_mode(line_mode=False)
        self.send(data)

    def line(self, data):
        self.wait_for_mode(line_mode=True)
        self.send(data)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


def check_terminal_restored(session):
    flags = session.terminal_flags()
    assert flags & termios.ECHO and flags & termios.ICANON, "the terminal was left without echo or line mode"


def menu_ignores_keys_and_escape_ends_quietly(session, directory):
    match = session.expect(START)
    assert match.group("notice").strip(), "the banner's notice line is empty"
    for key in (b"x", b"3", b"0", b"\r", b"\x1b[A", b"\x1bOP", b"\x04"):
        session.keys(key)
        session.quiet()
    session.keys(b"\x1b")
    status = session.finish()
    assert status == 0, f"status {status} after Esc"
    assert session.output[session.seen:] == b"", f"printed after Esc: {session.output[session.seen:]!r}"
    check_terminal_restored(session)
    assert os.listdir(directory) == [], f"files appeared: {os.listdir(directory)}"


def assert_open_under_temporary_name(directory, name):
    """The output the prompt accepted is open, under a temporary name until the run succeeds."""
    names = os.listdir(directory)
    assert name not in names, f"{name} was taken before the conversion ended"
    assert any(n.startswith("." + name + ".") for n in names), f"no temporary for {name}: {names}"


def drawing_prompts_defaults_and_flavour_question(session, directory):
    with open(os.path.join(directory, "plan.dwg"), "wb") as f:
        f.write(b"not a drawing, only something to open\n")
    session.expect(START)
    session.keys(b"q1")
    session.expect(b"1\r\n\r\nEnter korvid drawing file to convert: ")
    assert session.terminal_flags() & termios.ECHO, "line input is read without echo"
    session.line(b"missing\n")
    session.expect(b'missing\r\n!!!! Cannot open "missing.dwg"\r\nEnter korvid drawing file to convert: ')
    session.line(b"   \n")
    session.expect(b"   \r\nEnter korvid drawing file to convert: ")
    session.line(b"plan\n")
    session.expect(b"plan\r\nEnter output DXF file <plan.dxf>: ")
    # The empty answer takes the default; the key typed with it is discarded before the question.
    session.line(b"\ny")
    session.expect(re.compile(rb"\r\n(y)?Create 2\.5 or later DXF format \(y/n\)\? "))
    assert_open_under_temporary_name(directory, "plan.dxf")
    session.quiet()
    assert not session.terminal_flags() & termios.ECHO, "single keys are read with echo"
    session.keys(b"\x1b")
    session.quiet()
    for key in (b"q", b"1", b"\x1b[B", b"\x04"):
        session.keys(key)
        session.quiet()
    session.keys(b"N")
    session.expect(b"n\r\n>>>> Reading drawing file...\r\n")
    session.finish()
    check_terminal_restored(session)
    # The input is no drawing: the run stops and leaves neither the output nor its temporary.
    assert os.listdir(directory) == ["plan.dwg"], f"files left: {os.listdir(directory)}"


def dxf_prompts_default_output(session, directory):
    with open(os.path.join(directory, "plan.dxf"), "wb") as f:
        f.write(b"  0\r\nEOF\r\n")
    session.expect(START)
    session.keys(b"2")
    session.expect(b"2\r\n\r\nEnter DXF file to convert: ")
    session.line(b"\n")
    session.expect(b"\r\nEnter DXF file to convert: ")
    session.line(b"plan\n")
    session.expect(b"plan\r\nEnter output korvid drawing file <plan.dwg>: ")
    session.line(b"nodir/out\n")
    session.expect(b'nodir/out\r\n!!!! Cannot open "nodir/out.dwg"\r\nEnter output korvid drawing file <plan.dwg>: ')
    session.line(b"\n")
    session.expect(b"\r\n>>>> Reading DXF file...\r\n")
    session.finish()
    check_terminal_restored(session)
    assert sorted(os.listdir(directory)) == ["plan.dwg", "plan.dxf"], f"files left: {os.listdir(directory)}"
    assert os.path.getsize(os.path.join(directory, "plan.dwg")) > 0, "the drawing file is empty"


def keys_typed_ahead_are_discarded_at_the_prompt(session, directory):
    session.expect(START)
    session.keys(b"1missing\n")
    session.expect(b"1\r\n\r\nEnter korvid drawing file to convert: ")
    session.quiet()


def end_of_input_at_a_prompt_ends_with_status_1(session, directory):
    session.expect(START)
    session.keys(b"1")
    session.expect(b"1\r\n\r\nEnter korvid drawing file to convert: ")
    session.line(b"\x04")  # end of input in line mode
    status = session.finish()
    assert status == 1, f"status {status} at end of input"
    check_terminal_restored(session)


CASES = [
    menu_ignores_keys_and_escape_ends_quietly,
    drawing_prompts_defaults_and_flavour_question,
    dxf_prompts_default_output,
    keys_typed_ahead_are_discarded_at_the_prompt,
    end_of_input_at_a_prompt_ends_with_status_1,
]


def main():
    binary = os.path.abspath(sys.argv[1])
    failures = 0
    for case in CASES:
        with tempfile.TemporaryDirectory(prefix="duxo-pty-") as directory:
            session = Session(binary, directory)
            try:
                case(session, directory)
                print(f"ok   {case.__name__}")
            except Exception:
                failures += 1
                print(f"FAIL {case.__name__}")
                traceback.print_exc(file=sys.stdout)
                print(f"  whole output: {session.output!r}")
            finally:
                session.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
