#!/usr/bin/env python3
"""A user's whole session with the real cuemark, under a private Xvfb server.

The program is driven only through the X server, as a person would drive it: clicks and keys
sent with xdotool, window titles and places read with xwininfo, and screenshots. Nothing inside
the program knows it is being tested. Where a control lies is known from the windows' fixed
layout (offsets below the menu bar); where the lines of the event list and the log list lie is
read from the screen.

First run: load a generated AVI by typing its name and pressing Enter; type four event names;
empty the log list (confirming in the dialog); check "Enable List"; press Play and click event
names while the video plays; stop; rewind with Zero, play again and log an event that was
missed, so that late lines must land in time order; save the log and the list through the save
dialog; open the tables, save them, draw the three charts; select a log line, press Enter to
bring the video to the frame it was logged on, and with "Enable Log" re-stamp it there and two
frames on. Screenshots of every window go to the output folder. Then the files are checked, the
main window is closed and the program must end with status 0, leaving nothing running.

Second run: "Load List" brings the list back with its log; the log list, saved again under a
new name, and the tables, saved again, must equal the first run's files byte for byte.

Usage: session_test.py PATH_TO_CUEMARK OUTPUT_FOLDER
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from typing import Dict, List, Optional, Sequence, Tuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from xvfb_session import (Geometry, Image, SessionError, XvfbSession,  # noqa: E402
                          bands, poll_until, program_argument, report, server_left_running)

# Generous bounds: a sanitizer build on a busy machine is several times slower. Every wait is a
# poll that ends as soon as its condition holds.
WINDOW_TIMEOUT = 90.0
STEP_TIMEOUT = 30.0
EXIT_TIMEOUT = 90.0

VIDEO_SECONDS = 30          # far longer than a timing pass, even a slow one
VIDEO_SIZE = (320, 240)
# Seconds between clicks: distinct stamps, and never a double click. The late pass keeps other
# moments than the first, so that its lines fall between the first pass's.
CLICK_GAP = 0.7
LATE_CLICK_GAP = 1.1

EVENTS = ["Pour", "Stir", "Shake", "Serve"]
FIRST_PASS = ["Pour", "Stir", "Serve", "Pour", "Stir", "Serve"]
SECOND_PASS = ["Shake", "Shake"]   # missed the first time: rewound and logged late
LATE_EVENT = "Shake"

# The windows' layouts, in client pixels (below the menu bar).
EDIT1 = (146, 20)           # Edit1 at 8, 8, 277 x 24
ZERO = (226, 57)            # ButtonZERO at 191, 47, 70 x 20
PLAY = (226, 88)            # ButtonPLAY at 191, 73, 70 x 30
EVENT_CLIENT_HEIGHT = 468   # the event window at its designed size
LIST_LEFT = 208             # ListBox1: right of Memo1 (200 wide) and the 8-pixel splitter
OK_BUTTON = (64, 63)        # Button1 "OK" of the confirmation dialog at 24, 47, 81 x 33
EVENT_MENUS = [4, 4, 2]     # items of " Event List ", " Log List ", " Charts "
ANALYSIS_MENUS = [4, 3]     # items of " Tables ", " Charts "

SKY_BLUE = (166, 202, 240)
CHART_LEFT = 120            # time 0 of every chart


_STARTED = time.monotonic()


def progress(what: str) -> None:
    """One line of the test's log per step, with the time since the start."""
    print(f"{time.monotonic() - _STARTED:6.1f} s  {what}", flush=True)


def dark(p) -> bool:
    """A pixel of black text (anti-aliased edges left out)."""
    return max(p) < 110


class Failure(Exception):
    """A check of the session failed; the message says what was expected."""


def check(condition: bool, message: str) -> None:
    if not condition:
        raise Failure(message)


# ---- the program, seen from outside -----------------------------------------------------

