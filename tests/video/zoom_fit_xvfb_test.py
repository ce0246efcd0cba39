#!/usr/bin/env python3
"""Videos larger than the screen, in the real cuemark on a 1920 x 1080 Xvfb screen under
openbox. The video window stands right of the main window; a video that would not fit there
at its native size opens at the largest step of the Zoom menu (75, 50 or 25%) at which the
framed window does, and a small video opens at its native size:

- the video window's inside takes the size of the picture at that step, and its frame lies
  within the screen;
- the next larger step would not have fitted beside the main window;
- the whole picture is shown: the frame number that every frame carries as ten stripes
  across its width is read from the window's pixels.

Usage: zoom_fit_xvfb_test.py PATH_TO_CUEMARK [SCREENSHOT_PREFIX]
(a screenshot of each video goes to SCREENSHOT_PREFIX-NAME.png)
"""

import os
import shutil
import subprocess
import sys
import tempfile
from typing import List, Optional, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
from xvfb_session import (Geometry, SessionError, XvfbSession, barcode_frame, poll_until,  # noqa: E402
                          program_argument, report)

SCREEN = (1920, 1080)
WINDOW_TIMEOUT = 90.0
STEP_TIMEOUT = 60.0
EXIT_TIMEOUT = 90.0
EDIT1 = (146, 20)              # Edit1 at 8, 8, 277 x 24, below the menu bar
EVENT_CLIENT_HEIGHT = 468      # the event window's inside below its menu bar
STEPS = (100, 75, 50, 25)      # the Zoom menu's steps a load may choose, largest first

# name, native size, frames a second, encoder arguments, the step it is to open at on this screen
VIDEOS = [
    ("small", (320, 240), 10, ["-c:v", "mpeg4", "-q:v", "3"], ".avi", 100),
    ("1080p", (1920, 1080), 10, ["-c:v", "libx264", "-preset", "ultrafast"], ".mp4", 75),
    ("4K", (3840, 2160), 5, ["-c:v", "libx264", "-preset", "ultrafast"], ".mp4", 25),
]


def make_video(folder: str, name: str, size: Tuple[int, int], fps: int, encoder: List[str],
               extension: str) -> str:
    """Two seconds whose frame n shows n as ten stripes across the picture, bit 0 on the left."""
    path = os.path.join(folder, name + extension)
    width, height = size
    barcode = (f"color=c=black:s=160x90:r={fps}:d=2,format=gray,"
               r"geq=lum='if(bitand(N\,pow(2\,floor(X*10/W)))\,235\,16)',"
               f"scale={width}:{height}:flags=neighbor,setsar=1,format=yuv420p")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", barcode, *encoder, path], check=True, stdin=subprocess.DEVNULL)
    return path


def shown_frame(session: XvfbSession, video: int) -> Optional[int]:
    """The frame number read across the whole inside of the video window; None while a stripe
    is neither black nor white."""
    return barcode_frame(session.grab(session.geometry(video)))


def scaled(size: Tuple[int, int], percent: int) -> Tuple[int, int]:
    return size[0] * percent // 100, size[1] * percent // 100


def check_video(session: XvfbSession, windows: dict, menu_bar: int, path: str, name: str,
                native: Tuple[int, int], expected: int, screenshot: Optional[str]) -> List[str]:
    failures = []
    main, video = windows["Cuemark"], windows["Video Window"]
    print(f"load the {name} video, {native[0]} x {native[1]}")
    session.click(main, EDIT1[0], menu_bar + EDIT1[1])
    session.key("ctrl+a")
    session.type_text(path, delay_ms=5)
    session.key("Return")
    want = scaled(native, expected)
    try:
        poll_until(lambda: tuple(session.geometry(video)[2:]) == want, STEP_TIMEOUT,
                   f"the video window's inside takes the size {want} ({expected}%)")
    except SessionError as error:
        return [f"{name}: {error}; it is {tuple(session.geometry(video)[2:])}"]

    main_frame = session.frame_geometry(main)
    video_frame = session.frame_geometry(video)
    inside = session.geometry(video)
    print(f"  {expected}%: inside {inside}, frame {video_frame}, main window's frame {main_frame}")
    if video_frame.x < 0 or video_frame.y < 0 or video_frame.right > SCREEN[0] \
            or video_frame.bottom > SCREEN[1]:
        failures.append(f"{name}: the video window's frame {video_frame} runs off the "
                        f"{SCREEN[0]} x {SCREEN[1]} screen")
    if video_frame.x < main_frame.right:
        failures.append(f"{name}: the video window {video_frame} lies over the main window {main_frame}")
    # The room right of the main window, less what the frame adds to the inside.
    room = (SCREEN[0] - main_frame.right - (video_frame.width - inside.width),
            SCREEN[1] - main_frame.y - (video_frame.height - inside.height))
    larger = [p for p in STEPS if p > expected]
    if larger:
        w, h = scaled(native, larger[-1])
        if w <= room[0] and h <= room[1]:
            failures.append(f"{name}: {larger[-1]}% ({w} x {h}) would have fitted the room "
                            f"{room[0]} x {room[1]}, yet it opened at {expected}%")
    # The load draws its first frame, frame 0, and its refresh draws it again. Until the picture
    # is drawn the bare panel reads as all stripes white; a picture cut off would read as other
    # stripes.
    seen = []

    def first_frame() -> bool:
        seen.append(shown_frame(session, video))
        return seen[-1] == 0
    try:
        poll_until(first_frame, STEP_TIMEOUT, "the picture shows its first frame")
    except SessionError as error:
        failures.append(f"{name}: {error}; the stripes read {seen[-1]}: the picture is not "
                        "shown whole")
    if screenshot:
        session.screenshot(f"{screenshot}-{name}.png")
    return failures


def run(binary: str, screenshot: Optional[str]) -> List[str]:
    failures: List[str] = []
    work = tempfile.mkdtemp(prefix="cuemark-zoom-fit-")
    try:
        videos = [(make_video(work, name, size, fps, encoder, ext), name, size, expected)
                  for name, size, fps, encoder, ext, expected in VIDEOS]
        with XvfbSession(width=SCREEN[0], height=SCREEN[1], window_manager=True) as session:
            program = session.launch([binary], cwd=work, env={"HOME": work})
            try:
                windows = {name: session.wait_for_window(name, WINDOW_TIMEOUT, program)
                           for name in ("Cuemark", "Video Window", "Event List")}
                menu_bar = session.geometry(windows["Event List"]).height - EVENT_CLIENT_HEIGHT
                if not 10 <= menu_bar <= 60:
                    raise SessionError(f"a menu bar of {menu_bar} px?")
                # The video window stands right of the main window once the frames are known.
                poll_until(lambda: session.frame_geometry(windows["Video Window"]).x
                           == session.frame_geometry(windows["Cuemark"]).right or None,
                           STEP_TIMEOUT, "the video window placed right of the main window")
                for path, name, size, expected in videos:
                    failures += check_video(session, windows, menu_bar, path, name, size,
                                            expected, screenshot)
                session.close_window(windows["Cuemark"])
                status = session.wait_exit(program, EXIT_TIMEOUT)
                if status != 0:
                    failures.append(f"the program ended with status {status}")
            except SessionError as error:
                failures.append(str(error))
            if failures:
                output = session.program_output()
                if output:
                    print("--- program output ---\n" + output.rstrip() + "\n---")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main(argv: List[str]) -> int:
    binary = program_argument(argv, (2, 3), __doc__)
    if binary is None:
        return 2
    return report(run(binary, argv[2] if len(argv) > 2 else None), "videos larger than the screen under Xvfb")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
