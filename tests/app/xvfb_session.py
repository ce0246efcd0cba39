"""Runs the real program under a private Xvfb server and drives it from outside.

A session starts its own X server on a free display, starts the program on it, finds its
windows by their exact titles, reads where they stand, sends input with xdotool, takes
screenshots with ImageMagick's `import`, maps plain windows of its own over others to see
whether they paint again, closes windows the way a window manager would, and
stops everything it started when it ends, also when the test fails or is killed.

    from xvfb_session import XvfbSession

    with XvfbSession() as session:
        program = session.launch([cuemark])
        main = session.wait_for_window("Cuemark")
        print(session.geometry(main))            # Geometry(x=0, y=0, width=..., height=200)
        session.click(main, 230, 110)            # window-relative pixels
        session.type_text("Pour")                # to the window that has the focus
        session.screenshot("/tmp/shot.png")
        screen = session.grab()                  # the screen's pixels, to look at in Python
        print(screen.crop(session.geometry(main)).pixel(10, 10))
        session.close_window(main)               # WM_DELETE_WINDOW, as a close box sends it
        assert session.wait_exit(program, 30) == 0

By default no window manager runs: a window's frame is its client area, nothing is decorated,
moved or focused for the program. XvfbSession(window_manager=True) starts openbox on the display
first, with its default configuration, and waits until it manages the screen; then the frame
that openbox draws around a window is what frame_geometry reads. Each program runs under a session bus of its own (dbus-run-session),
which ends with it: without one, Qt would start a bus through dbus-launch where that is
installed, and the bus would outlive the program in its process group. Only the Python standard
library, Xvfb, xdotool, xwininfo, xprop, dbus-run-session, openbox (when asked for) and (for
screenshot files) ImageMagick's `import` are used. libX11, through ctypes, reads pixels
(XGetImage) and sends the close message, since this xdotool's `windowclose` destroys the
window instead of asking it to close.
"""

import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from typing import Callable, Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple, TypeVar


class SessionError(RuntimeError):
    """Something in the session did not happen in time or failed."""


class Geometry(NamedTuple):
    """A window's place on the screen and its size, in pixels."""
    x: int
    y: int
    width: int
    height: int

    @property
    def right(self) -> int:
        return self.x + self.width

    @property
    def bottom(self) -> int:
        return self.y + self.height


Rgb = Tuple[int, int, int]
T = TypeVar("T")


