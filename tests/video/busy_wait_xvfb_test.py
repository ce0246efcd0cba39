#!/usr/bin/env python3
"""The real cuemark answers while its video works, under a private Xvfb server with openbox.

The video: 720p H.264 whose only keyframe is its first, with hundreds of frames that mpv may
skip on a seek (B-frames nothing refers to) but that Cuemark's own decoder of the frames before
the one shown must decode. A jump to the end is quick; a Backward step from there decodes the
whole video and takes far longer than the 5 s a command may wait.

- Left at 40 s waits for the frame before the one shown. Meanwhile a window of the test's own
  covers part of the video window and goes away: the picture is painted again before the wait
  ends (the error box has not come yet, and the picture still shows the frame it showed before).
- "1", a logging key, pressed in the video window during the wait logs nothing while the step
  waits and exactly one line once it is over.
- The pointer, over the main window, shows the busy sign during the wait, and not after it.
- The wait ends with the error box; OK closes it, and the picture still shows the frame it showed before.
- The decoding goes on: Left pressed again a few seconds later (again and again, closing any
  error box) ends on the frame before, and stays there.

The frame shown is read from the video window's pixels: every frame carries its number (modulo
1024) as ten black or white stripes across its top third (the event window, wider than the main
window above it, may overlap the video window's lower left corner).

Usage: busy_wait_xvfb_test.py PATH_TO_CUEMARK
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
from xvfb_session import (Geometry, Image, SessionError, XvfbSession, barcode_frame,  # noqa: E402
                          note_failure, poll_until, program_argument, report)
from session_test import EDIT1, STEP_TIMEOUT, Cuemark, Failure, check, progress  # noqa: E402
from input_faults_test import error_boxes  # noqa: E402
from held_keys_xvfb_test import enable_logging  # noqa: E402

VIDEO_SIZE = (1280, 720)
VIDEO_FPS = 25
VIDEO_SECONDS = 44
# The progress bar counts whole seconds, ten to a page: four pages on, this frame shows (below
# 1024: the barcode names it as it is), a thousand frames after the keyframe.
PAGES = 4
START_FRAME = VIDEO_FPS * 10 * PAGES
# Between two P-frames, 15 B-frames that no other frame refers to: mpv's exact seek skips
# them on the way to its target, the decoder of the frames before the one shown cannot. The
# noise costs some 20 ms of a core a frame to decode: the thousand frames before the one shown,
# about 10 s on two idle cores, twice the bound of a command.
ENCODER = ["-c:v", "libx264", "-preset", "superfast", "-crf", "20",
           "-g", "100000", "-keyint_min", "100000", "-sc_threshold", "0",
           "-bf", "15", "-x264-params", "b-adapt=0:b-pyramid=none:pbratio=1.0"]

HANDLE = (5, 131)             # TrackBar1's handle at the left end of the bar (at 0 s)
COVER = (255, 0, 255)         # a colour the grey video never shows, nor reads as a stripe
# Generous bounds for a slow machine; every wait is a poll that ends as soon as it may.
BOX_TIMEOUT = 90.0
RETRY_PAUSE = 3.0
RETRIES = 40
SETTLE_SECONDS = 0.6


def make_video(folder: str) -> str:
    """Grey noise that changes every frame, costly to decode, with the frame number as a
    barcode of ten stripes (bit 0 on the left) across the top third."""
    path = os.path.join(folder, "one_keyframe.mp4")
    width, height = VIDEO_SIZE
    band = height // 3
    graph = (f"color=c=gray:s={width}x{height}:r={VIDEO_FPS}:d={VIDEO_SECONDS},format=yuv420p,"
             "noise=c0s=40:c0f=t+u[noise];"
             f"color=c=black:s=160x90:r={VIDEO_FPS}:d={VIDEO_SECONDS},format=gray,"
             r"geq=lum='if(bitand(N\,pow(2\,floor(X*10/W)))\,235\,16)',"
             f"scale={width}:{band}:flags=neighbor,format=yuv420p[barcode];"
             "[noise][barcode]overlay=0:0,setsar=1")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-filter_complex", graph,
                    *ENCODER, "-an", path], check=True, stdin=subprocess.DEVNULL)
    return path


def barcode_area(app: Cuemark) -> Geometry:
    """Where the video window shows the barcode: its top third."""
    g = app.s.geometry(app.video)
    return Geometry(g.x, g.y, g.width, g.height // 3)


def shown_frame(app: Cuemark) -> Optional[int]:
    """The frame the video window shows, or None while its stripes cannot be read."""
    return barcode_frame(app.grab(barcode_area(app)))


def covered_pixels(picture: Image) -> int:
    return picture.count(lambda p: p[0] > 200 and p[2] > 200 and p[1] < 60)


def one_box(app: Cuemark) -> Optional[int]:
    boxes = error_boxes(app)
    check(len(boxes) <= 1, f"{len(boxes)} error boxes are open")
    return boxes[0] if boxes else None


def close_box(app: Cuemark, box: int) -> None:
    app.s.activate(box)
    app.s.key("Return")  # OK
    app.s.wait_until_gone(box, STEP_TIMEOUT)


def load(app: Cuemark, video: str) -> None:
    progress("load the video")
    app.click(app.main, *EDIT1)
    app.type_into(app.main, video)
    app.s.key("Return")
    poll_until(lambda: shown_frame(app) in (0, 1), BOX_TIMEOUT, "the video shows its first frames")


def jump_near_the_end(app: Cuemark) -> None:
    """The progress bar to 40 s: a click on its handle gives it the keyboard, PageUp moves it.
    On a busy machine a seek may outlast a command's bound; its error box is closed and the
    seek, which goes on, is waited for."""
    progress(f"the progress bar {PAGES} pages on")
    app.click(app.main, *HANDLE)
    app.s.key(*["Prior"] * PAGES)

    def near_the_end() -> bool:
        box = one_box(app)
        if box is not None:
            progress("an error box came during the seek; OK")
            close_box(app, box)
        return shown_frame(app) == START_FRAME
    poll_until(near_the_end, BOX_TIMEOUT, f"the video shows frame {START_FRAME}")


def step_back_waits(app: Cuemark) -> None:
    s = app.s
    # The pointer stays where the click on the progress bar left it, over the main window.
    arrow = s.pointer_shape()
    progress(f"Left in the video window at frame {START_FRAME}")
    s.activate(app.video)
    check(shown_frame(app) == START_FRAME, f"frame {START_FRAME} is no longer shown: {shown_frame(app)}")
    s.key("Left")

    def still_waiting(what: str) -> None:
        """Fails when the step is over: its error box is open or the picture moved on."""
        frame = shown_frame(app)
        if frame not in (None, START_FRAME):
            # The error box may be on its way, over the picture already: the window manager
            # places it before it is found by its title.
            deadline = time.monotonic() + 3.0
            while one_box(app) is None and time.monotonic() < deadline:
                time.sleep(0.1)
        check(one_box(app) is None, f"{what}: the error box came first")
        check(frame != START_FRAME - 1, f"{what}: the step ended first, on the frame before, "
              "without the error box (a step that outlasts the bound ends with it, unless this "
              "machine decoded the video within the bound, and then the test proves nothing)")
        check(frame in (None, START_FRAME, START_FRAME - 1), f"{what}: Left went from frame "
              f"{START_FRAME} to frame {frame}, not to the frame before it")

    # 1. A window of ours over the barcode, taken away: the picture comes back.
    area = barcode_area(app)
    progress(f"cover {area} of the video window, then uncover it")
    with s.cover(area, COVER):
        poll_until(lambda: covered_pixels(app.grab(area)) == area.width * area.height,
                   STEP_TIMEOUT, "the cover is shown")
        still_waiting("covering the video window")
        time.sleep(0.3)

    def painted_again() -> bool:
        still_waiting("the video window painted again after the cover went")
        return covered_pixels(app.grab(area)) == 0 and shown_frame(app) == START_FRAME
    poll_until(painted_again, STEP_TIMEOUT, "the video window painted again after the cover went",
               interval=0.05)
    progress("the picture is back while the step waits")

    # 2. A logging key pressed meanwhile waits for the step to end.
    s.key("1")
    time.sleep(SETTLE_SECONDS)
    still_waiting('"1" pressed')
    count = app.log_line_count()
    check(count == 0, f'"1" pressed while the step waited logged {count} lines before it ended')

    # 3. The pointer takes another shape, the busy one.
    def busy() -> bool:
        still_waiting("the busy pointer")
        return s.pointer_shape() != arrow
    poll_until(busy, STEP_TIMEOUT, "the busy pointer while the step waits", interval=0.05)

    # The wait ends at its bound with the error box; the picture stays.
    # The box may lie over the barcode: the picture is read once it is closed.
    box = poll_until(lambda: one_box(app), BOX_TIMEOUT, "the error box of the step")
    progress("the error box came; OK")
    close_box(app, box)
    check(shown_frame(app) == START_FRAME, f"after OK the picture no longer shows frame {START_FRAME}")
    poll_until(lambda: s.pointer_shape() == arrow, STEP_TIMEOUT,
               "the pointer's shape as before Left once the wait is over")
    app.wait_log_lines(1, '"1" pressed while the step waited')
    time.sleep(SETTLE_SECONDS)
    count = app.log_line_count()
    check(count == 1, f'"1" pressed once while the step waited logged {count} lines')


def step_back_later(app: Cuemark) -> None:
    """Left again, a few seconds apart, until the frame before shows."""
    s = app.s
    for attempt in range(1, RETRIES + 1):
        time.sleep(RETRY_PAUSE)
        progress(f"Left again ({attempt})")
        s.activate(app.video)
        s.key("Left")

        def over() -> Optional[str]:
            box = one_box(app)
            if box is not None:
                close_box(app, box)
                return "box"
            return "stepped" if shown_frame(app) == START_FRAME - 1 else None
        if poll_until(over, BOX_TIMEOUT, "Left ends with a frame or an error box") == "stepped":
            break
    else:
        raise Failure(f"Left pressed {RETRIES} times did not show frame {START_FRAME - 1}")

    def at_rest() -> Optional[int]:
        first = shown_frame(app)
        time.sleep(SETTLE_SECONDS)
        return first if first is not None and shown_frame(app) == first else None
    frame = poll_until(at_rest, STEP_TIMEOUT, "the picture comes to rest after the step")
    check(frame == START_FRAME - 1, f"the step back ended on frame {frame}, not {START_FRAME - 1}")
    check(one_box(app) is None, "an error box came after the step showed its frame")


def run(binary: str) -> list:
    failures = []
    work = tempfile.mkdtemp(prefix="cuemark-busy-wait-")
    try:
        progress("make the video")
        video = make_video(work)
        with XvfbSession(window_manager=True) as session:
            try:
                app = Cuemark(session, binary, work, work, "wait")
                enable_logging(app)
                load(app, video)
                jump_near_the_end(app)
                step_back_waits(app)
                step_back_later(app)
                progress("close the main window")
                app.close()
            except (Failure, SessionError) as error:
                note_failure(failures, error, session, "wait.log")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main(argv: list) -> int:
    binary = program_argument(argv, (2,), __doc__)
    if binary is None:
        return 2
    return report(run(binary), "the program answers while the video works, under Xvfb")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
