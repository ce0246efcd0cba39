#!/usr/bin/env python3
"""The workbook and the log's CSV, as programs other than Cuemark read them.

1. The real cuemark under Xvfb: "Load List" of a list whose names need quoting (a comma, double
   quotes, "İzmir") with its log and the file of frames beside it, which gives some of the log
   lines the exact time and number of the frame they were stamped on; "Show Log Table"; "Save
   Workbook…" from the table's context menu to an .xlsx file, and from the log list's context
   menu to a .csv file.
2. workbook_probe writes the same two files from the same lists, once with those frames and once
   without any.
3. workbook_probe writes a workbook of names no cell holds as they are: a control character (a
   binary file loaded as a list) and a name longer than a cell.

openpyxl (Debian's python3-openpyxl) opens each workbook: its five sheets, every cell's value
and number format; python's csv module reads each CSV: every field. The values expected are
worked out by hand below, from the log.

Usage: workbook_readers_test.py PATH_TO_CUEMARK PATH_TO_WORKBOOK_PROBE
"""

import csv
import datetime
import hashlib
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
from xvfb_session import (SessionError, XvfbSession, note_failure, poll_until, report)  # noqa: E402
from session_test import (EVENT_MENUS, LIST_LEFT, STEP_TIMEOUT, Cuemark, Failure)  # noqa: E402

EVENTS = ["Pour", "Cut, fold", 'Say "cheese"', "İzmir", "Never"]
LOG = ["000:05.0 , Pour", "000:07.5 , Cut, fold", "000:12.0 , Pour", '000:13.0 , Say "cheese"',
       "000:14.2 , İzmir", "000:20.0 , Pour", "000:21.0 , Cut, fold"]
# The frames of the first three lines: exact ms and frame number (30 fps).
FRAMES = [(5033, 151), None, (12067, 362)]

GRID_MENU = 3        # "Copy Table", "Show Summary", "Save Workbook…"
GRID_SAVE_WORKBOOK = 2
LOG_MENU = 2         # "Go to This Time", "Save Workbook…"
LOG_SAVE_WORKBOOK = 1

LOG_TITLES = ["Event", "Stamp", "Time (s)", "Frame", "Exact time (s)", "Since previous (s)",
              "Since same event (s)"]
SUMMARY_TITLES = ["Event", "Stamps"] + [
    f"{what} since {since}{' (s)' if what != 'Steps' else ''}"
    for since in ("same", "any") for what in ("Steps", "Total", "Mean", "SD", "Min", "Max")]
SHEETS = ["Log", "Summary", "Time Stamps", "Step Time 1", "Step Time 2"]
TIME_FORMAT = "[mm]:ss.0"

# The Log sheet, by hand: event, stamp, time, frame, exact time, since the line before, since
# the same event's line before. Durations use the exact time where a line has one.
LOG_ROWS_FROM_TEXT = [
    ["Pour", "000:05.0", 5.0, None, None, None, None],
    ["Cut, fold", "000:07.5", 7.5, None, None, 2.5, None],
    ["Pour", "000:12.0", 12.0, None, None, 4.5, 7.0],
    ['Say "cheese"', "000:13.0", 13.0, None, None, 1.0, None],
    ["İzmir", "000:14.2", 14.2, None, None, 1.2, None],
    ["Pour", "000:20.0", 20.0, None, None, 5.8, 8.0],
    ["Cut, fold", "000:21.0", 21.0, None, None, 1.0, 13.5],
]
LOG_ROWS_WITH_FRAMES = [
    ["Pour", "000:05.0", 5.0, 151, 5.033, None, None],
    ["Cut, fold", "000:07.5", 7.5, None, None, 2.467, None],
    ["Pour", "000:12.0", 12.0, 362, 12.067, 4.567, 7.034],
    ['Say "cheese"', "000:13.0", 13.0, None, None, 0.933, None],
    ["İzmir", "000:14.2", 14.2, None, None, 1.2, None],
    ["Pour", "000:20.0", 20.0, None, None, 5.8, 7.933],
    ["Cut, fold", "000:21.0", 21.0, None, None, 1.0, 13.5],
]


def durations(values):
    """Count, total, mean, sample SD, min and max of durations listed by hand."""
    if not values:
        return [0, 0.0, None, None, None, None]
    return [len(values), sum(values), statistics.fmean(values),
            statistics.stdev(values) if len(values) > 1 else None, min(values), max(values)]


def summary_rows(log_rows):
    """The Summary sheet: for each event line its stamps, and the durations since the same event
    and since any, taken from the Log sheet's rows (a name with a comma stays whole)."""
    rows = []
    for name in EVENTS:
        mine = [r for r in log_rows if r[0] == name]
        rows.append([name, len(mine)]
                    + durations([r[6] for r in mine if r[6] is not None])
                    + durations([r[5] for r in mine if r[5] is not None]))
    return rows