class Cuemark:
    """One run of the program on the session's display, and what a person can do with it."""

    def __init__(self, session: XvfbSession, binary: str, cwd: str, shots: str, tag: str):
        self.s = session
        self.shots = shots
        self.tag = tag
        self.proc = session.launch([binary], cwd=cwd, log_name=f"{tag}.log")
        self.main = session.wait_for_window("Cuemark", WINDOW_TIMEOUT, self.proc)
        self.video = session.wait_for_window("Video Window", WINDOW_TIMEOUT, self.proc)
        self.events = session.wait_for_window("Event List", WINDOW_TIMEOUT, self.proc)

        # The main window places the other two once it is shown; wait until it has. Under a
        # window manager it places their frames, edge to edge.
        where = session.frame_geometry if session.window_manager else session.geometry

        def placed():
            main = where(self.main)
            events = where(self.events)
            return (main, events) if (main.x, main.y, events.x, events.y) == \
                (0, 0, 0, main.bottom) else None
        poll_until(placed, STEP_TIMEOUT, "the event window placed below the main one")
        events = session.geometry(self.events)
        # Every window's menu bar is the same height: the window font's.
        self.menu_bar = events.height - EVENT_CLIENT_HEIGHT
        check(10 <= self.menu_bar <= 60,
              f"the event window is {events.height} px high: a menu bar of {self.menu_bar} px?")

    # -- pointer and keys

    def click(self, wid: int, x: int, y: int) -> None:
        """Clicks at client pixel (x, y) of a window, below its menu bar."""
        self.s.click(wid, x, self.menu_bar + y)

    def type_into(self, wid: int, text: str) -> None:
        """Gives the window the keyboard and types text into its focused control."""
        self.s.activate(wid)
        self.s.type_text(text, delay_ms=8)

    def _popups(self) -> Dict[int, Geometry]:
        """The menus that are open now: mapped windows that carry the program's name."""
        return {wid: g for wid, name, g in self.s.top_level_windows() if name == "cuemark"}

    def menu(self, wid: int, menu: int, item: int, counts: Sequence[int]) -> None:
        """Chooses item (from 0) of menu (from 0) of a window's menu bar: a click on the first
        menu's title, which lies at the bar's left edge, Right to walk to the other menus,
        then a click on the item's row in the open menu."""
        before = set(self._popups())
        self.s.click(wid, 12, self.menu_bar // 2)
        popup = poll_until(lambda: next(((w, g) for w, g in self._popups().items()
                                         if w not in before), None),
                           STEP_TIMEOUT, "the first menu opens")
        for _ in range(menu):
            last = popup
            self.s.key("Right")
            popup = poll_until(lambda: next(((w, g) for w, g in self._popups().items()
                                             if g.x > last[1].x), None),
                               STEP_TIMEOUT, "the next menu opens")
        wid_popup, g = popup
        rows = counts[menu]
        row_height = g.height / rows
        self.s.click(wid_popup, g.width // 2, int(row_height * (item + 0.5)))
        poll_until(lambda: not self._popups(), STEP_TIMEOUT, "the menu closes")

    def answer_file_dialog(self, title: str, path: str) -> None:
        """Types the full name into the Qt file dialog's name field and presses Enter."""
        dialog = self.s.wait_for_window(title, STEP_TIMEOUT, self.proc)
        self.s.activate(dialog)
        self.s.key("ctrl+a")
        self.s.type_text(path, delay_ms=8)
        self.s.key("Return")
        self.s.wait_until_gone(dialog, STEP_TIMEOUT)

    # -- what the screen shows

    def grab(self, area: Optional[Geometry] = None) -> Image:
        return self.s.grab(area)

    def client_area(self, wid: int) -> Geometry:
        g = self.s.geometry(wid)
        return Geometry(g.x, g.y + self.menu_bar, g.width, g.height - self.menu_bar)

    def memo_lines(self) -> List[Tuple[int, int]]:
        """The rows (client y, first and last) of the lines of text in the event list. Only
        the first letters are looked at, so the caret after the last word adds nothing."""
        c = self.client_area(self.events)
        strip = self.grab(Geometry(c.x + 3, c.y + 3, 12, c.height - 24))
        return [(a + 3, b + 3) for a, b in bands(strip.rows_where(dark), gap=1)]

    def log_line_count(self) -> int:
        """How many lines of text the log list shows (read from their first digits)."""
        c = self.client_area(self.events)
        strip = self.grab(Geometry(c.x + LIST_LEFT + 2, c.y + 2, 40, c.height - 4))
        return len(bands(strip.rows_where(dark), gap=1))

    def wait_log_lines(self, count: int, what: str) -> None:
        poll_until(lambda: self.log_line_count() == count, STEP_TIMEOUT,
                   f"{what}: the log list shows {count} lines")

    def shoot_windows(self, names: Dict[str, int]) -> Image:
        """Saves one screenshot per window (cut from one picture of the screen)."""
        screen = self.grab()
        for name, wid in names.items():
            self.s.save_image(screen.crop(self.s.geometry(wid)),
                              os.path.join(self.shots, f"{self.tag}_{name}.png"))
        return screen

    # -- the end

    def close(self) -> None:
        """Closes the main window as a window manager would; the program must end cleanly."""
        self.s.close_window(self.main)
        status = self.s.wait_exit(self.proc, EXIT_TIMEOUT)
        check(status == 0, f"the program ended with status {status}")
        left = self.s.group_left(self.proc)
        check(not left, f"processes of the program still run after it ended: {left}")


# ---- the files ----------------------------------------------------------------------------

def make_video(folder: str) -> Tuple[str, float]:
    """An AVI with MPEG-4 video and MP3 sound; returns its path and its length in seconds."""
    path = os.path.join(folder, "pouring.avi")
    w, h = VIDEO_SIZE
    subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", f"testsrc=size={w}x{h}:rate=25:duration={VIDEO_SECONDS}",
         "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={VIDEO_SECONDS}",
         "-c:v", "mpeg4", "-q:v", "5", "-c:a", "libmp3lame", "-b:a", "64k", "-shortest", path],
        check=True, stdin=subprocess.DEVNULL)
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
        check=True, capture_output=True, text=True)
    return path, float(probe.stdout.strip())


