#!/usr/bin/env python3
"""Starts the real cuemark under its own Xvfb server, checks where its first three windows
stand, closes the main window as a window manager would and checks that the program ends
with status 0 and leaves nothing running.

Usage: startup_test.py PATH_TO_CUEMARK [SCREENSHOT.png]
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_session import (SessionError, XvfbSession, group_members,  # noqa: E402
                          server_left_running)

# Generous: a sanitizer build starts and ends several times slower.
WINDOW_TIMEOUT = 90.0
EXIT_TIMEOUT = 90.0


def settled_geometries(session, windows, timeout=10.0):
    """Geometries of the windows once two readings in a row agree (the program may still be
    placing them right after they are mapped)."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        now = {name: session.geometry(wid) for name, wid in windows.items()}
        if now == last or time.monotonic() > deadline:
            return now
        last = now
        time.sleep(0.3)


def arrangement_problems(g):
    """What is wrong with the windows' places after start-up, as readable lines."""
    main, video, events = g["Cuemark"], g["Video Window"], g["Event List"]
    expected = [
        ("main window's left", main.x, 0),
        ("main window's top", main.y, 0),
        ("main window's outer height", main.height, 200),
        ("video window's left (main window's right edge)", video.x, main.right),
        ("video window's top", video.y, main.y),
        ("event window's left", events.x, main.x),
        ("event window's top (main window's bottom edge)", events.y, main.bottom),
    ]
    return [f"{what}: {actual}, expected {wanted}"
            for what, actual, wanted in expected if actual != wanted]


def run(binary, screenshot=None):
    failures = []
    xvfb_pid = None
    program = None
    with XvfbSession() as session:
        xvfb_pid = session.server_pid
        print(f"Xvfb on display {session.display}")
        program = session.launch([binary], env={"CUEMARK_AUDIO": "null"}, cwd=session.workdir)
        try:
            windows = {name: session.wait_for_window(name, WINDOW_TIMEOUT, program)
                       for name in ("Cuemark", "Video Window", "Event List")}
            geometries = settled_geometries(session, windows)
            for name, geometry in geometries.items():
                print(f"{name}: {geometry}")
            failures += arrangement_problems(geometries)

            # The help and analysis windows stay hidden at start.
            for name in ("Cuemark Help", "Charts"):
                if session.find_windows(name):
                    failures.append(f"window {name!r} is shown at start")

            if screenshot:
                session.screenshot(screenshot)
                print(f"screenshot: {screenshot}")

            session.close_window(windows["Cuemark"])
            status = session.wait_exit(program, EXIT_TIMEOUT)
            if status != 0:
                failures.append(f"the program ended with status {status}")
            left = group_members(program.pid)
            if left:
                failures.append(f"processes of the program still run after it ended: {left}")
        except SessionError as error:
            failures.append(str(error))
        if failures:
            output = session.program_output()
            if output:
                print("--- program output ---\n" + output.rstrip() + "\n---")

    # The session is over: the X server must be gone too.
    left = server_left_running(xvfb_pid)
    if left:
        failures.append(left)
    if program is not None and program.poll() is None:
        failures.append(f"the program (pid {program.pid}) still runs after the session ended")
    return failures


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.abspath(argv[1])
    if not os.access(binary, os.X_OK):
        print(f"not an executable: {binary}", file=sys.stderr)
        return 2
    failures = run(binary, argv[2] if len(argv) == 3 else None)
    for failure in failures:
        print("FAILED: " + failure)
    print("start-up under Xvfb: " + ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
