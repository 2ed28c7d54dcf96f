"""A real desktop around the program: openbox as the window manager and dunst
as the notification daemon, instead of the fakes, plus reading the screen.

A test module opts in with

    from real_desktop import session  # run_e2e.py starts it before the tests

Both services start once per module, inside the module's own display and
session bus, and are stopped (by their own process ids) when it ends.
"""

import contextlib
import ctypes
import json
import os
import struct
import subprocess
import zlib

import harness

# No key bindings, so Alt+Space stays free for the program; a click focuses
# and raises the window it lands on, as on any desktop.
OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
"""


def _run(env, *cmd, timeout=10):
    return subprocess.run(list(cmd), env=env, capture_output=True, text=True, timeout=timeout)


def _wm_running(env):
    return "window id" in _run(env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout


def _owned(env, name):
    # Asks the bus, not the name itself, which would start a second daemon.
    out = _run(env, "gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
               "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name).stdout
    return "true" in out


def _stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=10)


@contextlib.contextmanager
def session(env):
    home = env["HOME"]
    rc = os.path.join(home, "openbox-rc.xml")
    with open(rc, "w") as f:
        f.write(OPENBOX_RC)
    started = []
    try:
        wm = subprocess.Popen(["openbox", "--config-file", rc], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        started.append(wm)
        harness.wait_for(lambda: _wm_running(env), what="openbox")
        daemon = subprocess.Popen(["dunst"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(daemon)
        harness.wait_for(lambda: _owned(env, "org.freedesktop.Notifications"), what="dunst")
        yield
    finally:
        for proc in reversed(started):
            _stop(proc)


def dunst_history(env):
    """What dunst kept of the notifications it showed, newest first."""
    _run(env, "dunstctl", "close-all")
    out = json.loads(_run(env, "dunstctl", "history").stdout)
    return [{k: v["data"] for k, v in n.items()} for n in out["data"][0]]


def wm_class(env, window_id):
    out = _run(env, "xprop", "-id", str(window_id), "WM_CLASS").stdout
    # WM_CLASS(STRING) = "instance", "class"
    return tuple(p.strip().strip('"') for p in out.split("=", 1)[1].split(",")) if "=" in out else None


# ---- pixels -------------------------------------------------------------------------


class Image:
    """RGB pixels, rows of bytes."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def pixel(self, x, y):
        r = self.rows[y]
        return tuple(r[x * 3:x * 3 + 3])

    def crop(self, x, y, w, h):
        return Image(w, h, [r[x * 3:(x + w) * 3] for r in self.rows[y:y + h]])

    def find(self, colour, tolerance=2):
        """The first pixel of this colour, scanning rows, or None."""
        for y in range(self.height):
            row = self.rows[y]
            for x in range(self.width):
                if all(abs(row[x * 3 + i] - colour[i]) <= tolerance for i in range(3)):
                    return x, y
        return None

    def differing(self, other, threshold=48):
        """How many pixels differ by more than threshold in some channel."""
        assert (self.width, self.height) == (other.width, other.height)
        n = 0
        for a, b in zip(self.rows, other.rows):
            if a == b:
                continue
            for i in range(0, len(a), 3):
                if abs(a[i] - b[i]) > threshold or abs(a[i + 1] - b[i + 1]) > threshold or \
                        abs(a[i + 2] - b[i + 2]) > threshold:
                    n += 1
        return n

    def png(self):
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        raw = b"".join(b"\0" + r for r in self.rows)
        head = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


def decode_png(data):
    """8-bit RGB or RGBA PNG (what WebDriver screenshots are) into an Image."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        n = struct.unpack(">I", data[pos:pos + 4])[0]
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype in (2, 6) and body[12] == 0, "only plain 8-bit RGB(A)"
        elif kind == b"IDAT":
            idat += body
    channels = 4 if ctype == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    prev = bytearray(stride)
    rows = []
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if channels == 4:
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[0::4], line[1::4], line[2::4]
            rows.append(bytes(rgb))
        else:
            rows.append(bytes(line))
    return Image(width, height, rows)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def screen(env, x, y, width, height):
    """What the X server shows in a part of the screen (24-bit TrueColor, as Xvfb runs here)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(env["DISPLAY"].encode())
    if not display:
        raise harness.E2EError("could not open the display")
    try:
        ZPIXMAP = 2
        img = x11.XGetImage(display, x11.XDefaultRootWindow(display), x, y, width, height, 0xFFFFFFFF, ZPIXMAP)
        if not img:
            raise harness.E2EError("could not read the screen")
        im = img.contents
        assert im.bits_per_pixel == 32 and im.byte_order == 0, "expects 32-bit little-endian pixels"
        data = ctypes.string_at(im.data, im.bytes_per_line * height)
        rows = []
        for r in range(height):
            line = data[r * im.bytes_per_line:r * im.bytes_per_line + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(bytes(rgb))
        x11.XFree(im.data)
        x11.XFree(img)
        return Image(width, height, rows)
    finally:
        x11.XCloseDisplay(display)


def save(image, name):
    """Keeps a picture for a person to look at when E2E_SHOTS names a folder."""
    folder = os.environ.get("E2E_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(image.png())



class StartupMessages:
    """Collects the startup-notification messages (_NET_STARTUP_INFO) that
    programs send to the root window, as a launcher watching them would."""

    CLIENT_MESSAGE = 33
    PROPERTY_CHANGE_MASK = 1 << 22

    def __init__(self, env):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        for name in ("XPending", "XFlush", "XCloseDisplay"):
            getattr(x11, name).argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(env["DISPLAY"].encode())
        if not self.display:
            raise harness.E2EError("could not open the display")
        x11.XSelectInput(self.display, x11.XDefaultRootWindow(self.display), self.PROPERTY_CHANGE_MASK)
        x11.XFlush(self.display)
        self.types = {x11.XInternAtom(self.display, n, 0) for n in (b"_NET_STARTUP_INFO_BEGIN", b"_NET_STARTUP_INFO")}
        self.messages = []
        self._part = b""

    def read(self):
        """Every message so far, such as 'remove: ID="..."'."""
        event = (ctypes.c_long * 24)()
        while self.x11.XPending(self.display):
            self.x11.XNextEvent(self.display, event)
            # XClientMessageEvent: type, serial, send_event, display, window, message_type, format, 20 bytes
            if event[0] & 0xFFFFFFFF != self.CLIENT_MESSAGE or event[5] not in self.types:
                continue
            chunk = bytes(event)[56:76]
            self._part += chunk.split(b"\0")[0]
            if b"\0" in chunk:
                self.messages.append(self._part.decode(errors="replace"))
                self._part = b""
        return self.messages

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None