# The three tables as the window shows them, in seconds, from the stamp text only. A table takes
# a log line's event up to its first comma, so "Cut, fold" has none of the lines.
TIME_STAMPS = {"Pour": [5.0, 12.0, 20.0], 'Say "cheese"': [13.0], "İzmir": [14.2]}
STEP_TIME_1 = {"Pour": (15.3, 5.1, [5.0, 4.5, 5.8]), 'Say "cheese"': (1.0, 1.0, [1.0]),
               "İzmir": (1.2, 1.2, [1.2])}
# Pour's average: 20000 ms div 3 = 6666 ms, shown as the table shows it, 000:06.6.
STEP_TIME_2 = {"Pour": (20.0, 6.6, [5.0, 7.0, 8.0]), 'Say "cheese"': (13.0, 13.0, [13.0]),
               "İzmir": (14.2, 14.2, [14.2])}


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, got, wanted, where):
        if isinstance(wanted, float) and isinstance(got, (int, float)) and not isinstance(got, bool):
            ok = math.isclose(got, wanted, rel_tol=1e-9, abs_tol=1e-9)
        else:
            ok = got == wanted and type(got) is type(wanted)
        if not ok:
            self.failures.append(f"{where}: {got!r}, expected {wanted!r}")

    def true(self, condition, what):
        if not condition:
            self.failures.append(what)


def check_cell(checks, cell, wanted, number_format, where):
    got = cell.value
    if wanted is None:
        checks.equal(got, None, where)
        return
    if isinstance(wanted, str):
        checks.equal(got, wanted, where)
        checks.equal(cell.data_type, "s", f"{where} type")
        return
    checks.true(isinstance(got, (int, float)) and not isinstance(got, bool),
                f"{where}: {got!r} is not a number")
    if isinstance(got, (int, float)):
        checks.equal(float(got), float(wanted), where)
    checks.equal(cell.number_format, number_format, f"{where} format")


def check_times(checks, cells, wanted, where):
    """Cells holding times in the table's time format: openpyxl reads them as durations."""
    for k, (cell, seconds) in enumerate(zip(cells, wanted)):
        checks.equal(cell.number_format, TIME_FORMAT, f"{where} cell {k} format")
        checks.true(isinstance(cell.value, datetime.timedelta),
                    f"{where} cell {k}: {cell.value!r} is not read as a duration")
        if isinstance(cell.value, datetime.timedelta):
            checks.true(abs(cell.value.total_seconds() - seconds) < 1e-6,
                        f"{where} cell {k}: {cell.value.total_seconds()} s, expected {seconds} s")


def check_header(checks, sheet, titles):
    row = [c.value for c in sheet[1]][:len(titles)]
    checks.equal(row, titles, f"{sheet.title} header")
    checks.true(all(c.font.b for c in sheet[1] if c.value is not None), f"{sheet.title} header not bold")


def check_workbook(checks, path, log_rows):
    book = openpyxl.load_workbook(path)
    checks.equal(book.sheetnames, SHEETS, f"{path} sheets")
    if book.sheetnames != SHEETS:
        return

    log = book["Log"]
    check_header(checks, log, LOG_TITLES)
    checks.equal(log.max_row, 1 + len(log_rows), "Log rows")
    formats = [None, None, "0.0", "0", "0.000", "0.000", "0.000"]
    for r, wanted in enumerate(log_rows, start=2):
        for c, (value, fmt) in enumerate(zip(wanted, formats), start=1):
            check_cell(checks, log.cell(r, c), value, fmt, f"Log {log.cell(r, c).coordinate}")

    summary = book["Summary"]
    check_header(checks, summary, SUMMARY_TITLES)
    checks.equal(summary.max_row, 1 + len(EVENTS), "Summary rows")
    formats = [None, "0"] + ["0", "0.000", "0.000", "0.000", "0.000", "0.000"] * 2
    for r, wanted in enumerate(summary_rows(log_rows), start=2):
        for c, (value, fmt) in enumerate(zip(wanted, formats), start=1):
            check_cell(checks, summary.cell(r, c), value, fmt, f"Summary {summary.cell(r, c).coordinate}")

    for title, table in (("Time Stamps", TIME_STAMPS), ("Step Time 1", STEP_TIME_1),
                         ("Step Time 2", STEP_TIME_2)):
        sheet = book[title]
        steps = title != "Time Stamps"
        checks.equal([c.value for c in sheet[1]][:4],
                     ["Event", "Total" if steps else None, "Average" if steps else None, "Data"],
                     f"{title} header")
        checks.equal(sheet.max_row, 1 + len(EVENTS), f"{title} rows")
        for r, name in enumerate(EVENTS, start=2):
            row = list(sheet.iter_rows(min_row=r, max_row=r))[0]
            checks.equal(row[0].value, name, f"{title} A{r}")
            values = [c for c in row[1:] if c.value is not None]
            if name not in table:
                checks.equal([c.value for c in values], [], f"{title} row {r} beside {name!r}")
                continue
            if steps:
                total, average, data = table[name]
                check_times(checks, [row[1], row[2]], [total, average], f"{title} row {r} total, average")
            else:
                data = table[name]
                checks.equal([row[1].value, row[2].value], [None, None], f"{title} row {r} B, C")
            check_times(checks, row[3:3 + len(data)], data, f"{title} row {r} data")
            checks.equal(len([c for c in row[3:] if c.value is not None]), len(data),
                         f"{title} row {r} data cells")


