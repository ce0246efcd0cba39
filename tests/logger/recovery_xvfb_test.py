#!/usr/bin/env python3
"""The recovery journal through the real program under Xvfb.

1. Killed at random moments (seeded): after each SIGKILL the journal on disk is whole and holds
   a state the program went through; the next start asks, Yes brings the lists back, and "Save
   Log" and "Save List" then write exactly the journal's lists.
2. SIGTERM and SIGHUP leave the journal; No sets it aside and starts empty; closing the main
   window with unsaved work keeps the journal, marked as closed, and the next start offers it;
   closing it with both lists saved removes the journal; an unreadable journal is set aside
   with a warning.
3. A full disk under the state folder (a small tmpfs): the program goes on and says once that
   recovery is off.
4. A state folder the program's user cannot write: the same.

Usage: recovery_xvfb_test.py PATH_TO_CUEMARK [SEED]
"""

import glob
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import time
from typing import List, Optional, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from xvfb_session import SessionError, XvfbSession, poll_until  # noqa: E402
import session_test as e2e  # noqa: E402
from session_test import Cuemark, EVENT_MENUS  # noqa: E402

STEP_TIMEOUT = 60.0
QUESTION = "Cuemark recovery"
NAMES = ["Pour", "Stir", "Serve"]
CLICK_GAP = 0.7

failures: List[str] = []


def check(condition: bool, message: str) -> None:
    if not condition:
        failures.append(message)
        print("FAILED: " + message, flush=True)


def progress(text: str) -> None:
    print(text, flush=True)


# ---- the journal file, read as the program writes it --------------------------------------

class Journal:
    def __init__(self, fields: dict, log_lines: List[str]):
        self.fields = fields
        self.log_lines = log_lines

    @property
    def event_text(self) -> str:
        return self.fields["event-text"]

    @property
    def caption(self) -> str:
        return self.fields["caption"]


def parse_journal(data: bytes) -> Optional[Journal]:
    """The journal's contents, or None unless the file is whole (the same rules as the
    program's reader: version 3, every record in order, the SHA-1 at the end)."""
    at = 0

    def line() -> bytes:
        nonlocal at
        end = data.index(b"\n", at)
        text = data[at:end]
        at = end + 1
        return text

    def text_of(count: bytes) -> str:
        nonlocal at
        n = int(count)
        raw = data[at:at + n]
        if len(raw) != n or data[at + n:at + n + 1] != b"\n":
            raise ValueError("short text")
        at += n + 1
        return raw.decode("utf-16-le", "surrogatepass")

    try:
        if line() != b"CUEMARK RECOVERY 3":
            return None
        fields = {}
        for key in (b"changed", b"closed-with-unsaved-work", b"event-list-name", b"log-list-name",
                    b"table-list-name",
                    b"caption", b"event-encoding", b"log-encoding", b"event-tail", b"log-tail",
                    b"event-text", b"log-lines"):
            name, _, value = line().partition(b" ")
            if name != key:
                return None
            if key in (b"changed", b"closed-with-unsaved-work", b"event-encoding", b"log-encoding",
                       b"event-tail", b"log-tail", b"log-lines"):
                fields[key.decode()] = value.decode()
            else:
                fields[key.decode()] = text_of(value)
        # Each log line's byte count, and for a line with a frame its number and time.
        lines = [text_of(line().split(b" ")[0]) for _ in range(int(fields["log-lines"]))]
        checked = at
        end = line()
        if end != b"end " + hashlib.sha1(data[:checked]).hexdigest().encode() or at != len(data):
            return None
        return Journal(fields, lines)
    except (ValueError, IndexError):
        return None


def journals(state: str) -> List[str]:
    return sorted(glob.glob(os.path.join(state, "cuemark", "*.journal")))


def temporaries(state: str) -> List[str]:
    """Journals being written, or left half-written by a kill."""
    return sorted(glob.glob(os.path.join(state, "cuemark", ".*.cuemark-*")))


def set_aside(state: str) -> List[str]:
    return sorted(glob.glob(os.path.join(state, "cuemark", "set-aside-*")))


def read_journal(path: str) -> Optional[Journal]:
    try:
        with open(path, "rb") as f:
            return parse_journal(f.read())
    except OSError:
        return None


# ---- the program -----------------------------------------------------------------------------

