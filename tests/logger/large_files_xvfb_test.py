#!/usr/bin/env python3
"""Files too large for the memory and lines too long for one row, through the real program
under Xvfb.

1. A log whose lines would take more memory than the program may use (a data size limit is set
   on the running program, as `ulimit -d` would): "Load Log" shows an error box, having read
   only a small part of the file (the bytes the program read, from /proc), its memory's
   high-water mark stays close to where it stood, the log list keeps its line, and a small log
   loads next. Skipped under AddressSanitizer, whose shadow memory a data size limit cannot
   hold.
2. An event list with a line of 10 MB of binary bytes (every byte but CR and LF): it loads; a
   click at the start of that line and a key typed there are handled, and the window answers the
   next commands; with "Enable List", a click on the line logs the line's first 4096
   characters; "Save List" writes exactly the file's bytes with the typed key, and "Save Log"
   the logged line.

Usage: large_files_xvfb_test.py PATH_TO_CUEMARK
"""

import os
import random
import re
import resource
import shutil
import sys
import tempfile
import time
from typing import Dict, List, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from xvfb_session import (SessionError, XvfbSession, group_members, note_failure, poll_until,  # noqa: E402
                          program_argument, report)
from session_test import STEP_TIMEOUT, Cuemark, EVENT_MENUS, Failure, check, progress  # noqa: E402

# Room the data size limit leaves the program above what it uses at the start.
LIMIT_ROOM = 600 << 20
# A log of about 100 MB of short lines: its lines take several times that in memory.
LARGE_LOG_LINES = 5_000_000
# How much more than at the start the refused load may take, and read, at most: a small part of
# what reading the log to its end would.
MEMORY_GROWTH_ALLOWED = 150 << 20
READ_FRACTION_ALLOWED = 0.1

LONG_LINE_BYTES = 10 << 20
LOGGED_CHARACTERS = 4096      # the most of an event line that goes into a log line


def program_pid(app: Cuemark) -> int:
    """The cuemark process itself, inside the group its dbus-run-session leads."""
    return poll_until(lambda: next((pid for pid, name in group_members(app.proc.pid)
                                    if name == "cuemark"), None),
                      STEP_TIMEOUT, "the cuemark process")


def proc_fields(pid: int, name: str) -> Dict[str, int]:
    """The numeric fields of /proc/<pid>/<name> ("status" in bytes, "io" as counted)."""
    fields = {}
    with open(f"/proc/{pid}/{name}") as f:
        for line in f:
            key, _, value = line.partition(":")
            parts = value.split()
            if parts and parts[0].isdigit():
                scale = 1024 if len(parts) > 1 and parts[1] == "kB" else 1
                fields[key.strip()] = int(parts[0]) * scale
    return fields


def sanitized(pid: int) -> bool:
    with open(f"/proc/{pid}/maps") as f:
        return any(lib in line for line in f for lib in ("libasan", "libtsan"))


def error_boxes(app: Cuemark) -> List[int]:
    """The error boxes open now: windows titled like the main window, other than it."""
    return [wid for wid in app.s.find_windows("Cuemark") if wid != app.main]


def dismiss_error_box(app: Cuemark) -> None:
    box = poll_until(lambda: (lambda b: b[0] if len(b) == 1 else None)(error_boxes(app)),
                     STEP_TIMEOUT, "one error box")
    app.s.activate(box)
    app.s.key("Return")
    app.s.wait_until_gone(box, STEP_TIMEOUT)