def poll_until(probe: Callable[[], Optional[T]], timeout: float, what: str,
               interval: float = 0.1) -> T:
    """Calls probe until it returns something other than None or False, and returns that.
    Raises SessionError naming what was awaited when timeout seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result is not None and result is not False:
            return result
        if time.monotonic() > deadline:
            raise SessionError(f"{what}: not within {timeout} s")
        time.sleep(interval)


class Image:
    """RGB pixels of a screenshot or of a part of one, row by row from the top-left corner."""

    def __init__(self, width: int, height: int, rgb: bytes) -> None:
        if len(rgb) != width * height * 3:
            raise ValueError(f"{len(rgb)} bytes do not make a {width}x{height} RGB image")
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x: int, y: int) -> Rgb:
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def crop(self, area: "Geometry") -> "Image":
        """The part of the image inside area (clipped to the image)."""
        left, top = max(area.x, 0), max(area.y, 0)
        right, bottom = min(area.right, self.width), min(area.bottom, self.height)
        width, height = max(right - left, 0), max(bottom - top, 0)
        rows = [self.rgb[((top + y) * self.width + left) * 3:
                         ((top + y) * self.width + left + width) * 3] for y in range(height)]
        return Image(width, height, b"".join(rows))

    def row(self, y: int) -> Iterator[Rgb]:
        start = y * self.width * 3
        for i in range(start, start + self.width * 3, 3):
            yield self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def count(self, predicate: Callable[[Rgb], bool]) -> int:
        """How many pixels satisfy predicate."""
        return sum(1 for y in range(self.height) for p in self.row(y) if predicate(p))

    def rows_where(self, predicate: Callable[[Rgb], bool]) -> List[int]:
        """The rows (y, from the top) that hold at least one pixel satisfying predicate."""
        return [y for y in range(self.height) if any(predicate(p) for p in self.row(y))]

    def to_png(self) -> bytes:
        """The image as the bytes of a PNG file (8-bit RGB, no filtering)."""
        def chunk(kind: bytes, data: bytes) -> bytes:
            return (struct.pack(">I", len(data)) + kind + data +
                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def bands(rows: Sequence[int], gap: int = 1) -> List[Tuple[int, int]]:
    """Groups sorted row numbers into runs: (first, last) of each run of rows no more than
    gap apart. Lines of text in a list or an editor come out as one band each."""
    runs: List[Tuple[int, int]] = []
    for y in rows:
        if runs and y - runs[-1][1] <= gap:
            runs[-1] = (runs[-1][0], y)
        else:
            runs.append((y, y))
    return runs


def server_left_running(pid: Optional[int]) -> Optional[str]:
    """After a session has ended: a failure text if its X server (pid) still runs, else None."""
    if pid is None:
        return None
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return None
    return f"Xvfb (pid {pid}) still runs after the session ended"


def program_argument(argv: Sequence[str], counts: Sequence[int], usage: str) -> Optional[str]:
    """The program a test script was given as its first argument, as an absolute path. None,
    after saying why on stderr, when the number of arguments is not one of counts or the file is
    not an executable."""
    if len(argv) not in counts:
        print(usage, file=sys.stderr)
        return None
    binary = os.path.abspath(argv[1])
    if not os.access(binary, os.X_OK):
        print(f"not an executable: {binary}", file=sys.stderr)
        return None
    return binary


def report(failures: Sequence[str], title: str, detail: str = "") -> int:
    """Prints every failure and then the verdict of the run; returns its exit status."""
    for failure in failures:
        print("FAILED: " + failure)
    print(f"{title}: {'failed' if failures else 'passed'}{detail}")
    return 1 if failures else 0


def note_failure(failures: List[str], error: Exception, session: "XvfbSession", log_name: str) -> None:
    """Records a failed run and prints what the program wrote to its log meanwhile."""
    failures.append(str(error))
    output = session.program_output(log_name)
    if output:
        print("--- program output ---\n" + output.rstrip() + "\n---")


def barcode_frame(picture: "Image") -> Optional[int]:
    """The frame number the test videos' barcode gives across a picture of the video (ten
    stripes, bit 0 at the left); None while a stripe is neither black nor white."""
    y = picture.height // 2
    frame = 0
    for bit in range(10):
        grey = sum(picture.pixel(int((bit + 0.5) * picture.width / 10), y)) / 3
        if grey > 170:
            frame |= 1 << bit
        elif grey > 85:
            return None
    return frame


def group_members(pgid: int) -> List[Tuple[int, str]]:
    """The processes of a process group that still run (not zombies), as (pid, command)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (command) state ppid pgrp ...": the command may hold spaces and parentheses.
        command = stat[stat.index("(") + 1:stat.rindex(")")]
        state, _ppid, group = stat[stat.rindex(")") + 2:].split()[:3]
        if int(group) == pgid and state != "Z":
            found.append((int(entry), command))
    return found


def _die_with_parent() -> None:
    """Runs in a child before exec: the kernel kills it if this test process dies first."""
    PR_SET_PDEATHSIG = 1
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def _posix_regex_escape(text: str) -> str:
    return "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in text)


class _ClientMessage(ctypes.Structure):
    """XClientMessageEvent."""
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    """XEvent: any event, padded to the size libX11 copies."""
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _XImage(ctypes.Structure):
    """The leading fields of XImage, as far as reading its pixels needs."""
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ]


class _XFixesCursorImage(ctypes.Structure):
    """XFixesCursorImage (version 2 and later: with the cursor's name)."""
    _fields_ = [
        ("x", ctypes.c_short), ("y", ctypes.c_short),
        ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
        ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
        ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.c_void_p),
        ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p),
    ]