def stamp_ms(text: str) -> int:
    """Milliseconds of time stamp text "MMM:SS.D" (checked to be well formed)."""
    check(len(text) == 8 and text[3] == ":" and text[6] == "." and
          (text[:3] + text[4:6] + text[7]).isdigit() and int(text[4:6]) < 60,
          f"{text!r} is not time stamp text MMM:SS.D")
    return (int(text[:3]) * 60 + int(text[4:6])) * 1000 + int(text[7]) * 100


def stamp_text(ms: int) -> str:
    tenths = ms // 100
    return f"{tenths // 600:03d}:{tenths // 10 % 60:02d}.{tenths % 10}"


def read_crlf_lines(path: str) -> List[str]:
    with open(path, "rb") as f:
        data = f.read()
    check(data.endswith(b"\r\n"), f"{path} does not end with CR LF")
    text = data.decode("cp1252")
    lines = text.split("\r\n")[:-1]
    check(all("\n" not in l and "\r" not in l for l in lines),
          f"{path} has line breaks other than CR LF")
    return lines


def check_log(path: str, length_s: float) -> List[Tuple[int, str]]:
    """The log file: well-formed lines, sorted, stamps inside the video, each pass of clicks in
    the order it was made, the late lines among the early ones. Returns (stamp, name) pairs."""
    lines = read_crlf_lines(path)
    check(len(lines) == len(FIRST_PASS) + len(SECOND_PASS),
          f"the log has {len(lines)} lines, one per click expected "
          f"({len(FIRST_PASS) + len(SECOND_PASS)}):\n" + "\n".join(lines))
    entries = []
    for line in lines:
        check(len(line) > 11 and line[8:11] == " , ", f"log line {line!r} is not 'stamp , name'")
        ms = stamp_ms(line[:8])
        check(0 < ms <= length_s * 1000,
              f"log line {line!r}: the stamp lies outside the video (0 to {length_s:.2f} s)")
        entries.append((ms, line[11:]))
    check(lines == sorted(lines, key=str.casefold),
          "the log is not in sorted (time) order:\n" + "\n".join(lines))

    first = [(ms, name) for ms, name in entries if name != LATE_EVENT]
    late = [(ms, name) for ms, name in entries if name == LATE_EVENT]
    check([name for _, name in first] == FIRST_PASS,
          f"the first pass's lines name {[n for _, n in first]}, clicked {FIRST_PASS}")
    check(len(late) == len(SECOND_PASS), f"{len(late)} late lines, {len(SECOND_PASS)} clicked")
    for label, run in (("first", first), ("second", late)):
        stamps = [ms for ms, _ in run]
        check(all(a < b for a, b in zip(stamps, stamps[1:])),
              f"the {label} pass's stamps do not rise with the clicks: "
              f"{[stamp_text(s) for s in stamps]}")
    check(late[0][0] < first[-1][0],
          "the late lines do not fall among the early ones (did Zero rewind the video?)")
    return entries