class Run(Cuemark):
    """One run of the program; the question at start is answered by the caller."""

    def __init__(self, session: XvfbSession, binary: str, work: str, tag: str,
                 argv_prefix: Tuple[str, ...] = ()):
        # The program may start under another user (setpriv before it on the command line).
        plain = session.launch
        session.launch = lambda argv, **kw: plain([*argv_prefix, *argv], **kw)
        try:
            super().__init__(session, binary, work, work, tag)
        finally:
            session.launch = plain

    def kill(self, sig: int) -> None:
        # The whole group: the program and the session bus it runs under.
        os.killpg(self.proc.pid, sig)
        self.proc.wait(timeout=STEP_TIMEOUT)
        # The X server takes the windows of a dead program down when it notices the closed
        # connection, a moment later: the next run must not find these under its titles.
        for wid in (self.main, self.video, self.events):
            self.s.wait_until_gone(wid, STEP_TIMEOUT)

    def answer_question(self, key: str) -> str:
        """Waits for the recovery question, reads nothing from it but its presence, and
        answers with a key: Return for Yes (the default button), Escape for No."""
        box = self.s.wait_for_window(QUESTION, STEP_TIMEOUT, self.proc)
        self.s.activate(box)
        self.s.key(key)
        self.s.wait_until_gone(box, STEP_TIMEOUT)
        return self.s.window_name(self.events) or ""

    def type_events(self, names: List[str]) -> None:
        self.click(self.events, 60, 12)
        self.s.activate(self.events)
        self.s.key("ctrl+a")
        for i, name in enumerate(names):
            self.s.type_text(name, delay_ms=8)
            if i + 1 < len(names):
                self.s.key("Return")
        poll_until(lambda: len(self.memo_lines()) == len(names), STEP_TIMEOUT,
                   f"the event list shows {len(names)} lines")

    def save_both(self, folder: str, tag: str) -> Tuple[bytes, bytes]:
        """ " Log List " > "Save Log" and " Event List " > "Save List" to new files; their bytes."""
        log = os.path.join(folder, f"{tag}.csv")
        lst = os.path.join(folder, f"{tag}.txt")
        self.menu(self.events, 1, 1, EVENT_MENUS)
        self.answer_file_dialog("Save As", log)
        self.menu(self.events, 0, 1, EVENT_MENUS)
        self.answer_file_dialog("Save As", lst)
        for path in (log, lst):
            poll_until(lambda: os.path.isfile(path), STEP_TIMEOUT, f"{path} is written")
        with open(log, "rb") as f, open(lst, "rb") as g:
            return f.read(), g.read()


def wait_journal(state: str, predicate, what: str) -> Journal:
    def probe():
        found = journals(state)
        if len(found) != 1:
            return None
        j = read_journal(found[0])
        return j if j is not None and predicate(j) else None
    return poll_until(probe, STEP_TIMEOUT, what)


def ansi(text: str) -> bytes:
    return text.encode("cp1252", "replace")


# ---- 1. killed at random moments -------------------------------------------------------------