class _XSetWindowAttributes(ctypes.Structure):
    """XSetWindowAttributes."""
    _fields_ = [
        ("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
        ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("cursor", ctypes.c_ulong),
    ]


class Cover:
    """A plain window of one colour over a part of the screen, of a client of its own: no
    window manager frames, moves or focuses it (override-redirect), and the server paints it
    as soon as it is mapped. remove() takes it away again; what it covered is then to be
    painted again by its owners."""

    def __init__(self, x11: "_X11", display: str, area: "Geometry", rgb: Rgb) -> None:
        lib = x11.lib
        self._lib = lib
        self._dpy = lib.XOpenDisplay(display.encode())
        if not self._dpy:
            raise SessionError(f"cannot open display {display}")
        pixel = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]
        attributes = _XSetWindowAttributes(background_pixel=pixel, override_redirect=1)
        cw_back_pixel, cw_override_redirect = 1 << 1, 1 << 9
        self._window = lib.XCreateWindow(
            self._dpy, lib.XDefaultRootWindow(self._dpy), area.x, area.y, area.width,
            area.height, 0, 0, 1, None, cw_back_pixel | cw_override_redirect,
            ctypes.byref(attributes))  # no border, the root's depth and visual, InputOutput
        lib.XMapRaised(self._dpy, self._window)
        lib.XSync(self._dpy, 0)

    def remove(self) -> None:
        if self._dpy:
            self._lib.XDestroyWindow(self._dpy, self._window)
            self._lib.XSync(self._dpy, 0)
            self._lib.XCloseDisplay(self._dpy)
            self._dpy = None

    def __enter__(self) -> "Cover":
        return self

    def __exit__(self, *exc) -> None:
        self.remove()