def expected_tables(entries: List[Tuple[int, str]]) -> List[List[List[str]]]:
    """The three tables' event rows (cells from column 0), from the log's lines in order."""
    tables = []
    for tab in range(3):
        rows = []
        for event in EVENTS:
            cells, previous, total = [], 0, 0
            for ms, name in entries:
                if name == event:
                    step = ms - previous
                    total += step
                    cells.append(stamp_text(ms) if tab == 0 else stamp_text(step))
                    if tab == 2:
                        previous = ms
                if tab == 1:
                    previous = ms
            summary = ["", ""] if tab == 0 or not cells else \
                [stamp_text(total), stamp_text(int(total / len(cells)))]
            rows.append([event] + summary + cells)
        tables.append(rows)
    return tables


def check_frames(log_path: str, entries: List[Tuple[int, str]]) -> List[int]:
    """The frames file Save Log writes beside the log: the log's SHA-1 and line count, and for
    each line, every one logged from the video, its frame's number and time, the time giving the
    line's stamp (at 25 fps a frame begins every 40 ms). Returns each line's frame time in ms."""
    with open(log_path, "rb") as f:
        log = f.read()
    try:
        with open(log_path + ".frames", "rb") as f:
            lines = f.read().decode("ascii").split("\n")
    except OSError as error:
        check(False, f"no frames file beside the log: {error}")
        return [ms for ms, _ in entries]
    header = ["cuemark-frames 1", f"log-sha1 {hashlib.sha1(log).hexdigest()}", f"log-lines {len(entries)}"]
    check(lines[:3] == header and len(lines) == 3 + len(entries) + 1 and lines[-1] == "",
          "the frames file is not the one of this log:\n" + "\n".join(lines))
    times = []
    for (ms, name), line in zip(entries, lines[3:]):
        number, _, time_ms = line.partition(" ")
        ok = number.isdigit() and time_ms.isdigit()
        check(ok and int(time_ms) == int(number) * 40 and stamp_text(int(time_ms)) == stamp_text(ms),
              f"the frame {line!r} of the line {stamp_text(ms)} , {name}")
        times.append(int(time_ms) if ok else ms)
    return times


def check_tables(path: str, entries: List[Tuple[int, str]]) -> None:
    """The table file: three blocks (title, header row, one row per event, a blank line), every
    row with the same count of " , " separators, cells as the log gives them."""
    lines = read_crlf_lines(path)
    n = len(EVENTS)
    check(len(lines) == 3 * (n + 3), f"the table file has {len(lines)} lines, {3 * (n + 3)} "
          f"expected:\n" + "\n".join(lines))
    titles = ["Table of raw time stamps:", "Step Times from ANY previous Timestamp:",
              "Step Times from SAME previous Event:"]
    columns = None
    for tab, rows in enumerate(expected_tables(entries)):
        block = lines[tab * (n + 3):(tab + 1) * (n + 3)]
        check(block[0] == titles[tab], f"block {tab + 1} starts {block[0]!r}, not {titles[tab]!r}")
        check(block[-1] == " ", f"block {tab + 1} ends {block[-1]!r}, not a line of one blank")
        for line in block[1:-1]:
            cells = line.split(" , ")
            columns = columns or len(cells)
            check(len(cells) == columns,
                  f"{line!r} has {len(cells) - 1} separators, the file's rows {columns - 1}")
        check(columns >= 3 + max(FIRST_PASS.count(e) + SECOND_PASS.count(e) for e in EVENTS),
              f"{columns} columns cannot hold every event's cells")
        header = block[1].split(" , ")
        wanted_header = ["", "", "", ""] if tab == 0 else ["     ", "Total", "Average", "Data"]
        check(header[:4] == wanted_header and not any(header[4:]),
              f"block {tab + 1}'s header row is {block[1]!r}")
        for line, wanted in zip(block[2:-1], rows):
            cells = line.split(" , ")
            check(cells == wanted + [""] * (columns - len(wanted)),
                  f"block {tab + 1}: {line!r}, expected the cells {wanted}")