def csv_text(value):
    """A Log row's value as the CSV writes it: the shortest exact decimal."""
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    return f"{value:.3f}".rstrip("0").rstrip(".") if isinstance(value, float) else str(value)


def check_csv(checks, path, log_rows):
    with open(path, "rb") as f:
        raw = f.read()
    checks.true(raw.startswith(b"\xef\xbb\xbf"), f"{path} does not start with the UTF-8 mark")
    checks.true(b"\r\n" in raw and raw.count(b"\n") == raw.count(b"\r\n"), f"{path}: not CR LF rows")
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f))
    checks.equal(rows[0] if rows else None, LOG_TITLES, f"{path} header")
    wanted = [[csv_text(v) for v in row] for row in log_rows]
    checks.equal(len(rows) - 1, len(wanted), f"{path} rows")
    for k, (got, want) in enumerate(zip(rows[1:], wanted), start=2):
        checks.equal(got, want, f"{path} row {k}")
    # The quoting is RFC 4180's: the quoted names as the file holds them.
    checks.true('"Cut, fold",000:07.5,' in raw.decode("utf-8"), f"{path}: the comma's name unquoted")
    checks.true('"Say ""cheese""",000:13.0,' in raw.decode("utf-8"), f"{path}: the quotes not doubled")


def write_lists(work):
    list_path = os.path.join(work, "study.txt")
    # UTF-8 behind its mark, as a list holding "İzmir" is read back as UTF-8.
    with open(list_path, "wb") as f:
        f.write(b"\xef\xbb\xbf" + "\r\n".join(EVENTS).encode("utf-8") + b"\r\n")
    log = b"\xef\xbb\xbf" + "".join(line + "\r\n" for line in LOG).encode("utf-8")
    with open(list_path + ".csv", "wb") as f:
        f.write(log)
    # The file of frames Save Log writes beside a log: the log's SHA-1, its line count, and a
    # line a log line, "<frame number> <ms>" or empty.
    frames = [FRAMES[k] if k < len(FRAMES) else None for k in range(len(LOG))]
    with open(list_path + ".csv.frames", "wb") as f:
        f.write(b"cuemark-frames 1\n" + b"log-sha1 " + hashlib.sha1(log).hexdigest().encode() + b"\n"
                + f"log-lines {len(LOG)}\n".encode()
                + b"".join(f"{x[1]} {x[0]}\n".encode() if x else b"\n" for x in frames))
    return list_path


