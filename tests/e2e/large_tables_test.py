#!/usr/bin/env python3
"""A table as large as the product of two long files, with the real cuemark under Xvfb.

A file of blank lines loaded by mistake as the event list, and beside it a log whose lines have
no name field: every blank line matches every log line. "Show Log Table" must show the table
while the program keeps answering and its memory stays near the size of the two files; "Save
Tables" of that table, gigabytes as a file, says so in an error box before it writes anything
(no progress is shown), and the earlier table file stays; its charts come up in little memory. (Progress and Cancel of a save within
the file's limit are tested in tests/analysis: such a save is over too soon to be seen here.)

Usage: large_tables_test.py PATH_TO_CUEMARK
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from xvfb_session import (SessionError, XvfbSession, group_members, note_failure, poll_until,  # noqa: E402
                          program_argument, report)
from session_test import (EVENT_MENUS, ANALYSIS_MENUS, STEP_TIMEOUT, Cuemark, Failure,  # noqa: E402
                          check, progress)
from input_faults_test import error_boxes  # noqa: E402

BLANK_LINES = 567
LOG_LINES = 103536
MAIN_MENUS = [3, 8, 7, 5]     # items of " Files ", " Zoom ", " Speed ", " Windows "
# Memory is no time: a generous bound, against the 13 GB a table of one copy per cell took.
PEAK_BOUND_MIB = 1024
EARLIER_TABLES = b"the tables saved before\r\n"


def make_files(work: str, name: str, blank_lines: int, log_lines: int) -> str:
    """The event list of blank lines and its log of nameless lines; returns the list's path."""
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(b"\r\n" * blank_lines)
    with open(path + ".csv", "wb") as f:
        f.write(b"".join(b"PK%06x binary junk\r\n" % (i * 7919 % 0xFFFFFF) for i in range(log_lines)))
    with open(path + ".tab", "wb") as f:
        f.write(EARLIER_TABLES)
    return path


def check_folder(work: str, list_paths: list) -> None:
    """The folder holds the lists, their logs and their earlier table files, and nothing else."""
    expected = sorted(os.path.basename(p) + end for p in list_paths for end in ("", ".csv", ".tab"))
    left = sorted(os.listdir(work))
    check(left == expected, f"the folder holds {left}")
    for path in list_paths:
        with open(path + ".tab", "rb") as f:
            kept = f.read()
        check(kept == EARLIER_TABLES, f"the earlier table file {path}.tab became {kept[:80]!r}...")


def peak_mib(app: Cuemark) -> int:
    """The program's peak resident size so far (VmHWM), in MiB."""
    pids = [pid for pid, command in group_members(app.proc.pid) if command == "cuemark"]
    check(len(pids) == 1, f"the program's processes: {group_members(app.proc.pid)}")
    with open(f"/proc/{pids[0]}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    raise Failure("no VmHWM in the program's status")


def expect_answers(app: Cuemark, what: str) -> None:
    """The program answers a command of another window: the help window opens and closes."""
    app.menu(app.main, 3, 4, MAIN_MENUS)
    help_window = app.s.wait_for_window("Cuemark Help", STEP_TIMEOUT, app.proc)
    app.s.close_window(help_window)
    app.s.wait_until_gone(help_window, STEP_TIMEOUT)
    check(app.proc.poll() is None, f"{what}: the program ended with status {app.proc.returncode}")


def run(binary: str) -> list:
    failures = []
    work = tempfile.mkdtemp(prefix="cuemark-large-")
    try:
        list_path = make_files(work, "mistake.txt", BLANK_LINES, LOG_LINES)
        with XvfbSession() as session:
            try:
                app = Cuemark(session, binary, work, work, "large")
                s = session

                progress("load the two files")
                app.menu(app.events, 0, 0, EVENT_MENUS)
                app.answer_file_dialog("Open", list_path)
                s.wait_for_window(list_path, STEP_TIMEOUT, app.proc)
                before = peak_mib(app)

                progress(f"show the table of {BLANK_LINES} x {LOG_LINES} cells")
                app.menu(app.events, 2, 0, EVENT_MENUS)
                analysis = s.wait_for_window("Time Stamps Table", STEP_TIMEOUT, app.proc)
                expect_answers(app, "after Show Log Table")
                shown = peak_mib(app)
                print(f"peak resident size: {before} MiB with the files loaded, {shown} MiB with the "
                      "table shown")
                check(shown < PEAK_BOUND_MIB, f"the program's peak resident size is {shown} MiB")

                progress("save its tables: refused with a message, nothing written")
                app.menu(analysis, 0, 3, ANALYSIS_MENUS)
                box = poll_until(lambda: (lambda b: b[0] if len(b) == 1 else None)(error_boxes(app)),
                                 STEP_TIMEOUT, "one error box")
                check(not s.find_windows("Save Tables"), "the refused save showed its progress")
                s.activate(box)
                s.key("Return")
                s.wait_until_gone(box, STEP_TIMEOUT)
                check_folder(work, [list_path])
                check(s.window_name(analysis) == "Time Stamps Table",
                      f"the analysis window is titled {s.window_name(analysis)!r}")
                expect_answers(app, "after the refused save")
                saved = peak_mib(app)
                print(f"peak resident size after the refused save: {saved} MiB")
                check(saved < PEAK_BOUND_MIB, f"the program's peak resident size is {saved} MiB")

                progress("draw its three charts")
                for item, title in enumerate(("Bar Chart 1", "Bar Chart 2", "Gantt Chart")):
                    app.menu(analysis, 1, item, ANALYSIS_MENUS)
                    poll_until(lambda: s.window_name(analysis) == title or None, STEP_TIMEOUT,
                               f"the caption {title}")
                    expect_answers(app, f"after {title}")
                charted = peak_mib(app)
                print(f"peak resident size after the charts: {charted} MiB")
                check(charted < PEAK_BOUND_MIB, f"the program's peak resident size is {charted} MiB")

                progress("close the main window")
                app.close()
            except (Failure, SessionError) as error:
                note_failure(failures, error, session, "large.log")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main(argv: list) -> int:
    binary = program_argument(argv, (2,), __doc__)
    if binary is None:
        return 2
    return report(run(binary), "a product-sized table under Xvfb")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
