#!/usr/bin/env python3
"""The real cuemark answers while its video works, under a private Xvfb server with openbox.

The video: 720p H.264 whose only keyframe is its first, with thousands of frames that mpv may
skip on a seek (B-frames nothing refers to) but that Cuemark's own decoder of the frames before
the one shown must decode. A jump near the end is quick; a Backward step from there decodes the
whole video and takes far longer than the 5 s a command may wait. How far longer does not hang
on the machine: a sample of the same video, decoded first, tells how long a frame takes here,
and the video is made long enough that its frames before the one shown take four times the
bound.

- Left near the end waits for the frame before the one shown. Meanwhile a window of the test's
  own covers part of the video window and goes away: the picture is painted again before the wait
  ends (the error box has not come yet, and the picture still shows the frame it showed before).
- "1", a logging key, pressed in the video window during the wait logs nothing while the step
  waits and exactly one line once it is over.
- The pointer, over the main window, shows the busy sign during the wait, and not after it.
- The wait ends with the error box; OK closes it, and the picture still shows the frame it showed before.
- The decoding goes on: Left pressed again a few seconds later (again and again, closing any
  error box) ends on the frame before, and stays there.

The frame shown is read from the video window's pixels: every frame carries its number (modulo
1024) as ten black or white stripes across its top third (the event window, wider than the main
window above it, may overlap the video window's lower left corner). The frames compared are the
one Left starts from and its neighbours, which the ten stripes tell apart.

Usage: busy_wait_xvfb_test.py PATH_TO_CUEMARK
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
from typing import NamedTuple, Optional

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
# The progress bar counts whole seconds, ten to a page. Left is pressed a number of pages on,
# on the first frame of that page; the video goes on a few seconds past it.
PAGE_FRAMES = VIDEO_FPS * 10
TAIL_SECONDS = 4
# The bound of a Backward step's wait. The frames before the one Left starts from take this
# many times as long to decode, at the speed this machine decodes the sample: a machine that
# gets twice as fast meanwhile (the load beside it gone), and the decoding that begins with the
# jump before Left is pressed, still leave the step far from done at the bound.
BOUND_SECONDS = 5.0
DECODE_BOUNDS = 4
MIN_PAGES = 4          # a thousand frames at least, however slow the machine
SAMPLE_SECONDS = 8     # 200 frames, decoded in a second or two
# On a long pass such as this one the program's decoder of the frames before the one shown works
# on a thread for each core it may run on (two at least). The test, and all it starts, keeps to two
# cores (see run): the video it needs stays as long on a machine of many cores as on one of two.
DECODER_THREADS = 2
BARCODE_FRAMES = 1024
# Between two P-frames, 15 B-frames that no other frame refers to: mpv's exact seek skips
# them on the way to its target, the decoder of the frames before the one shown cannot. The
# noise makes every frame costly to decode (some 10 ms of a core).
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


class Video(NamedTuple):
    path: str
    pages: int        # PageUp presses that bring the bar to the frame Left starts from
    start_frame: int  # that frame; the only keyframe is frame 0

    def barcode(self, frame: int) -> int:
        """What the stripes of a frame near the start frame read."""
        return frame % BARCODE_FRAMES


def make_video(folder: str, name: str, seconds: float) -> str:
    """Grey noise that changes every frame, costly to decode, with the frame number as a
    barcode of ten stripes (bit 0 on the left) across the top third."""
    path = os.path.join(folder, name)
    width, height = VIDEO_SIZE
    band = height // 3
    graph = (f"color=c=gray:s={width}x{height}:r={VIDEO_FPS}:d={seconds},format=yuv420p,"
             "noise=c0s=40:c0f=t+u[noise];"
             f"color=c=black:s=160x90:r={VIDEO_FPS}:d={seconds},format=gray,"
             r"geq=lum='if(bitand(N\,pow(2\,floor(X*10/W)))\,235\,16)',"
             f"scale={width}:{band}:flags=neighbor,format=yuv420p[barcode];"
             "[noise][barcode]overlay=0:0,setsar=1")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-filter_complex", graph,
                    *ENCODER, "-an", path], check=True, stdin=subprocess.DEVNULL)
    return path


def seconds_per_frame(folder: str) -> float:
    """How long this machine takes now to decode a frame of the video on the decoder's threads:
    a sample of it decoded by ffmpeg (its start and the keyframe included, which only makes
    the video shorter than it need be by a few per cent)."""
    sample = make_video(folder, "sample.mp4", SAMPLE_SECONDS)
    began = time.monotonic()
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error",
                    "-threads", str(DECODER_THREADS), "-i", sample, "-f", "null", "-"],
                   check=True, stdin=subprocess.DEVNULL)
    took = time.monotonic() - began
    os.remove(sample)
    return took / (SAMPLE_SECONDS * VIDEO_FPS)


def make_scaled_video(folder: str) -> Video:
    """The video, with frames enough before the start frame for their decoding to take
    DECODE_BOUNDS times the bound here."""
    per_frame = seconds_per_frame(folder)
    frames = DECODE_BOUNDS * BOUND_SECONDS / per_frame
    pages = max(MIN_PAGES, math.ceil(frames / PAGE_FRAMES))
    start_frame = pages * PAGE_FRAMES
    progress(f"a frame decodes in {per_frame * 1000:.1f} ms on {DECODER_THREADS} threads: "
             f"{start_frame} frames before the one Left starts from, some "
             f"{start_frame * per_frame:.0f} s of decoding")
    path = make_video(folder, "one_keyframe.mp4", start_frame / VIDEO_FPS + TAIL_SECONDS)
    return Video(path, pages, start_frame)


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


def load(app: Cuemark, video: Video) -> None:
    progress("load the video")
    app.click(app.main, *EDIT1)
    app.type_into(app.main, video.path)
    app.s.key("Return")
    poll_until(lambda: shown_frame(app) in (0, 1), BOX_TIMEOUT, "the video shows its first frames")


def jump_near_the_end(app: Cuemark, video: Video) -> None:
    """The progress bar to the start frame: a click on its handle gives it the keyboard, PageUp
    moves it. On a busy machine a seek may outlast a command's bound; its error box is closed
    and the seek, which goes on, is waited for."""
    progress(f"the progress bar {video.pages} pages on")
    app.click(app.main, *HANDLE)
    app.s.key(*["Prior"] * video.pages)

    def near_the_end() -> bool:
        box = one_box(app)
        if box is not None:
            progress("an error box came during the seek; OK")
            close_box(app, box)
        return shown_frame(app) == video.barcode(video.start_frame)
    poll_until(near_the_end, BOX_TIMEOUT, f"the video shows frame {video.start_frame}")


ENDED_FIRST = ("the step ended first, on the frame before, without the error box (a step that "
               "outlasts the bound ends with it, unless this machine decoded the frames before "
               "within the bound, and then the test proves nothing)")


def step_back_waits(app: Cuemark, video: Video) -> None:
    s = app.s
    start, before = video.start_frame, video.start_frame - 1
    # The pointer stays where the click on the progress bar left it, over the main window.
    arrow = s.pointer_shape()
    progress(f"Left in the video window at frame {start}, then \"1\"")
    s.activate(app.video)
    check(shown_frame(app) == video.barcode(start),
          f"frame {start} is no longer shown: {shown_frame(app)}")
    s.key("Left")
    # A logging key pressed while the step waits. The server hands the program its events in
    # order: whatever the program is seen doing from now on, it has read "1" first.
    s.key("1")

    def still_waiting(what: str) -> None:
        """Fails when the step is over: its error box is open or the picture moved on."""
        frame = shown_frame(app)
        if frame not in (None, video.barcode(start)):
            # The error box may be on its way, over the picture already: the window manager
            # places it before it is found by its title.
            deadline = time.monotonic() + 3.0
            while one_box(app) is None and time.monotonic() < deadline:
                time.sleep(0.1)
        check(one_box(app) is None, f"{what}: the error box came first")
        check(frame != video.barcode(before), f"{what}: {ENDED_FIRST}")
        check(frame in (None, video.barcode(start), video.barcode(before)),
              f"{what}: Left went from frame {start} to frame {frame} (modulo {BARCODE_FRAMES}), "
              "not to the frame before it")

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
        return covered_pixels(app.grab(area)) == 0 and shown_frame(app) == video.barcode(start)
    poll_until(painted_again, STEP_TIMEOUT, "the video window painted again after the cover went",
               interval=0.05)
    progress("the picture is back while the step waits")

    # 2. The pointer takes another shape, the busy one.
    def busy() -> bool:
        still_waiting("the busy pointer")
        return s.pointer_shape() != arrow
    poll_until(busy, STEP_TIMEOUT, "the busy pointer while the step waits", interval=0.05)

    # 3. The program has painted again and changed the pointer since it read "1": a key it
    #    acted on meanwhile would have logged its line by now.
    still_waiting('"1" pressed')
    count = app.log_line_count()
    check(count == 0, f'"1" pressed while the step waited logged {count} lines before it ended')

    # The wait ends at its bound with the error box; the picture stays.
    # The box may lie over the barcode: the picture is read once it is closed.
    def box_or_frame_before() -> Optional[int]:
        box = one_box(app)
        if box is None:
            check(shown_frame(app) != video.barcode(before),
                  f"waiting for the error box: {ENDED_FIRST}")
        return box
    box = poll_until(box_or_frame_before, BOX_TIMEOUT, "the error box of the step")
    progress("the error box came; OK")
    close_box(app, box)
    check(shown_frame(app) == video.barcode(start),
          f"after OK the picture no longer shows frame {start}")
    poll_until(lambda: s.pointer_shape() == arrow, STEP_TIMEOUT,
               "the pointer's shape as before Left once the wait is over")
    app.wait_log_lines(1, '"1" pressed while the step waited')
    # A second line of the same key would leave the screen as the first did, with no later
    # event to tell it by (the log list's lines are counted, not read): a moment to come.
    time.sleep(SETTLE_SECONDS)
    count = app.log_line_count()
    check(count == 1, f'"1" pressed once while the step waited logged {count} lines')


def step_back_later(app: Cuemark, video: Video) -> None:
    """Left again, a few seconds apart, until the frame before shows."""
    s = app.s
    before = video.start_frame - 1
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
            return "stepped" if shown_frame(app) == video.barcode(before) else None
        if poll_until(over, BOX_TIMEOUT, "Left ends with a frame or an error box") == "stepped":
            break
    else:
        raise Failure(f"Left pressed {RETRIES} times did not show frame {before}")

    # A picture that moved on from there would show only as time passes, after no event the
    # test can see: two looks a moment apart.
    def at_rest() -> Optional[int]:
        first = shown_frame(app)
        time.sleep(SETTLE_SECONDS)
        return first if first is not None and shown_frame(app) == first else None
    frame = poll_until(at_rest, STEP_TIMEOUT, "the picture comes to rest after the step")
    check(frame == video.barcode(before), f"the step back ended on frame {frame} (modulo "
          f"{BARCODE_FRAMES}), not {before}")
    check(one_box(app) is None, "an error box came after the step showed its frame")


def run(binary: str) -> list:
    failures = []
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:DECODER_THREADS])
    work = tempfile.mkdtemp(prefix="cuemark-busy-wait-")
    try:
        progress("measure this machine's decoding, make the video")
        video = make_scaled_video(work)
        with XvfbSession(window_manager=True) as session:
            try:
                app = Cuemark(session, binary, work, work, "wait")
                enable_logging(app)
                load(app, video)
                jump_near_the_end(app, video)
                step_back_waits(app, video)
                step_back_later(app, video)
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