class _X11:
    """The few libX11 calls needed to send a client message and to read the screen."""

    ClientMessage = 33
    NoEventMask = 0
    CurrentTime = 0

    def __init__(self) -> None:
        name = ctypes.util.find_library("X11") or "libX11.so.6"
        lib = ctypes.CDLL(name)
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.restype = ctypes.c_int
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.POINTER(_XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XkbSetAutoRepeatRate.restype = ctypes.c_int
        lib.XkbSetAutoRepeatRate.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint,
                                             ctypes.c_uint]
        lib.XAutoRepeatOn.argtypes = [ctypes.c_void_p]
        lib.XCreateWindow.restype = ctypes.c_ulong
        lib.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_void_p, ctypes.c_ulong,
                                      ctypes.c_void_p]
        lib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib = lib

    def set_key_repeat(self, display: str, delay_ms: int, interval_ms: int) -> None:
        """Turns the server's auto-repeat on, with its delay and interval (as `xset r rate`)."""
        use_core_keyboard = 0x100
        lib = self.lib
        dpy = lib.XOpenDisplay(display.encode())
        if not dpy:
            raise SessionError(f"cannot open display {display}")
        try:
            lib.XAutoRepeatOn(dpy)
            if not lib.XkbSetAutoRepeatRate(dpy, use_core_keyboard, delay_ms, interval_ms):
                raise SessionError("XkbSetAutoRepeatRate failed")
            lib.XSync(dpy, 0)
        finally:
            lib.XCloseDisplay(dpy)

    def pointer_shape(self, display: str) -> str:
        """The pointer's shape now on the screen, as the XFixes extension reports it: its name
        ("left_ptr", ...; empty for a shape loaded without one) and a checksum of its pixels."""
        fixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")
        fixes.XFixesQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                               ctypes.POINTER(ctypes.c_int)]
        fixes.XFixesQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]
        fixes.XFixesGetCursorImage.restype = ctypes.POINTER(_XFixesCursorImage)
        fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        lib = self.lib
        dpy = lib.XOpenDisplay(display.encode())
        if not dpy:
            raise SessionError(f"cannot open display {display}")
        try:
            event_base, error_base = ctypes.c_int(), ctypes.c_int()
            major, minor = ctypes.c_int(2), ctypes.c_int(0)
            if not fixes.XFixesQueryExtension(dpy, ctypes.byref(event_base), ctypes.byref(error_base)) \
                    or not fixes.XFixesQueryVersion(dpy, ctypes.byref(major), ctypes.byref(minor)) \
                    or major.value < 2:
                raise SessionError("the X server has no XFixes 2 to read the pointer's shape")
            image = fixes.XFixesGetCursorImage(dpy)
            if not image:
                raise SessionError("XFixesGetCursorImage failed")
            try:
                shape = image.contents
                # One unsigned long a pixel (ARGB in its low 32 bits).
                pixels = ctypes.string_at(shape.pixels, shape.width * shape.height *
                                          ctypes.sizeof(ctypes.c_ulong))
                name = (shape.name or b"").decode(errors="replace")
                return f"{name}#{zlib.crc32(pixels):08x}"
            finally:
                lib.XFree(image)
        finally:
            lib.XCloseDisplay(dpy)

    def send_delete_window(self, display: str, window: int) -> None:
        lib = self.lib
        dpy = lib.XOpenDisplay(display.encode())
        if not dpy:
            raise SessionError(f"cannot open display {display}")
        try:
            event = _XEvent()
            msg = event.xclient
            msg.type = self.ClientMessage
            msg.send_event = 1
            msg.display = dpy
            msg.window = window
            msg.message_type = lib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            msg.format = 32
            msg.data[0] = lib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            msg.data[1] = self.CurrentTime
            if not lib.XSendEvent(dpy, window, 0, self.NoEventMask, ctypes.byref(event)):
                raise SessionError(f"XSendEvent to window {window:#x} failed")
            lib.XSync(dpy, 0)
        finally:
            lib.XCloseDisplay(dpy)

    def get_image(self, display: str, area: "Geometry") -> "Image":
        """The root window's pixels inside area, read with XGetImage (a true-colour screen
        of 32 bits a pixel, as Xvfb's at depth 24)."""
        z_pixmap, all_planes = 2, 0xFFFFFFFFFFFFFFFF
        lib = self.lib
        dpy = lib.XOpenDisplay(display.encode())
        if not dpy:
            raise SessionError(f"cannot open display {display}")
        try:
            ximage = lib.XGetImage(dpy, lib.XDefaultRootWindow(dpy), area.x, area.y,
                                   area.width, area.height, all_planes, z_pixmap)
            if not ximage:
                raise SessionError(f"XGetImage of {area} failed")
            img = ximage.contents
            try:
                if img.bits_per_pixel != 32 or img.red_mask != 0xFF0000 or \
                        img.blue_mask != 0xFF or img.byte_order != 0:
                    raise SessionError(f"unexpected screen format: {img.bits_per_pixel} bits, "
                                       f"red mask {img.red_mask:#x}, order {img.byte_order}")
                width, height, stride = area.width, area.height, img.bytes_per_line
                raw = ctypes.string_at(img.data, stride * height)
                if stride != width * 4:
                    raw = b"".join(raw[r * stride:r * stride + width * 4] for r in range(height))
                rgb = bytearray(width * height * 3)
                rgb[0::3] = raw[2::4]  # little-endian words: blue, green, red, unused
                rgb[1::3] = raw[1::4]
                rgb[2::3] = raw[0::4]
            finally:
                lib.XFree(img.data)
                lib.XFree(ximage)
        finally:
            lib.XCloseDisplay(dpy)
        return Image(area.width, area.height, bytes(rgb))


