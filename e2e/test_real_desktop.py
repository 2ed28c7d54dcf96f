"""The program on a real desktop: openbox manages the windows and dunst shows
the notifications (real_desktop.py starts both around this module's tests).
Real input comes from xdotool; what the screen shows is read back from X.
"""

import re
import subprocess
import xml.etree.ElementTree as ElementTree

import real_desktop
from real_desktop import session  # noqa: F401  (run_e2e.py starts it around the tests)

MAIN = "^Tavelo$"
QUICK = "^隨手問$"
ZOOMS = (1.0, 1.15, 1.3)
MARK = (255, 0, 255)
MARK_AT = 200  # CSS px from the page's top-left corner


def xdotool(app, *args):
    return subprocess.run(["xdotool", *args], env=app.env, capture_output=True, text=True, timeout=10).stdout.strip()


def main_window(app):
    return app.wait_for(lambda: app.x_windows(MAIN, visible_only=True), what="the main window")[0]


def focused(app):
    return xdotool(app, "getactivewindow")


def geometry(app, window):
    out = xdotool(app, "getwindowgeometry", window)
    x, y = (int(v) for v in out.split("Position: ")[1].split()[0].split(","))
    w, h = (int(v) for v in out.split("Geometry: ")[1].split()[0].split("x"))
    return x, y, w, h


def mounted(app):
    app.wait_for(lambda: app.script("return !!document.querySelector('.traffic .win-ctl button')"),
                 what="the sidebar")


def set_zoom(app, level):
    app.invoke("plugin:webview|set_webview_zoom", {"value": level})
    app.wait_for(lambda: abs(app.script("return innerWidth * arguments[0] - outerWidth", level)) <= 2,
                 what=f"zoom {level}")


def page_origin(app, zoom):
    """Where the page's top-left corner is on the screen: a marker the test
    puts on the page, found again in the screen's pixels."""
    app.script("""
        const [at, rgb] = arguments;
        let m = document.getElementById('e2e-mark');
        if (!m) { m = document.createElement('div'); m.id = 'e2e-mark'; document.body.appendChild(m); }
        m.style.cssText = `position:fixed;left:${at}px;top:${at}px;width:8px;height:8px;z-index:99999;` +
                          `background:rgb(${rgb.join(',')});pointer-events:none`;
    """, MARK_AT, list(MARK))

    def found():
        x, y, w, h = geometry(app, main_window(app))
        shot = real_desktop.screen(app.env, x, y, min(w, 400), min(h, 400))
        at = shot.find(MARK)
        return at and (x + at[0] - round(MARK_AT * zoom), y + at[1] - round(MARK_AT * zoom))

    origin = app.wait_for(found, what="the marker on the screen")
    app.script("document.getElementById('e2e-mark').remove()")
    return origin


def rect(app, selector):
    return app.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                      "return [r.left, r.top, r.width, r.height]", selector)


def on_screen(origin, zoom, css_rect):
    """The centre of a page rectangle in screen pixels."""
    left, top, width, height = css_rect
    return round(origin[0] + (left + width / 2) * zoom), round(origin[1] + (top + height / 2) * zoom)


