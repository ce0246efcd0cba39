#!/usr/bin/env python3
"""Input that once took the real cuemark down, sent through a private Xvfb server.

- One click on the progress bar's groove with no video loaded: the seek fails and the error box
  opens inside the mouse press. Exactly one box must come; after OK no other one, and closing
  the main window must end the program.
- Paste into the event list and into the help text, by Ctrl+V and by a middle click, while no
  program owns the clipboard or the primary selection (a fresh X server): nothing is pasted and
  the program goes on.

Usage: input_faults_test.py PATH_TO_CUEMARK
"""

import os
import sys
import tempfile
import time
import shutil

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from xvfb_session import SessionError, XvfbSession, note_failure, poll_until, program_argument, report  # noqa: E402
from session_test import STEP_TIMEOUT, Cuemark, Failure, check, progress  # noqa: E402

GROOVE = (330, 131)          # TrackBar1 at -1, 123, 370 x 28: groove and handle in its upper half,
                             # the tick marks below; the handle stands at the left end
MAIN_MENUS = [3, 8, 7, 5]    # items of " Files ", " Zoom ", " Speed ", " Windows "
# How long the error box's return is watched for: the bar's auto-repeat would page again half a
# second after the press and every 50 ms after that.
QUIET_SECONDS = 2.0


def error_boxes(app: Cuemark) -> list:
    """The error boxes open now: windows titled like the main window, other than it."""
    return [wid for wid in app.s.find_windows("Cuemark") if wid != app.main]


def expect_alive(app: Cuemark, what: str) -> None:
    check(app.proc.poll() is None, f"{what}: the program ended with status {app.proc.returncode}")


def groove_click(app: Cuemark) -> None:
    progress("a click on the progress bar's groove without a video")
    app.click(app.main, *GROOVE)
    box = poll_until(lambda: (lambda b: b[0] if len(b) == 1 else None)(error_boxes(app)),
                     STEP_TIMEOUT, "one error box")
    app.s.activate(box)
    app.s.key("Return")
    app.s.wait_until_gone(box, STEP_TIMEOUT)
    deadline = time.monotonic() + QUIET_SECONDS
    while time.monotonic() < deadline:
        check(not error_boxes(app), "another error box came after OK")
        time.sleep(0.1)
    expect_alive(app, "after the groove click")


def paste_from_nothing(app: Cuemark, wid: int, where: str) -> None:
    progress(f"paste into the {where} with no clipboard owner")
    app.click(wid, 60, 12)
    app.s.activate(wid)
    app.s.key("ctrl+v")
    app.s.key("shift+Insert")
    app.s.click(wid, 60, app.menu_bar + 12, button=2)


def run(binary: str) -> list:
    failures = []
    work = tempfile.mkdtemp(prefix="cuemark-faults-")
    try:
        with XvfbSession() as session:
            app = None
            try:
                app = Cuemark(session, binary, work, work, "faults")
                groove_click(app)

                paste_from_nothing(app, app.events, "event list")
                # The program answers the next command: the help window opens.
                app.menu(app.main, 3, 4, MAIN_MENUS)
                help_window = session.wait_for_window("Cuemark Help", STEP_TIMEOUT, app.proc)
                expect_alive(app, "after the paste into the event list")

                paste_from_nothing(app, help_window, "help text")
                session.close_window(help_window)
                session.wait_until_gone(help_window, STEP_TIMEOUT)
                expect_alive(app, "after the paste into the help text")

                progress("close the main window")
                app.close()
            except (Failure, SessionError) as error:
                note_failure(failures, error, session, "faults.log")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main(argv: list) -> int:
    binary = program_argument(argv, (2,), __doc__)
    if binary is None:
        return 2
    return report(run(binary), "input faults under Xvfb")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
