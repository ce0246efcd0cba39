#!/usr/bin/env python3
"""Starts the real cuemark under its own Xvfb server, once with no window manager and once
under openbox, and checks each time: where its first three windows stand (by their outer
frames), that the media player's button bar is out of sight below the main window's
200-pixel outer height once a frame takes its share, that only the main window asks for a
task-bar button (also after the video window is closed and shown again), that closing the main window as a window manager would ends the program
with status 0 and leaves nothing running, and that the run wrote no settings into its home.
A third run, without a window manager, is started as in a Wayland session with XWayland
(WAYLAND_DISPLAY and DISPLAY set, no QT_QPA_PLATFORM): the program goes straight to X, where it
can place its windows, without trying Wayland first.

Usage: startup_test.py PATH_TO_CUEMARK [SCREENSHOT_PREFIX]
(screenshots go to SCREENSHOT_PREFIX-bare.png, -openbox.png and -xwayland.png)
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_session import (SessionError, XvfbSession,  # noqa: E402
                          poll_until, program_argument, report, server_left_running)

# Generous: a sanitizer build starts and ends several times slower.
WINDOW_TIMEOUT = 90.0
EXIT_TIMEOUT = 90.0
SETTLE_TIMEOUT = 30.0

# The media player control in the main window's client area, below the menu bar: left 8,
# top 168, 253 x 20, drawn as nine buttons side by side.
PLAYER_LEFT, PLAYER_TOP, PLAYER_WIDTH, PLAYER_BUTTONS = 8, 168, 253, 9
SKIP_TASKBAR = "_NET_WM_STATE_SKIP_TASKBAR"


def settled(read, timeout=SETTLE_TIMEOUT, wanted=None):
    """read()'s result once two readings in a row agree and, when given, wanted(result) holds;
    the last reading when the time runs out. The program places its windows again once a
    window manager has framed them, and the manager answers when it gets to it."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        now = read()
        if (now == last and (wanted is None or wanted(now))) or time.monotonic() > deadline:
            return now
        last = now
        time.sleep(0.3)


def arrangement_problems(g):
    """What is wrong with the windows' outer places after start-up, as readable lines."""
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


def player_bar_rows(session, main_client):
    """The screen rows inside the main window's client area that show the media player's
    button bar: rows where the edges between its buttons are drawn and the buttons' middles
    are not."""
    image = session.grab(main_client)
    width = PLAYER_WIDTH // PLAYER_BUTTONS
    edges = [PLAYER_LEFT + i * width + d for i in range(1, PLAYER_BUTTONS) for d in (-1, 0)]
    middles = [PLAYER_LEFT + i * width + width // 2 for i in range(PLAYER_BUTTONS)]
    if max(edges + middles) >= image.width:
        return []

    def brightness(x, y):
        return sum(image.pixel(x, y))

    rows = []
    for y in range(image.height):
        darkest_middle = min(brightness(x, y) for x in middles)
        if all(brightness(x, y) + 30 < darkest_middle for x in edges):
            rows.append(main_client.y + y)
    return rows


def reshow_problems(session, windows):
    """Closes the video window and brings it back with " Windows " > "Video": it stands
    against the main window's frame again and is still left out of the task bar (a window
    manager drops a window's states when it is closed)."""
    video, main = windows["Video Window"], windows["Cuemark"]
    session.close_window(video)
    session.wait_until_gone(video)
    # The first menu's title lies at the menu bar's left edge; " Windows " is the fourth, and
    # a menu reached with the keys opens with its first item, "Video", chosen.
    def open_menu():
        """The left edge of the menu that is open now (menus carry the program's name)."""
        return next((g.x for _, name, g in session.top_level_windows() if name == "cuemark"),
                    None)

    def menu_right_of(x):
        now = open_menu()
        return now if now is not None and now > x else None

    session.click(main, 12, 7)
    left = poll_until(open_menu, WINDOW_TIMEOUT, "the first menu opens")
    for _ in range(3):
        session.key("Right")
        left = poll_until(lambda: menu_right_of(left), WINDOW_TIMEOUT, "the next menu opens")
    session.key("Return")
    video = session.wait_for_window("Video Window", WINDOW_TIMEOUT)
    main_frame = session.frame_geometry(main)
    frame = settled(lambda: session.frame_geometry(video),
                    wanted=lambda g: (g.x, g.y) == (main_frame.right, main_frame.y))
    problems = []
    if (frame.x, frame.y) != (main_frame.right, main_frame.y):
        problems.append(f"the video window shown again stands at {frame.x},{frame.y}, "
                        f"expected {main_frame.right},{main_frame.y}")
    if SKIP_TASKBAR not in session.atoms(video, "_NET_WM_STATE"):
        problems.append("the video window shown again asks for a button in the task bar")
    return problems


def private_home(workdir):
    """A home of the program's own, with empty configuration, data and state folders."""
    home = os.path.join(workdir, "home")
    env = {"HOME": home}
    for var, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                     ("XDG_STATE_HOME", ".local/state")):
        env[var] = os.path.join(home, sub)
        os.makedirs(env[var])
    return env