def context_menu(app, wid, x, y, item, count):
    """Right-clicks at client pixel (x, y) of a window and chooses item (from 0) of the menu
    that opens, of count items."""
    before = set(app._popups())
    app.s.click(wid, x, app.menu_bar + y, button=3)
    popup, g = poll_until(lambda: next(((w, g) for w, g in app._popups().items() if w not in before), None),
                          STEP_TIMEOUT, "the context menu opens")
    app.s.click(popup, g.width // 2, int(g.height / count * (item + 0.5)))
    poll_until(lambda: not app._popups(), STEP_TIMEOUT, "the context menu closes")


def through_the_program(binary, work, list_path):
    """Saves the workbook and the CSV with the real program; returns their paths."""
    xlsx = os.path.join(work, "from the program.xlsx")
    csv_path = os.path.join(work, "from the program.csv")
    with XvfbSession() as session:
        try:
            app = Cuemark(session, binary, work, work, "workbook")
            app.menu(app.events, 0, 0, EVENT_MENUS)           # " Event List " > "Load List"
            app.answer_file_dialog("Open", list_path)
            session.wait_for_window(list_path, STEP_TIMEOUT, app.proc)
            app.menu(app.events, 2, 0, EVENT_MENUS)           # " Charts " > "Show Log Table"
            analysis = session.wait_for_window("Time Stamps Table", STEP_TIMEOUT, app.proc)
            # A cell of the grid, right of the names and below the header row.
            context_menu(app, analysis, 200, 60, GRID_SAVE_WORKBOOK, GRID_MENU)
            app.answer_file_dialog("Save As", xlsx)
            poll_until(lambda: os.path.isfile(xlsx), STEP_TIMEOUT, f"{xlsx} is written")
            # The log list's first line.
            context_menu(app, app.events, LIST_LEFT + 40, 10, LOG_SAVE_WORKBOOK, LOG_MENU)
            app.answer_file_dialog("Save As", csv_path)
            poll_until(lambda: os.path.isfile(csv_path), STEP_TIMEOUT, f"{csv_path} is written")
            app.close()
        except (Failure, SessionError) as error:
            failures = []
            note_failure(failures, error, session, "workbook.log")
            raise Failure("; ".join(failures))
    return xlsx, csv_path


def through_the_probe(probe, work, list_path, with_frames):
    """Writes the workbook and the CSV with workbook_probe, with the frames or without any;
    returns their paths."""
    frames = os.path.join(work, "frames.txt")
    with open(frames, "w") as f:
        f.write("".join(f"{ms} {frame}\n" if ms is not None else "-\n"
                        for ms, frame in (x if x else (None, None) for x in FRAMES)))
    made = []
    tag = "with frames" if with_frames else "from text"
    for name in (f"{tag}.xlsx", f"{tag}.csv"):
        path = os.path.join(work, name)
        args = [probe, path, list_path, list_path + ".csv"] + ([frames] if with_frames else [])
        result = subprocess.run(args, capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure(f"workbook_probe {name}: status {result.returncode}: {result.stderr}")
        made.append(path)
    return made


def check_unusual_names(checks, probe, work):
    """A control character comes out as the replacement character, a name longer than a cell
    is cut where a cell ends; openpyxl opens the workbook."""
    long_name = "L" * 40000
    names = ["Bad\x01name", long_name]
    list_path = os.path.join(work, "unusual.txt")
    with open(list_path, "w", encoding="utf-8", newline="") as f:
        f.write("\r\n".join(names) + "\r\n")
    with open(list_path + ".csv", "w", encoding="utf-8", newline="") as f:
        f.write("".join(f"000:0{k + 1}.0 , {name}\r\n" for k, name in enumerate(names)))
    path = os.path.join(work, "unusual.xlsx")
    result = subprocess.run([probe, path, list_path, list_path + ".csv"], capture_output=True, text=True)
    if result.returncode != 0:
        checks.failures.append(f"workbook_probe unusual.xlsx: status {result.returncode}: {result.stderr}")
        return
    try:
        book = openpyxl.load_workbook(path)
    except Exception as error:  # noqa: BLE001 - whatever the reader makes of a broken file
        checks.failures.append(f"openpyxl cannot open {path}: {error!r}")
        return
    wanted = ["Bad\ufffdname", long_name[:32767]]
    checks.equal([book["Log"].cell(r, 1).value for r in (2, 3)], wanted, "unusual names in the Log sheet")
    checks.equal([book["Summary"].cell(r, 1).value for r in (2, 3)], wanted, "unusual names in the Summary sheet")
    checks.equal([book["Summary"].cell(r, 2).value for r in (2, 3)], [1, 1], "their stamps")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, probe = (os.path.abspath(a) for a in argv[1:])
    checks = Checks()
    work = tempfile.mkdtemp(prefix="cuemark-workbook-")
    try:
        list_path = write_lists(work)
        try:
            xlsx, csv_path = through_the_program(binary, work, list_path)
            check_workbook(checks, xlsx, LOG_ROWS_WITH_FRAMES)
            check_csv(checks, csv_path, LOG_ROWS_WITH_FRAMES)
        except Failure as error:
            checks.failures.append(f"through the program: {error}")
        for with_frames, rows in ((True, LOG_ROWS_WITH_FRAMES), (False, LOG_ROWS_FROM_TEXT)):
            try:
                xlsx, csv_path = through_the_probe(probe, work, list_path, with_frames)
                check_workbook(checks, xlsx, rows)
                check_csv(checks, csv_path, rows)
            except Failure as error:
                checks.failures.append(f"through the probe{' with frames' if with_frames else ''}: {error}")
        check_unusual_names(checks, probe, work)
        left = sorted(n for n in os.listdir(work) if n.startswith("."))
        checks.true(not left, f"left beside the files: {left}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(checks.failures, "the workbook and the CSV read by openpyxl and csv")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