def write_log(path: str, lines: int) -> int:
    """A log of short lines, as logging makes them; returns its size."""
    block = b"".join(b"%03d:%02d.%d , Event%d\r\n" % (i // 600 % 1000, i // 10 % 60, i % 10, i % 7)
                     for i in range(10_000))
    with open(path, "wb") as f:
        for _ in range(lines // 10_000):
            f.write(block)
    return os.path.getsize(path)


def too_large_log(app: Cuemark, work: str) -> None:
    pid = program_pid(app)
    if sanitized(pid):
        progress("a log too large for the data size limit: skipped under a sanitizer")
        return
    large = os.path.join(work, "large.csv")
    size = write_log(large, LARGE_LOG_LINES)
    before = proc_fields(pid, "status")
    _, hard = resource.prlimit(pid, resource.RLIMIT_DATA)
    limit = before["VmData"] + LIMIT_ROOM
    resource.prlimit(pid, resource.RLIMIT_DATA, (limit, hard))
    read_before = proc_fields(pid, "io")["rchar"]
    progress(f"load a log of {size >> 20} MB with {LIMIT_ROOM >> 20} MB left by the data size "
             f"limit (the program holds {before['VmRSS'] >> 20} MB)")

    app.menu(app.events, 1, 0, EVENT_MENUS)
    app.answer_file_dialog("Open", large)
    dismiss_error_box(app)
    after = proc_fields(pid, "status")
    read = proc_fields(pid, "io")["rchar"] - read_before
    progress(f"refused after reading {read >> 10} KB; high-water mark {before['VmHWM'] >> 20} "
             f"-> {after['VmHWM'] >> 20} MB, resident {after['VmRSS'] >> 20} MB")
    check(read < size * READ_FRACTION_ALLOWED,
          f"the program read {read} bytes of the {size} of a log it refused")
    check(after["VmHWM"] - before["VmHWM"] < MEMORY_GROWTH_ALLOWED,
          f"the refused load took the memory's high-water mark from {before['VmHWM']} to "
          f"{after['VmHWM']} bytes")
    check(app.log_line_count() == 1, "the refused log changed the log list")
    os.remove(large)

    progress("a small log loads after the refusal, within the same limit")
    small = os.path.join(work, "small.csv")
    write_log(small, 10_000)
    with open(small, "rb+") as f:
        f.truncate(5 * len(b"000:00.0 , Event0\r\n"))
    app.menu(app.events, 1, 0, EVENT_MENUS)
    app.answer_file_dialog("Open", small)
    app.wait_log_lines(5, "after loading a small log")
    resource.prlimit(pid, resource.RLIMIT_DATA, (hard, hard))


def long_line_list(app: Cuemark, work: str) -> None:
    rng = random.Random(7)
    binary = bytes(b for b in rng.randbytes(LONG_LINE_BYTES + LONG_LINE_BYTES // 50)
                   if b not in (0x0A, 0x0D))[:LONG_LINE_BYTES - 8]
    long_line = b"LongLine" + binary
    head, tail = b"Pour\r\n", b"\r\nServe\r\n"
    listed = os.path.join(work, "binary.txt")
    with open(listed, "wb") as f:
        f.write(head + long_line + tail)

    progress(f"load a list with a line of {len(long_line) >> 20} MB")
    app.menu(app.events, 0, 0, EVENT_MENUS)
    app.answer_file_dialog("Open", listed)
    app.s.wait_for_window(listed, STEP_TIMEOUT, app.proc)
    rows = poll_until(lambda: (lambda r: r if len(r) >= 2 else None)(app.memo_lines()),
                      STEP_TIMEOUT, "the list shows its lines")
    long_row = (rows[1][0] + rows[1][1]) // 2

    progress("click at the start of the long line and type there")
    app.click(app.events, 4, long_row)
    app.type_into(app.events, "Q")

    progress("Enable List, and a click on the long line logs it")
    app.menu(app.events, 0, 2, EVENT_MENUS)
    app.click(app.events, 100, long_row)

    progress("save the list and the log")
    saved_list = os.path.join(work, "saved.txt")
    app.menu(app.events, 0, 1, EVENT_MENUS)
    app.answer_file_dialog("Save As", saved_list)
    poll_until(lambda: os.path.isfile(saved_list), STEP_TIMEOUT, f"{saved_list} is written")
    with open(saved_list, "rb") as f:
        saved = f.read()
    expected = head + b"Q" + long_line + tail
    check(saved == expected,
          f"Save List wrote {len(saved)} bytes, not the {len(expected)} of the list with the "
          f"typed key; first difference at byte "
          f"{next((i for i, (a, b) in enumerate(zip(saved, expected)) if a != b), None)}")

    saved_log = os.path.join(work, "saved.csv")
    app.menu(app.events, 1, 1, EVENT_MENUS)
    app.answer_file_dialog("Save As", saved_log)
    poll_until(lambda: os.path.isfile(saved_log), STEP_TIMEOUT, f"{saved_log} is written")
    with open(saved_log, "rb") as f:
        log = f.read()
    logged = (b"Q" + long_line)[:LOGGED_CHARACTERS]
    stamped = [line for line in log.split(b"\r\n") if re.match(rb"\d{3}:\d{2}\.\d , QLongLine", line)]
    check(len(stamped) == 1 and stamped[0][len(b"000:00.0 , "):] == logged,
          f"the log holds {len(stamped)} lines logged from the long line, not one with its "
          f"first {LOGGED_CHARACTERS} characters")
    os.remove(listed)


def run(binary: str) -> List[str]:
    failures: List[str] = []
    work = tempfile.mkdtemp(prefix="cuemark-large-")
    try:
        with XvfbSession() as session:
            try:
                app = Cuemark(session, binary, work, work, "large")
                too_large_log(app, work)
                long_line_list(app, work)
                progress("close the main window")
                app.close()
            except (Failure, SessionError) as error:
                note_failure(failures, error, session, "large.log")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main(argv: List[str]) -> int:
    binary = program_argument(argv, (2,), __doc__)
    if binary is None:
        return 2
    started = time.monotonic()
    failures = run(binary)
    return report(failures, "large files", f" in {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