def luminance(rgb):
    def lin(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def colour(css):
    parts = [float(v) for v in re.findall(r"[\d.]+", css)]
    return parts[:3], parts[3] if len(parts) > 3 else 1.0


def over(top, base):
    (rgb, alpha), (under, _) = colour(top), colour(base)
    return [alpha * a + (1 - alpha) * b for a, b in zip(rgb, under)]


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


# ---- one set of window buttons ---------------------------------------------------------


def test_the_strip_shows_one_set_of_buttons_in_both_themes_at_every_zoom(app):
    mounted(app)
    main_window(app)
    xdotool(app, "mousemove", "1590", "990")  # no hover on the buttons
    for theme in ("light", "dark"):
        app.script("document.documentElement.setAttribute('data-theme', arguments[0])", theme)
        for zoom in ZOOMS:
            set_zoom(app, zoom)
            origin = page_origin(app, zoom)
            # What the page itself drew of the strip, against what the screen shows
            # there. (The strip has no background of its own: take the sidebar's.)
            sidebar = real_desktop.decode_png(app.element_screenshot(".sidebar"))
            page = sidebar.crop(0, 0, sidebar.width, round(rect(app, ".traffic")[3] * zoom))
            left, top, _, _ = rect(app, ".sidebar")
            x, y = round(origin[0] + left * zoom), round(origin[1] + top * zoom)
            shown = real_desktop.screen(app.env, x, y, page.width, page.height)
            real_desktop.save(page, f"strip-page-{theme}-{zoom}.png")
            real_desktop.save(shown, f"strip-screen-{theme}-{zoom}.png")
            stray = shown.differing(page)
            assert stray <= 4, f"{theme} {zoom}: {stray} pixels are not the page's"

            buttons = app.script("""
                return [...document.querySelectorAll('.traffic [data-window-control]')]
                  .filter(b => b.getClientRects().length && getComputedStyle(b).visibility === 'visible')
                  .map(b => b.dataset.windowControl)""")
            assert buttons == ["close", "minimize", "maximize"], buttons
            assert app.script("return [...document.querySelectorAll('.traffic > .dot')]"
                              ".every(d => !d.getClientRects().length || getComputedStyle(d).visibility === 'hidden')")
            # Centred in the strip, and the glyphs stand out from the buttons.
            strip = rect(app, ".traffic")
            for kind in buttons:
                b = rect(app, f".traffic [data-window-control='{kind}']")
                assert abs((b[1] + b[3] / 2) - (strip[1] + strip[3] / 2)) <= 1, (kind, b, strip)
            styles = app.script("""
                const b = getComputedStyle(document.querySelector('.traffic [data-window-control]'));
                return [b.color, b.backgroundColor, getComputedStyle(document.querySelector('.sidebar')).backgroundColor]""")
            fill = over(styles[1], styles[2])
            assert contrast(colour(styles[0])[0], fill) >= 3, (theme, styles)


def test_the_page_buttons_minimise_maximise_and_close_the_window(app):
    mounted(app)
    win = main_window(app)
    zoom = 1.3
    set_zoom(app, zoom)
    origin = page_origin(app, zoom)

    def click(kind):
        x, y = on_screen(origin, zoom, rect(app, f".traffic [data-window-control='{kind}']"))
        xdotool(app, "mousemove", str(x), str(y))
        xdotool(app, "click", "1")

    before = geometry(app, win)
    click("maximize")
    app.wait_for(lambda: geometry(app, win)[2] > before[2] + 100, what="the window to maximise")
    origin = page_origin(app, zoom)
    click("maximize")
    app.wait_for(lambda: geometry(app, win)[2:] == before[2:], what="the window to come back to its size")

    origin = page_origin(app, zoom)
    click("minimize")
    app.wait_for(lambda: app.invoke("plugin:window|is_minimized") is True, what="the window to minimise")
    app.wait_for(lambda: not app.x_windows(MAIN, visible_only=True), what="the window off the screen")
    app.invoke("open_main", {"path": None})
    app.wait_for(lambda: app.invoke("plugin:window|is_minimized") is False, what="the window back")

    origin = page_origin(app, zoom)
    click("close")
    app.wait_for(lambda: app.script("return document.visibilityState") == "hidden", what="close to hide the window")
    assert app.x_windows(MAIN), "main only hides"


# ---- Alt+Space with the focus elsewhere ---------------------------------------------------


def click_main(app):
    """A real click on an empty part of the main window's page, as a learner would
    (its lower right corner: the centred quick window is not over it)."""
    win = main_window(app)
    x, y, w, h = geometry(app, win)
    xdotool(app, "mousemove", str(x + w - 80), str(y + h - 80))
    xdotool(app, "click", "1")
    app.wait_for(lambda: focused(app) == win, what="the main window to take the focus")


def test_alt_space_with_the_focus_on_the_main_window(app):
    mounted(app)
    xdotool(app, "key", "alt+space")
    quick = app.wait_for(lambda: app.x_windows(QUICK, visible_only=True), what="the quick window")[0]
    app.wait_for(lambda: focused(app) == quick, what="the quick window to take the focus")

    # Visible but not focused: shown and focused, not hidden.
    click_main(app)
    assert app.x_windows(QUICK, visible_only=True) == [quick], "always on top, still on the screen"
    xdotool(app, "key", "alt+space")
    app.wait_for(lambda: focused(app) == quick, what="the quick window to take the focus back")
    assert app.x_windows(QUICK, visible_only=True) == [quick]

    # Focused: hidden.
    xdotool(app, "key", "alt+space")
    app.wait_for(lambda: not app.x_windows(QUICK, visible_only=True), what="the quick window to hide")

    # Hidden while the main window has the focus: shown and focused.
    click_main(app)
    xdotool(app, "key", "alt+space")
    app.wait_for(lambda: app.x_windows(QUICK, visible_only=True) == [quick], what="the same window back")
    app.wait_for(lambda: focused(app) == quick, what="the focus on it")


# ---- notifications on dunst -----------------------------------------------------------


def shown_text(markup):
    """The text a markup-reading daemon draws for its markup."""
    return "".join(ElementTree.fromstring("<m>" + markup + "</m>").itertext())


def test_a_notification_body_keeps_its_markup_characters(app):
    body = "2 < 3 & 1 > 0，今天有 3 個字到期"
    assert app.invoke("notify", {"title": "該複習了", "body": body}) is None
    assert app.invoke("notify", {"title": "a", "body": "<b>not bold</b> &amp;"}) is None
    history = app.wait_for(lambda: (lambda h: h if len(h) >= 2 else None)(real_desktop.dunst_history(app.env)),
                           what="the notifications in dunst's history")
    latest, first = history[0], history[1]
    assert (first["appname"], first["summary"]) == ("Tavelo", "該複習了")
    # dunst reads bodies as markup (it says so in its capabilities): what it draws is the text.
    assert shown_text(first["message"]) == "該複習了\n" + body, first["message"]
    assert shown_text(latest["message"]) == "a\n<b>not bold</b> &amp;", latest["message"]


# ---- dragging from the strip -----------------------------------------------------------


def drag_moves_the_window(app, x, y):
    """Presses at (x, y) on the screen and moves the pointer in small steps
    until the window follows it, then lets go; the window's move."""
    win = main_window(app)
    before = geometry(app, win)
    xdotool(app, "mousemove", str(x), str(y))
    xdotool(app, "mousedown", "1")
    try:
        def moved():
            xdotool(app, "mousemove_relative", "--", "6", "4")
            return geometry(app, win)[:2] != before[:2]
        app.wait_for(moved, timeout=10, what="the window to follow the pointer")
    finally:
        xdotool(app, "mouseup", "1")
    after = geometry(app, win)
    return after[0] - before[0], after[1] - before[1]


def test_the_strip_drags_the_window_from_its_left_end_and_beside_the_buttons(app):
    mounted(app)
    zoom = 1.15
    origin = page_origin(app, zoom)
    left, top, width, height = rect(app, ".traffic")
    close = rect(app, ".traffic [data-window-control='close']")
    middle = top + height / 2
    # The strip's very left end, then the narrow gap between the end and the close button.
    for css_x in (left + 2, (left + close[0]) / 2):
        dx, dy = drag_moves_the_window(app, round(origin[0] + css_x * zoom), round(origin[1] + middle * zoom))
        assert dx > 0 and dy > 0, (css_x, dx, dy)
        origin = page_origin(app, zoom)


# ---- no display -------------------------------------------------------------------------


def test_without_a_display_the_program_ends_with_its_own_line(app):
    env = {k: v for k, v in app.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    r = subprocess.run([app.binary], env=env, capture_output=True, text=True, timeout=30)
    lines = r.stderr.strip().splitlines()
    assert r.returncode != 0
    assert lines and lines[-1].startswith("error while running Tavelo: "), r.stderr
    assert "cannot open display" not in r.stderr, r.stderr