def chart_rows(client: Geometry, n: int) -> List[Tuple[int, int]]:
    """The y ranges (inside the client area) that the bars of each event row may fill."""
    yf = min(max(client.height / ((n + 3) * 30), 0.5), 2.0)
    return [(round(yf * (10 + 30 * k)), round(yf * (35 + 30 * k))) for k in range(n)]


def chart_bars(title: str, entries: List[Tuple[int, str]]) -> List[List[Tuple[int, int]]]:
    """Each event row's bars, as (start, end) in tenths of a second, by the chart's rule: Bar
    Chart 1 lays each event's steps from the line before (any event) end to end from 0; Bar
    Chart 2 runs from the event's previous stamp; the Gantt chart from the line before."""
    rows = []
    for event in EVENTS:
        bars, previous, left = [], 0, 0
        for ms, name in entries:
            t = ms // 100
            if name == event:
                width = t - previous
                bars.append((left, left + width))
                left = t if title == "Gantt Chart" else left + width
                previous = t
            elif title != "Bar Chart 2":
                previous = t
                if title == "Gantt Chart":
                    left = t
        rows.append(bars)
    return rows


def check_chart(picture: Image, title: str, entries: List[Tuple[int, str]]) -> None:
    """Sky-blue bars only inside the event rows, right of time 0; each row's bars starting and
    ending where the log puts them; in the Gantt chart no two rows' bars at the same time."""
    width = picture.width
    rows = chart_rows(Geometry(0, 0, width, picture.height), len(EVENTS))
    row_xs: List[set] = [set() for _ in rows]
    for y in range(picture.height):
        xs = [x for x, p in enumerate(picture.row(y)) if p == SKY_BLUE]
        if not xs:
            continue
        inside = [k for k, (top, bottom) in enumerate(rows) if top < y < bottom]
        check(inside and min(xs) > CHART_LEFT,
              f"{title}: sky blue at y={y}, x={min(xs)}..{max(xs)}, outside the event rows")
        row_xs[inside[0]].update(xs)

    last = entries[-1][0] // 100
    xf = (width - 130) / last * (2 if title == "Bar Chart 1" else 1)

    def place(t: int) -> int:
        return round(t * xf) + CHART_LEFT

    for k, bars in enumerate(chart_bars(title, entries)):
        # Bars narrower than a few pixels are all outline and no fill.
        seen = [(place(a), min(place(b), width)) for a, b in bars if place(b) - place(a) >= 3]
        if not seen:
            continue
        xs = row_xs[k]
        check(xs, f"{title}: no bar on the row of {EVENTS[k]}")
        left = min(a for a, _ in seen)
        right = max(b for _, b in seen)
        check(abs(min(xs) - (left + 1)) <= 2 and abs(max(xs) - (right - 1)) <= 2,
              f"{title}: the bars of {EVENTS[k]} fill x={min(xs)}..{max(xs)}, "
              f"expected {left + 1}..{right - 1}")
    if title == "Gantt Chart":
        for a in range(len(rows)):
            for b in range(a + 1, len(rows)):
                check(len(row_xs[a] & row_xs[b]) <= 1,
                      f"{title}: the rows of {EVENTS[a]} and {EVENTS[b]} have bars at the "
                      f"same time")


def wait_for_chart(app: "Cuemark", area: Geometry, title: str, entries: List[Tuple[int, str]],
                   before: Optional[Image]) -> Image:
    """The chart as painted: a picture of the client area that differs from the one before
    the command and passes check_chart. The chart is painted after its command returns, so
    the first pictures may still show the window's earlier content."""
    last_failure = [f"{title} was never painted"]

    def probe() -> Optional[Image]:
        picture = app.grab(area)
        if before is not None and picture.rgb == before.rgb:
            return None
        try:
            check_chart(picture, title, entries)
        except Failure as failure:
            last_failure[0] = str(failure)
            return None
        return picture

    try:
        return poll_until(probe, STEP_TIMEOUT, f"{title} is painted", interval=0.2)
    except SessionError:
        raise Failure(last_failure[0]) from None