def kill_rounds(binary: str, seed: int, rounds: int) -> None:
    rng = random.Random(seed)
    with XvfbSession() as session:
        state = os.path.join(session.workdir, "state")
        work = os.path.join(session.workdir, "files")
        os.makedirs(work)
        expected: Optional[Journal] = None
        typed = None
        left_by_kill: set = set()
        for r in range(rounds):
            progress(f"round {r + 1}: start")
            app = Run(session, binary, work, f"kill{r}")
            if expected is not None:
                caption = app.answer_question("Return")
                stale = left_by_kill & set(temporaries(state))
                check(not stale, f"round {r + 1}: the start left what the kill left: {sorted(stale)}")
                check(caption == expected.caption,
                      f"round {r + 1}: the event window is titled {caption!r}, "
                      f"not {expected.caption!r}")
                log, lst = app.save_both(work, f"round{r}")
                check(log == ansi("".join(line + "\r\n" for line in expected.log_lines)),
                      f"round {r + 1}: Save Log wrote {log!r}, the journal held "
                      f"{expected.log_lines!r}")
                check(lst == ansi(expected.event_text.replace("\n", "\r\n")),
                      f"round {r + 1}: Save List wrote {lst!r}, the journal held "
                      f"{expected.event_text!r}")
                check(not set_aside(state), "a restored journal is not set aside")
            else:
                typed = NAMES
                app.type_events(typed)
                app.menu(app.events, 1, 3, EVENT_MENUS)   # Clear Log List
                confirm = session.wait_for_window("Erase Log List?", STEP_TIMEOUT, app.proc)
                session.click(confirm, *e2e.OK_BUTTON)
                session.wait_until_gone(confirm, STEP_TIMEOUT)
                app.wait_log_lines(0, "after Clear Log List")
            lines = app.memo_lines()
            line_y = [(top + bottom) // 2 for top, bottom in lines]
            app.menu(app.events, 0, 2, EVENT_MENUS)       # Enable List
            shown = app.log_line_count()
            clicks = rng.randint(1, 4)
            settle = rng.random() < 0.5
            for i in range(clicks):
                time.sleep(CLICK_GAP)   # never the second click of a double click
                app.click(app.events, 40, line_y[rng.randrange(len(line_y))])
                if i + 1 < clicks or settle:
                    shown += 1
                    app.wait_log_lines(shown, f"round {r + 1}, click {i + 1}")
            if settle:
                # The last change on screen reaches the journal; then the kill.
                held = shown
                expected = wait_journal(state, lambda j: len(j.log_lines) == held,
                                        f"round {r + 1}: the journal holds {held} log lines")
            else:
                time.sleep(rng.uniform(0.0, 1.5))
            app.kill(signal.SIGKILL)
            left_by_kill = set(temporaries(state))
            found = journals(state)
            check(len(found) == 1, f"round {r + 1}: {len(found)} journals after SIGKILL")
            if not found:
                return
            journal = read_journal(found[0])
            check(journal is not None, f"round {r + 1}: the journal after SIGKILL is not whole")
            if journal is None:
                return
            check(journal.event_text == "\n".join(typed),
                  f"round {r + 1}: the journal's event list is {journal.event_text!r}")
            names = {f" , {n}" for n in typed}
            check(all(any(line.endswith(n) for n in names) for line in journal.log_lines),
                  f"round {r + 1}: the journal's log is {journal.log_lines!r}")
            if settle:
                check(len(journal.log_lines) == len(expected.log_lines),
                      f"round {r + 1}: the journal lost lines after the kill")
            else:
                check(len(journal.log_lines) <= shown + clicks,
                      f"round {r + 1}: the journal holds more lines than were logged")
            expected = journal
            progress(f"round {r + 1}: killed with {len(journal.log_lines)} log lines kept "
                     f"({'settled' if settle else 'at a random moment'})")


# ---- 2. the other ends, No and an unreadable journal -----------------------------------------

def other_ends(binary: str) -> None:
    with XvfbSession() as session:
        state = os.path.join(session.workdir, "state")
        work = os.path.join(session.workdir, "files")
        os.makedirs(work)
        for sig in (signal.SIGTERM, signal.SIGHUP):
            progress(f"ends: {signal.Signals(sig).name}")
            app = Run(session, binary, work, f"sig{sig}")
            if journals(state):
                app.answer_question("Return")
            app.type_events(["Ends", signal.Signals(sig).name])
            wait_journal(state, lambda j: j.event_text.endswith(signal.Signals(sig).name),
                         "the journal holds the typed list")
            app.kill(sig)
            found = journals(state)
            check(len(found) == 1 and read_journal(found[0]) is not None,
                  f"{signal.Signals(sig).name} left {found}")

        progress("ends: No")
        app = Run(session, binary, work, "no")
        app.answer_question("Escape")
        check(len(set_aside(state)) == 1, f"No set aside {set_aside(state)}")
        check(not journals(state), "No leaves no journal to offer again")
        aside = read_journal(set_aside(state)[0]) if set_aside(state) else None
        check(aside is not None and aside.event_text == "Ends\nSIGHUP",
              "the set-aside copy is the journal itself")
        check(len(app.memo_lines()) == 1, "after No the event list holds its first line")

        progress("ends: closing the main window with unsaved work")
        app.type_events(["Closed"])
        app.close()   # at once after typing: the close itself brings the journal up to date
        found = journals(state)
        closed = read_journal(found[0]) if len(found) == 1 else None
        check(closed is not None and closed.event_text == "Closed"
              and closed.fields["closed-with-unsaved-work"] == "yes",
              f"closing with unsaved work left {found}")

        progress("ends: the next start offers it; saved, the close removes the journal")
        app = Run(session, binary, work, "closed")
        app.answer_question("Return")
        _, lst = app.save_both(work, "closed")
        check(lst == b"Closed", f"Save List after the restore wrote {lst!r}")
        app.close()
        left = os.listdir(os.path.join(state, "cuemark"))
        check(not [n for n in left if not n.startswith("set-aside-")],
              f"closing the main window with both lists saved left {left}")

        progress("ends: an unreadable journal")
        with open(os.path.join(state, "cuemark", "77-0000beef.journal"), "wb") as f:
            f.write(b"CUEMARK RECOVERY 2\nchanged 2026")
        app = Run(session, binary, work, "garbage")
        box = session.wait_for_window(QUESTION, STEP_TIMEOUT, app.proc)
        check(len(set_aside(state)) == 2, f"the unreadable journal was not set aside: {set_aside(state)}")
        session.activate(box)
        session.key("Return")
        session.wait_until_gone(box, STEP_TIMEOUT)
        app.close()
        output = session.program_output("garbage.log")
        check(output.count("cannot be read") == 1, f"the warning: {output!r}")


# ---- 3 and 4. a full disk, an unwritable folder ----------------------------------------------

def recovery_off(binary: str, how: str) -> None:
    with XvfbSession() as session:
        state = os.path.join(session.workdir, "state")
        work = os.path.join(session.workdir, "files")
        os.makedirs(work)
        os.makedirs(state)
        prefix: Tuple[str, ...] = ()
        mounted = False
        try:
            if how == "full disk":
                result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", state],
                                        capture_output=True, text=True)
                if result.returncode != 0:
                    check(False, f"cannot mount a small tmpfs for the full disk: {result.stderr}")
                    return
                mounted = True
                os.makedirs(os.path.join(state, "cuemark"))
                try:
                    with open(os.path.join(state, "cuemark", "filler"), "wb") as f:
                        while True:
                            f.write(b"\0" * 4096)
                            f.flush()
                except OSError:
                    pass
            else:
                # The program runs as nobody; the folder belongs to root and only root writes it.
                for folder in (session.workdir, work):
                    os.chmod(folder, 0o777)
                os.makedirs(os.path.join(state, "cuemark"), mode=0o555)
                os.chmod(os.path.join(state, "cuemark"), 0o555)
                prefix = ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups")
            progress(f"recovery off: {how}")
            app = Run(session, binary, work, "off", prefix)
            app.type_events(NAMES)
            box = session.wait_for_window(QUESTION, STEP_TIMEOUT, app.proc)
            # The program goes on: more changes, still shown, and no second word about it.
            app.type_events(NAMES + ["More"])
            time.sleep(2.0)
            session.activate(box)
            session.key("Return")
            session.wait_until_gone(box, STEP_TIMEOUT)
            if prefix:
                # Under another user the program's session bus cannot be reached and Qt
                # starts one of its own that outlives it; only the program's end counts here.
                session.close_window(app.main)
                status = session.wait_exit(app.proc, STEP_TIMEOUT)
                check(status == 0, f"{how}: the program ended with status {status}")
                try:
                    os.killpg(app.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            else:
                app.close()
            output = session.program_output("off.log")
            check(output.count("Recovery is off") == 1, f"{how}: the program said {output!r}")
            why = "No space left on device" if how == "full disk" else "cannot be written (Permission denied)"
            check(why in output, f"{how}: the warning does not say {why!r}: {output!r}")
            check(not journals(state), f"{how}: a journal was written")
        finally:
            if mounted:
                subprocess.run(["umount", "-l", state])


def main(argv: List[str]) -> int:
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.abspath(argv[1])
    seed = int(argv[2]) if len(argv) == 3 else 20261215
    progress(f"seed {seed}")
    for part in (lambda: kill_rounds(binary, seed, 5), lambda: other_ends(binary),
                 lambda: recovery_off(binary, "full disk"),
                 lambda: recovery_off(binary, "unwritable folder")):
        try:
            part()
        except (SessionError, e2e.Failure) as error:
            check(False, str(error))
    print("recovery under Xvfb: " + ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
