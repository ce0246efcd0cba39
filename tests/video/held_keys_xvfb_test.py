#!/usr/bin/env python3
"""Keys held down in the video window of the real cuemark, under a private Xvfb server with its
auto-repeat on. The server repeats a held key as a release and a press that carry one
timestamp, which the toolkit does not always flag as a repeat.

- A click into the picture, which gives it the keyboard, leaves it on the first frame.
- A logging key held down logs one line; pressed again, it logs a second one.
- Space held down starts play once: the video plays on after the release; held again, it stops
  the play once.
- Right and Left held down step on, frame by frame, and stop within a step of the release.

The frame shown is read from the video window's pixels: every frame of the generated video
carries its number as ten black or white stripes.

Usage: held_keys_xvfb_test.py PATH_TO_CUEMARK
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from typing import Optional

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from xvfb_session import (Geometry, SessionError, XvfbSession, barcode_frame, note_failure, poll_until,  # noqa: E402
                          program_argument, report)
from session_test import (EDIT1, EVENT_MENUS, OK_BUTTON, STEP_TIMEOUT, Cuemark, Failure,  # noqa: E402
                          check, progress)

VIDEO_SIZE = (320, 240)
VIDEO_FPS = 30
VIDEO_SECONDS = 30
HOLD_SECONDS = 1.5
# The server's repeat: far quicker than its default, quicker than a step is drawn, so that
# repeats pile up behind a step as they do behind a slow one.
REPEAT_DELAY_MS = 250
REPEAT_INTERVAL_MS = 5
# A frame read twice this far apart, and the same both times, has come to rest.
SETTLE_SECONDS = 0.6


def make_video(folder: str) -> str:
    """An AVI whose frame n shows n as a barcode of ten stripes, bit 0 on the left."""
    path = os.path.join(folder, "barcode.avi")
    width, height = VIDEO_SIZE
    barcode = (f"color=c=black:s=160x90:r={VIDEO_FPS}:d={VIDEO_SECONDS},format=gray,"
               r"geq=lum='if(bitand(N\,pow(2\,floor(X*10/W)))\,235\,16)',"
               f"scale={width}:{height}:flags=neighbor,setsar=1")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", barcode, "-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p", path],
                   check=True, stdin=subprocess.DEVNULL)
    return path


def shown_frame(app: Cuemark) -> Optional[int]:
    """The frame the video window shows, or None while its stripes cannot be read."""
    g = app.s.geometry(app.video)
    return barcode_frame(app.grab(Geometry(g.x, g.y, *VIDEO_SIZE)))


def frame_at_rest(app: Cuemark, what: str) -> int:
    """The frame shown once the picture has stopped changing."""
    def rest() -> Optional[int]:
        first = shown_frame(app)
        time.sleep(SETTLE_SECONDS)
        return first if first is not None and shown_frame(app) == first else None
    return poll_until(rest, STEP_TIMEOUT, f"{what}: the picture comes to rest")


def hold(app: Cuemark, key: str, seconds: float = HOLD_SECONDS) -> Optional[int]:
    """Holds a key down for `seconds`; returns the frame shown once the server has taken the
    release (the program may still be at work on what came before it)."""
    app.s.key_down(key)
    time.sleep(seconds)
    app.s.key_up(key)
    return shown_frame(app)


def set_up(app: Cuemark, video: str) -> None:
    s = app.s
    progress("load the video")
    app.click(app.main, *EDIT1)
    app.type_into(app.main, video)
    s.key("Return")
    poll_until(lambda: tuple(s.geometry(app.video)[2:]) == VIDEO_SIZE, STEP_TIMEOUT,
               f"the video window takes the video's size {VIDEO_SIZE}")
    enable_logging(app)

    progress("the keyboard to the video window")
    s.activate(app.video)
    s.click(app.video, 5, 5)  # a click into the picture gives it the keyboard, and moves nothing
    clicked = frame_at_rest(app, "after the click into the picture")
    check(clicked == 0, f"the click into the picture moved it from the first frame to frame {clicked}")


def enable_logging(app: Cuemark) -> None:
    """Two event names, Pour and Stir, an empty log and Enable List: "1" logs Pour."""
    s = app.s
    progress("two event names, an empty log, Enable List")
    app.click(app.events, 60, 12)
    s.activate(app.events)
    s.key("ctrl+a")
    s.type_text("Pour", delay_ms=8)
    s.key("Return")
    s.type_text("Stir", delay_ms=8)
    poll_until(lambda: len(app.memo_lines()) == 2, STEP_TIMEOUT, "the event list shows 2 lines")
    app.menu(app.events, 1, 3, EVENT_MENUS)            # " Log List " > "Clear Log List"
    confirm = s.wait_for_window("Erase Log List?", STEP_TIMEOUT, app.proc)
    s.click(confirm, *OK_BUTTON)
    s.wait_until_gone(confirm, STEP_TIMEOUT)
    app.wait_log_lines(0, "after Clear Log List")
    app.menu(app.events, 0, 2, EVENT_MENUS)            # " Event List " > "Enable List"


def logging_key(app: Cuemark) -> None:
    progress(f'hold "1" down for {HOLD_SECONDS} s')
    hold(app, "1")
    time.sleep(SETTLE_SECONDS)
    count = app.log_line_count()
    check(count == 1, f'"1" held down logged {count} lines, not one')
    progress('press "1" again')
    app.s.key("1")
    app.wait_log_lines(2, 'a second press of "1"')


def space(app: Cuemark) -> None:
    progress(f"hold Space down for {HOLD_SECONDS} s")
    released = hold(app, "space")
    # Play was pressed once: the video plays on after the release.
    poll_until(lambda: (lambda f: f is not None and released is not None and f > released + 3)(shown_frame(app)),
               STEP_TIMEOUT, "the video plays on after Space was released")
    progress(f"hold Space down for {HOLD_SECONDS} s again")
    hold(app, "space")
    stopped = frame_at_rest(app, "after the second hold of Space")
    time.sleep(SETTLE_SECONDS)
    check(shown_frame(app) == stopped, "the video moves on after the second hold of Space stopped it")


def arrow(app: Cuemark, key: str, direction: int, seconds: float) -> None:
    start = frame_at_rest(app, f"before {key} is held")
    progress(f"hold {key} down for {seconds} s from frame {start}")
    released = hold(app, key, seconds)
    end = frame_at_rest(app, f"after {key} was released")
    check(released is not None, f"the frame shown at the release of {key} could not be read")
    progress(f"{key}: frame {released} at the release, {end} at rest")
    check((released - start) * direction >= 3,
          f"{key} held down stepped from frame {start} to {released} only: it does not step on")
    check(0 < released < VIDEO_FPS * VIDEO_SECONDS - 1,
          f"{key} held down went to the end of the video, frame {released}: the hold proves nothing")
    # After the release: the step under way, one for the repeats that came with the release,
    # and the picture of a step not painted yet when it was looked at.
    check(0 <= (end - released) * direction <= 3,
          f"{key} stepped on from frame {released} to {end} after its release")


def run(binary: str) -> list:
    failures = []
    work = tempfile.mkdtemp(prefix="cuemark-held-keys-")
    try:
        video = make_video(work)
        with XvfbSession() as session:
            session.set_key_repeat(REPEAT_DELAY_MS, REPEAT_INTERVAL_MS)
            app = None
            try:
                app = Cuemark(session, binary, work, work, "keys")
                set_up(app, video)
                logging_key(app)
                arrow(app, "Right", +1, HOLD_SECONDS)
                arrow(app, "Left", -1, HOLD_SECONDS / 2)  # back from where Right got to
                space(app)
                progress("close the main window")
                app.close()
            except (Failure, SessionError) as error:
                note_failure(failures, error, session, "keys.log")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main(argv: list) -> int:
    binary = program_argument(argv, (2,), __doc__)
    if binary is None:
        return 2
    return report(run(binary), "held keys under Xvfb")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