# ---- the two runs ------------------------------------------------------------------------

def first_run(session: XvfbSession, binary: str, work: str, shots: str,
              video: str, length_s: float) -> Tuple[List[Tuple[int, str]], float]:
    app = Cuemark(session, binary, work, shots, "run1")
    s = session

    progress('run 1: load the video')
    # Load the video: its name in the file-name line, then Enter.
    app.click(app.main, *EDIT1)
    app.type_into(app.main, video)
    s.key("Return")
    poll_until(lambda: tuple(s.geometry(app.video)[2:]) == VIDEO_SIZE, STEP_TIMEOUT,
               f"the video window takes the video's size {VIDEO_SIZE}")

    progress('run 1: type the event names')
    # The event names, one per line, in place of the sample text.
    app.click(app.events, 60, 12)
    s.activate(app.events)
    s.key("ctrl+a")
    for i, name in enumerate(EVENTS):
        s.type_text(name, delay_ms=8)
        if i + 1 < len(EVENTS):
            s.key("Return")
    lines = poll_until(lambda: (lambda b: b if len(b) == len(EVENTS) else None)(app.memo_lines()),
                       STEP_TIMEOUT, f"the event list shows {len(EVENTS)} lines")
    line_y = {name: (top + bottom) // 2 for name, (top, bottom) in zip(EVENTS, lines)}

    progress('run 1: clear the log list')
    # Empty the log list of its sample line: " Log List " > "Clear Log List", then OK.
    app.menu(app.events, 1, 3, EVENT_MENUS)
    confirm = s.wait_for_window("Erase Log List?", STEP_TIMEOUT, app.proc)
    s.click(confirm, *OK_BUTTON)
    s.wait_until_gone(confirm, STEP_TIMEOUT)
    app.wait_log_lines(0, "after Clear Log List")

    # " Event List " > "Enable List": a click on a name now logs it.
    app.menu(app.events, 0, 2, EVENT_MENUS)

    logged = 0

    def timing_pass(names: Sequence[str], gap: float) -> None:
        nonlocal logged
        app.click(app.main, *PLAY)
        for name in names:
            time.sleep(gap)
            app.click(app.events, 40, line_y[name])
            logged += 1
            # The next click waits for this one's line: no two clicks share a stamp.
            app.wait_log_lines(logged, f"after the click on {name!r}")
        app.click(app.main, *PLAY)   # the button reads "Stop" while playing

    progress('run 1: first timing pass')
    timing_pass(FIRST_PASS, CLICK_GAP)
    app.shoot_windows({"main": app.main, "video": app.video, "events": app.events})
    progress('run 1: Zero, second timing pass')
    # Back to the start: log the event missed the first time.
    app.click(app.main, *ZERO)
    timing_pass(SECOND_PASS, LATE_CLICK_GAP)

    progress('run 1: save the log and the list')
    # " Log List " > "Save Log", " Event List " > "Save List": the log under the list's name
    # with ".csv" appended, so that "Load List" brings it back.
    events_txt = os.path.join(work, "events.txt")
    app.menu(app.events, 1, 1, EVENT_MENUS)
    app.answer_file_dialog("Save As", events_txt + ".csv")
    app.menu(app.events, 0, 1, EVENT_MENUS)
    app.answer_file_dialog("Save As", events_txt)
    for path in (events_txt, events_txt + ".csv"):
        poll_until(lambda: os.path.isfile(path), STEP_TIMEOUT, f"{path} is written")
    with open(events_txt, "rb") as f:
        saved_list = f.read()
    check(saved_list == "\r\n".join(EVENTS).encode(),
          f"the saved event list is {saved_list!r}")
    entries = check_log(events_txt + ".csv", length_s)
    frames = check_frames(events_txt + ".csv", entries)

    progress('run 1: show and save the tables')
    # " Charts " > "Show Log Table": the analysis window beside the event window.
    app.menu(app.events, 2, 0, EVENT_MENUS)
    analysis = s.wait_for_window("Time Stamps Table", STEP_TIMEOUT, app.proc)
    events_g, analysis_g = s.geometry(app.events), s.geometry(analysis)
    check((analysis_g.x, analysis_g.y) == (events_g.right, events_g.y),
          f"the tables stand at {analysis_g.x},{analysis_g.y}, not beside the event window")
    app.shoot_windows({"tables": analysis})

    # " Tables " > "Save Tables": no dialog; the file is named after the list, in the
    # program's folder until a list is loaded.
    tables = os.path.join(work, "Events.txt.tab")
    app.menu(analysis, 0, 3, ANALYSIS_MENUS)
    poll_until(lambda: os.path.isfile(tables), STEP_TIMEOUT, f"{tables} is written")
    check_tables(tables, entries)

    progress('run 1: the charts')
    # " Charts " > the three charts; each retitles the window.
    area = app.client_area(analysis)
    before = app.grab(area)
    for item, title in enumerate(["Bar Chart 1", "Bar Chart 2", "Gantt Chart"]):
        app.menu(analysis, 1, item, ANALYSIS_MENUS)
        poll_until(lambda: s.window_name(analysis) == title, STEP_TIMEOUT,
                   f"the analysis window is titled {title!r}")
        before = wait_for_chart(app, area, title, entries, before)
        screen = app.shoot_windows({title.lower().replace(" ", "_"): analysis})

    # The program at work, for the README: main, video and event windows and a chart.
    whole = Geometry(0, 0, s.geometry(analysis).right, s.geometry(analysis).bottom)
    s.save_image(screen.crop(whole), os.path.join(shots, "cuemark_session.png"))

    progress("run 1: go back to a logged line and re-stamp it")
    review_line(app, work, entries, frames)

    progress("run 1: close the main window")
    app.close()
    return entries, length_s


def review_line(app: "Cuemark", work: str, entries: List[Tuple[int, str]], frames: List[int]) -> None:
    """Selects a log line, presses Enter to bring the video to the frame it was logged on,
    re-stamps it there (the same stamp comes back), steps two frames on with the video window's
    keys and re-stamps it again; the log saved afterwards holds the new stamp in the line's
    place."""
    s = app.s
    row = 2
    stamp, name = entries[row]
    c = app.client_area(app.events)
    strip = app.grab(Geometry(c.x + LIST_LEFT + 2, c.y + 2, 40, c.height - 4))
    rows = bands(strip.rows_where(dark), gap=1)
    check(len(rows) == len(entries), f"the log list shows {len(rows)} lines, not {len(entries)}")
    line_y = 2 + (rows[row][0] + rows[row][1]) // 2
    app.click(app.events, LIST_LEFT + 40, line_y)   # selects it: "Enable Log" is off
    s.key("Return")
    # The frame the line was logged on. A click with "Enable Log" checked gives the line that
    # frame's stamp: its own.
    frame_ms = frames[row]
    app.menu(app.events, 1, 2, EVENT_MENUS)          # " Log List " > "Enable Log"
    app.click(app.events, LIST_LEFT + 40, line_y)
    s.activate(app.video)                            # the video window's keys: two frames on
    for _ in range(2):
        s.key("Right")
        # Pressed again as a finger does, not within the few milliseconds after the release in
        # which X's own repeat sends the next press of a held key.
        time.sleep(0.3)
    app.click(app.events, LIST_LEFT + 40, line_y)
    reviewed = os.path.join(work, "reviewed.csv")
    app.menu(app.events, 1, 1, EVENT_MENUS)          # " Log List " > "Save Log"
    app.answer_file_dialog("Save As", reviewed)
    poll_until(lambda: os.path.isfile(reviewed), STEP_TIMEOUT, f"{reviewed} is written")
    lines = read_crlf_lines(reviewed)
    expected = [f"{stamp_text(ms)} , {n}" for ms, n in entries]
    expected[row] = f"{stamp_text(frame_ms + 80)} , {name}"
    check(lines == expected, f"after going to {stamp_text(stamp)} and stepping two frames on, the "
          f"re-stamped log reads:\n" + "\n".join(lines) + "\nnot:\n" + "\n".join(expected))


def second_run(session: XvfbSession, binary: str, work: str, shots: str) -> None:
    app = Cuemark(session, binary, work, shots, "run2")
    s = session
    events_txt = os.path.join(work, "events.txt")

    progress('run 2: load the list')
    # " Event List " > "Load List": the list, and its log beside it, come back.
    app.menu(app.events, 0, 0, EVENT_MENUS)
    app.answer_file_dialog("Open", events_txt)
    s.wait_for_window(events_txt, STEP_TIMEOUT, app.proc)   # the window is titled by the file
    count = len(FIRST_PASS) + len(SECOND_PASS)
    app.wait_log_lines(count, "after Load List")
    # (The event list is not read from the screen here, where the caret may stand at the start
    # of its first line: the tables saved below hold its lines.)
    app.shoot_windows({"events": app.events})

    progress('run 2: save the log again')
    # The log list holds the same lines: saved again under a new name, the same bytes.
    again = os.path.join(work, "again.csv")
    app.menu(app.events, 1, 1, EVENT_MENUS)
    app.answer_file_dialog("Save As", again)
    poll_until(lambda: os.path.isfile(again), STEP_TIMEOUT, f"{again} is written")
    with open(events_txt + ".csv", "rb") as f1, open(again, "rb") as f2:
        first, second = f1.read(), f2.read()
    check(first == second, "the reloaded log differs from the saved one:\n"
          f"saved:    {first!r}\nreloaded: {second!r}")

    progress('run 2: save the tables again')
    # The tables, now named after the loaded list, are those of the first run.
    app.menu(app.events, 2, 0, EVENT_MENUS)
    analysis = s.wait_for_window("Time Stamps Table", STEP_TIMEOUT, app.proc)
    app.menu(analysis, 0, 3, ANALYSIS_MENUS)
    tables = events_txt + ".tab"
    poll_until(lambda: os.path.isfile(tables), STEP_TIMEOUT, f"{tables} is written")
    with open(os.path.join(work, "Events.txt.tab"), "rb") as f1, open(tables, "rb") as f2:
        check(f1.read() == f2.read(),
              "the tables of the reloaded lists differ from the first run's")

    progress("run 2: close the main window")
    app.close()


def run(binary: str, shots: str) -> List[str]:
    os.makedirs(shots, exist_ok=True)
    failures: List[str] = []
    work = tempfile.mkdtemp(prefix="cuemark-session-")
    xvfb_pid = None
    started = time.monotonic()
    try:
        video, length_s = make_video(work)
        with XvfbSession() as session:
            xvfb_pid = session.server_pid
            print(f"Xvfb on display {session.display}; files in {work}")
            try:
                first_run(session, binary, work, shots, video, length_s)
                print(f"first run passed ({time.monotonic() - started:.1f} s)")
                second_run(session, binary, work, shots)
                print(f"second run passed ({time.monotonic() - started:.1f} s)")
            except (Failure, SessionError) as error:
                failures.append(str(error))
                try:
                    session.screenshot(os.path.join(shots, "failure.png"))
                    print(f"screen at the failure: {os.path.join(shots, 'failure.png')}")
                except SessionError:
                    pass
                for tag in ("run1", "run2"):
                    output = session.program_output(f"{tag}.log").strip()
                    if output:
                        print(f"--- program output, {tag} ---\n{output}\n---")
        left = server_left_running(xvfb_pid)
        if left:
            failures.append(left)
    finally:
        # The files the session wrote stay beside the screenshots, to look at after a failure.
        for name in ("events.txt", "events.txt.csv", "events.txt.csv.frames", "Events.txt.tab", "again.csv",
                     "events.txt.tab"):
            if os.path.isfile(os.path.join(work, name)):
                shutil.copy(os.path.join(work, name), os.path.join(shots, f"file_{name}"))
        shutil.rmtree(work, ignore_errors=True)
    return failures


def main(argv: List[str]) -> int:
    binary = program_argument(argv, (3,), __doc__)
    if binary is None:
        return 2
    started = time.monotonic()
    failures = run(binary, os.path.abspath(argv[2]))
    return report(failures, "session end to end",
                  f" in {time.monotonic() - started:.1f} s; screenshots in {os.path.abspath(argv[2])}")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