def settings_left(env):
    """Files the run left in the home's configuration folder."""
    found = []
    for root, _dirs, files in os.walk(env["XDG_CONFIG_HOME"]):
        found += [os.path.relpath(os.path.join(root, f), env["HOME"]) for f in files]
    return found


# A Wayland session's variables, its compositor not running: Qt's own choice in such a session
# tries Wayland first and says so (its plugin is missing, or no compositor answers).
XWAYLAND_SESSION = {"WAYLAND_DISPLAY": "wayland-cuemark-test", "XDG_SESSION_TYPE": "wayland",
                    "XDG_CURRENT_DESKTOP": "KDE", "QT_QPA_PLATFORM": ""}


def run(binary, window_manager, screenshot=None, wayland_session=False):
    failures = []
    xvfb_pid = None
    program = None
    with XvfbSession(window_manager=window_manager) as session:
        xvfb_pid = session.server_pid
        print(f"Xvfb on display {session.display}"
              f"{' under openbox' if window_manager else ', no window manager'}"
              f"{', as in a Wayland session' if wayland_session else ''}")
        home = private_home(session.workdir)
        env = dict(home, **(XWAYLAND_SESSION if wayland_session else {}))
        program = session.launch([binary], env=env, cwd=session.workdir)
        try:
            windows = {name: session.wait_for_window(name, WINDOW_TIMEOUT, program)
                       for name in ("Cuemark", "Video Window", "Event List")}
            frames = settled(
                lambda: {name: session.frame_geometry(wid) for name, wid in windows.items()},
                wanted=lambda g: not arrangement_problems(g))
            for name, frame in frames.items():
                print(f"{name}: outer {frame}, inside {session.geometry(windows[name])}")
            failures += arrangement_problems(frames)

            # The help and analysis windows stay hidden at start.
            for name in ("Cuemark Help", "Charts"):
                if session.find_windows(name):
                    failures.append(f"window {name!r} is shown at start")

            # One task-bar button, the main window's.
            for name, wid in windows.items():
                skips = SKIP_TASKBAR in session.atoms(wid, "_NET_WM_STATE")
                if skips != (name != "Cuemark"):
                    failures.append(f"window {name!r} " + ("asks to be left out of" if skips
                                    else "asks for a button in") + " the task bar")

            main_client = session.geometry(windows["Cuemark"])
            bar = player_bar_rows(session, main_client)
            if window_manager and bar:
                failures.append(f"the media player's buttons show in rows {bar[0]}..{bar[-1]} "
                                f"of the main window (inside {main_client})")
            if not window_manager:
                # Nothing frames the window: the menu bar alone takes less room than the frame
                # would, and the buttons' top edge shows. Printed, not checked.
                print(f"media player's buttons seen in {len(bar)} rows without a frame")

            if screenshot:
                session.screenshot(screenshot)
                print(f"screenshot: {screenshot}")

            failures += reshow_problems(session, windows)

            session.close_window(windows["Cuemark"])
            status = session.wait_exit(program, EXIT_TIMEOUT)
            if status != 0:
                failures.append(f"the program ended with status {status}")
            left = session.group_left(program)
            if left:
                failures.append(f"processes of the program still run after it ended: {left}")
            written = settings_left(home)
            if written:
                failures.append(f"the run left settings in its home: {written}")
        except SessionError as error:
            failures.append(str(error))
        if wayland_session:
            tried = [line for line in session.program_output().splitlines() if "wayland" in line.lower()]
            if tried:
                failures.append(f"the program tried Wayland before X: {tried}")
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
    binary = program_argument(argv, (2, 3), __doc__)
    if binary is None:
        return 2
    failures = []
    for tag, window_manager, wayland_session in (("bare", False, False), ("openbox", True, False),
                                                 ("xwayland", False, True)):
        screenshot = f"{argv[2]}-{tag}.png" if len(argv) == 3 else None
        failures += [f"{tag}: {failure}"
                     for failure in run(binary, window_manager, screenshot, wayland_session)]
    return report(failures, "start-up under Xvfb")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