class XvfbSession:
    """One private X server and the programs started on it.

    Use it as a context manager, or call start() and stop() yourself; stop() is safe to call
    more than once. SIGTERM, SIGINT and SIGHUP end the session cleanly (they raise
    SystemExit), and every child dies with this process even if it is killed outright.
    """

    def __init__(self, width: int = 1280, height: int = 1024, depth: int = 24,
                 start_timeout: float = 30.0, workdir: Optional[str] = None,
                 window_manager: bool = False) -> None:
        self.screen = f"{width}x{height}x{depth}"
        self.window_manager = window_manager
        self._wm: Optional[subprocess.Popen] = None
        self.start_timeout = start_timeout
        self.display: Optional[str] = None
        self._xvfb: Optional[subprocess.Popen] = None
        self._programs: List[subprocess.Popen] = []
        self._own_workdir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="xvfb-session-")
        self._old_handlers: Dict[int, object] = {}
        self._x11: Optional[_X11] = None

    # -- lifetime -------------------------------------------------------------------------

    def __enter__(self) -> "XvfbSession":
        self.start()
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def start(self) -> str:
        """Starts Xvfb on the first free display (and openbox on it, if asked for) and
        returns the display's name, e.g. ":3"."""
        tools = ["Xvfb", "xdotool", "xwininfo", "xprop", "dbus-run-session"]
        if self.window_manager:
            tools.append("openbox")
        for tool in tools:
            if shutil.which(tool) is None:
                raise SessionError(f"{tool} is not installed")
        self._catch_signals()
        read_fd, write_fd = os.pipe()
        try:
            self._xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL,
                stdout=self._log("xvfb.log"), stderr=subprocess.STDOUT,
                preexec_fn=_die_with_parent)
            os.close(write_fd)
            write_fd = -1
            number = self._read_display_number(read_fd)
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)
        self.display = f":{number}"
        if self.window_manager:
            self._start_window_manager()
        return self.display

    def _start_window_manager(self) -> None:
        """Starts openbox with its default configuration (none of this user's) and waits
        until it has taken the screen: the root window names its check window."""
        config = os.path.join(self.workdir, "wm-config")
        os.makedirs(config, exist_ok=True)
        env = dict(os.environ, DISPLAY=self._need_display(), XDG_CONFIG_HOME=config)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self._wm = subprocess.Popen(
            ["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
            stdout=self._log("openbox.log"), stderr=subprocess.STDOUT,
            start_new_session=True, preexec_fn=_die_with_parent)

        def managing() -> bool:
            if self._wm.poll() is not None:
                raise SessionError("openbox ended at start:\n" +
                                   self.program_output("openbox.log"))
            return "window id #" in self._run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout
        try:
            poll_until(managing, self.start_timeout, "openbox manages the screen")
        except SessionError:
            self.stop()
            raise

    def stop(self) -> None:
        """Ends every program started here, then the X server. Leaves nothing running."""
        for proc in self._programs:
            self._end(proc, group=True)
        self._programs.clear()
        if self._wm is not None:
            self._end(self._wm, group=True)
            self._wm = None
        if self._xvfb is not None:
            self._end(self._xvfb, group=False)
            self._xvfb = None
        self._restore_signals()
        if self._own_workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    @property
    def server_pid(self) -> Optional[int]:
        """The X server's process id while it runs."""
        return self._xvfb.pid if self._xvfb is not None else None

    # -- programs -------------------------------------------------------------------------

    def environment(self, extra: Optional[Dict[str, str]] = None) -> Dict[str, str]:
        """The environment a program on this display gets: this process's, with DISPLAY and
        the xcb platform set, no session bus or Wayland display to stray to (launch gives
        each program a bus of its own), and a state folder of the session's own."""
        env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"):
            env.pop(key, None)
        env["DISPLAY"] = self._need_display()
        env["QT_QPA_PLATFORM"] = "xcb"
        # The program keeps a recovery journal under the state folder: a private one per
        # session, so no run touches the user's own and none finds another run's journal.
        env["XDG_STATE_HOME"] = os.path.join(self.workdir, "state")
        env.update(extra or {})
        return env

    def launch(self, argv: Sequence[str], env: Optional[Dict[str, str]] = None,
               cwd: Optional[str] = None, log_name: str = "program.log") -> subprocess.Popen:
        """Starts a program on the display, in a process group of its own and under a session
        bus of its own that ends with it; its output goes to log_name in the session's work
        folder (see program_output)."""
        proc = subprocess.Popen(
            ["dbus-run-session", "--", *argv], env=self.environment(env), cwd=cwd,
            stdin=subprocess.DEVNULL,
            stdout=self._log(log_name), stderr=subprocess.STDOUT,
            start_new_session=True, preexec_fn=_die_with_parent)
        self._programs.append(proc)
        return proc

    def program_output(self, log_name: str = "program.log") -> str:
        try:
            with open(os.path.join(self.workdir, log_name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait_exit(self, proc: subprocess.Popen, timeout: float) -> int:
        """Waits for the program to end by itself and returns its exit status, as its
        dbus-run-session passes it on (0 for a clean end). Raises SessionError if it still
        runs after timeout seconds."""
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise SessionError(f"process {proc.pid} still runs after {timeout} s") from None

    @staticmethod
    def group_left(proc: subprocess.Popen, timeout: float = 10.0) -> List[Tuple[int, str]]:
        """The processes still running in the program's process group (its children too) once
        they have had timeout seconds to end. dbus-run-session returns as soon as the program
        ends and only then signals its bus, so the bus may still run for a moment; zombies
        waiting for init to reap them do not count."""
        deadline = time.monotonic() + timeout
        left = group_members(proc.pid)
        while left and time.monotonic() < deadline:
            time.sleep(0.05)
            left = group_members(proc.pid)
        return left

    # -- windows --------------------------------------------------------------------------

    def find_windows(self, name: str, visible_only: bool = True) -> List[int]:
        """Ids of the windows whose title is exactly name (mapped ones only, by default)."""
        args = ["search"]
        if visible_only:
            args.append("--onlyvisible")
        args += ["--name", "^" + _posix_regex_escape(name) + "$"]
        out = self.xdotool(*args, check=False)
        ids = [int(line) for line in out.split()]
        # xdotool matches without regard to case; keep exact titles only.
        return [wid for wid in ids if self.window_name(wid) == name]

    def top_level_windows(self) -> List[Tuple[int, str, "Geometry"]]:
        """Every mapped child of the root window, front-most first, as (id, title, geometry).
        Unlike find_windows, this also lists override-redirect windows such as menus, which
        carry the program's name as their title."""
        result = self._run(["xwininfo", "-root", "-children"])
        found = []
        for line in result.stdout.splitlines():
            match = re.match(r'\s*(0x[0-9a-f]+) "(.*)": .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s',
                             line)
            if not match:
                continue
            wid = int(match.group(1), 16)
            width, height = int(match.group(3)), int(match.group(4))
            if width <= 1 or height <= 1 or not self.is_mapped(wid):
                continue
            found.append((wid, match.group(2),
                          Geometry(int(match.group(5)), int(match.group(6)), width, height)))
        return found

    def wait_for_window(self, name: str, timeout: float = 30.0,
                        proc: Optional[subprocess.Popen] = None) -> int:
        """Waits until exactly one mapped window has the title name and returns its id.
        Gives up early if proc, when given, has ended."""
        deadline = time.monotonic() + timeout
        while True:
            ids = self.find_windows(name)
            if len(ids) == 1:
                return ids[0]
            if len(ids) > 1:
                raise SessionError(f"{len(ids)} mapped windows are titled {name!r}")
            if proc is not None and proc.poll() is not None:
                raise SessionError(f"the program ended with status {proc.returncode} before "
                                   f"a window {name!r} was mapped")
            if time.monotonic() > deadline:
                raise SessionError(f"no window {name!r} was mapped within {timeout} s")
            time.sleep(0.1)

    def wait_until_gone(self, wid: int, timeout: float = 10.0) -> None:
        """Waits until the window is no longer mapped (hidden or destroyed)."""
        deadline = time.monotonic() + timeout
        while self.is_mapped(wid):
            if time.monotonic() > deadline:
                raise SessionError(f"window {wid:#x} is still mapped after {timeout} s")
            time.sleep(0.1)

    def is_mapped(self, wid: int) -> bool:
        result = self._run(["xwininfo", "-id", str(wid)], check=False)
        return result.returncode == 0 and "Map State: IsViewable" in result.stdout

    def window_name(self, wid: int) -> Optional[str]:
        result = self._run(["xdotool", "getwindowname", str(wid)], check=False)
        return result.stdout.rstrip("\n") if result.returncode == 0 else None

    def geometry(self, wid: int) -> Geometry:
        """The window's top-left corner on the screen and its size: its client area, inside
        the frame a window manager draws. With no window manager this is the outer size too:
        there is no frame."""
        result = self._run(["xwininfo", "-id", str(wid)])
        fields = {}
        for line in result.stdout.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        try:
            return Geometry(int(fields["Absolute upper-left X"]),
                            int(fields["Absolute upper-left Y"]),
                            int(fields["Width"]), int(fields["Height"]))
        except (KeyError, ValueError):
            raise SessionError(f"cannot read the geometry of window {wid:#x}:\n"
                               f"{result.stdout}") from None

    def frame_geometry(self, wid: int) -> Geometry:
        """The window's outer place and size: that of the frame a window manager put around
        it (the window's ancestor that is a child of the root window), or of the window itself
        when nothing framed it."""
        top = wid
        while True:
            parent = self._parent_of(top)
            if parent is None:
                break
            top = parent
        return self.geometry(top)

    def _parent_of(self, wid: int) -> Optional[int]:
        """The window's parent, or None when that is the root window."""
        out = self._run(["xwininfo", "-children", "-id", str(wid)]).stdout
        ids = {key: int(m.group(1), 16) for key in ("Root", "Parent")
               for m in [re.search(key + r" window id: (0x[0-9a-f]+)", out)] if m}
        if "Root" not in ids or "Parent" not in ids:
            raise SessionError(f"cannot read the parent of window {wid:#x}:\n{out}")
        return None if ids["Parent"] == ids["Root"] else ids["Parent"]

    def atoms(self, wid: int, name: str) -> List[str]:
        """The atom names a property of the window holds (e.g. _NET_WM_STATE); empty when
        it is not set."""
        out = self._run(["xprop", "-id", str(wid), name]).stdout
        _, sep, values = out.partition("=")
        return [v.strip() for v in values.split(",") if v.strip()] if sep else []

    def close_window(self, wid: int) -> None:
        """Asks the window to close, as a window manager's close box does: a WM_DELETE_WINDOW
        client message. The program decides what closing means."""
        if self._x11 is None:
            self._x11 = _X11()
        self._x11.send_delete_window(self._need_display(), wid)

    # -- input and pictures ---------------------------------------------------------------

    def activate(self, wid: int) -> None:
        """Raises the window and gives it the keyboard focus (no window manager does)."""
        self.xdotool("windowraise", str(wid))
        self.xdotool("windowfocus", "--sync", str(wid))

    def click(self, wid: int, x: int, y: int, button: int = 1) -> None:
        """Moves the pointer to (x, y) inside the window and clicks there."""
        g = self.geometry(wid)
        # mousemove --sync waits for the pointer to move: it would wait for ever (or until
        # the X server's next pointer event) when the pointer stands there already.
        if self.pointer() != (g.x + x, g.y + y):
            self.xdotool("mousemove", "--sync", "--window", str(wid), str(x), str(y))
        self.xdotool("click", str(button))

    def pointer(self) -> Tuple[int, int]:
        """Where the pointer stands on the screen."""
        fields = dict(line.split("=", 1) for line in
                      self.xdotool("getmouselocation", "--shell").split() if "=" in line)
        return int(fields["X"]), int(fields["Y"])

    def type_text(self, text: str, delay_ms: int = 20) -> None:
        """Types text into the window that has the keyboard focus."""
        self.xdotool("type", "--delay", str(delay_ms), text)

    def key(self, *keys: str) -> None:
        """Presses key combinations, e.g. key("Return") or key("ctrl+a", "Delete")."""
        self.xdotool("key", *keys)

    def key_down(self, key: str) -> None:
        """Presses a key and leaves it down: the server repeats it as it repeats a held key."""
        self.xdotool("keydown", key)

    def key_up(self, key: str) -> None:
        self.xdotool("keyup", key)

    def set_key_repeat(self, delay_ms: int, interval_ms: int) -> None:
        """The server's auto-repeat: on, first repeat after delay_ms, then every interval_ms."""
        if self._x11 is None:
            self._x11 = _X11()
        self._x11.set_key_repeat(self._need_display(), delay_ms, interval_ms)

    def screenshot(self, path: str) -> str:
        """Saves the whole screen as an image file (PNG by its name) and returns the path."""
        if shutil.which("import") is None:
            raise SessionError("ImageMagick's import is not installed")
        self._run(["import", "-display", self._need_display(), "-window", "root", path])
        return path

    def grab(self, area: Optional[Geometry] = None) -> Image:
        """The screen's pixels as they are now: all of it, or the part inside area (which
        must lie on the screen)."""
        if self._x11 is None:
            self._x11 = _X11()
        if area is None:
            width, height = (int(v) for v in self.screen.split("x")[:2])
            area = Geometry(0, 0, width, height)
        return self._x11.get_image(self._need_display(), area)

    def pointer_shape(self) -> str:
        """The pointer's shape, as "name#checksum of its pixels": two shapes are the same
        when these are. (The toolkit may load a theme's shape without its name.)"""
        if self._x11 is None:
            self._x11 = _X11()
        return self._x11.pointer_shape(self._need_display())

    def cover(self, area: Geometry, rgb: Rgb) -> Cover:
        """Maps a window of one colour over area, above every other; remove() it, or use it
        as a context manager."""
        if self._x11 is None:
            self._x11 = _X11()
        return Cover(self._x11, self._need_display(), area, rgb)

    @staticmethod
    def save_image(image: Image, path: str) -> str:
        """Writes an image (a grab or a part of one) to a PNG file."""
        with open(path, "wb") as f:
            f.write(image.to_png())
        return path

    def xdotool(self, *args: str, check: bool = True) -> str:
        return self._run(["xdotool", *args], check=check).stdout

    # -- inside ---------------------------------------------------------------------------

    def _need_display(self) -> str:
        if self.display is None:
            raise SessionError("the X server is not started")
        return self.display

    def _run(self, argv: List[str], check: bool = True,
             timeout: float = 30.0) -> subprocess.CompletedProcess:
        env = dict(os.environ, DISPLAY=self._need_display())
        try:
            result = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise SessionError(f"{' '.join(argv)} did not finish within {timeout} s") from None
        if check and result.returncode != 0:
            raise SessionError(f"{' '.join(argv)} failed ({result.returncode}): "
                               f"{result.stderr.strip()}")
        return result

    def _log(self, name: str):
        return open(os.path.join(self.workdir, name), "wb")

    def _read_display_number(self, fd: int) -> int:
        deadline = time.monotonic() + self.start_timeout
        data = b""
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or self._xvfb.poll() is not None:
                log = self.program_output("xvfb.log")
                self.stop()
                raise SessionError("Xvfb did not start:\n" + log)
            ready, _, _ = select.select([fd], [], [], min(left, 0.5))
            if ready:
                chunk = os.read(fd, 64)
                if not chunk:
                    continue
                data += chunk
        return int(data.strip())

    @staticmethod
    def _end(proc: subprocess.Popen, group: bool, grace: float = 5.0) -> None:
        """Ends a process (and its group): politely first, then by force."""
        def send(sig: int) -> None:
            try:
                if group:
                    os.killpg(proc.pid, sig)
                elif proc.poll() is None:
                    proc.send_signal(sig)
            except ProcessLookupError:
                pass

        if proc.poll() is None:
            send(signal.SIGTERM)
            try:
                proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                pass
        # Whatever is left of the group goes now; the process itself is reaped.
        send(signal.SIGKILL)
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass

    def _catch_signals(self) -> None:
        def leave(signum, _frame):
            raise SystemExit(128 + signum)

        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            try:
                self._old_handlers[sig] = signal.signal(sig, leave)
            except ValueError:  # not the main thread: leave the handlers alone
                pass

    def _restore_signals(self) -> None:
        for sig, handler in self._old_handlers.items():
            signal.signal(sig, handler)
        self._old_handlers.clear()
