"""The web shell inside the real program: zoom keys and the quick window's reduced page."""

import harness  # noqa: F401  (the runner passes an App)


def _main_window(app):
    return app.wait_for(lambda: app.x_windows("^Tavelo$", visible_only=True), what="the main window")[0]


def _width_at(app, level):
    return abs(app.script("return innerWidth") - 1320 / level) <= 1


def test_zoom_keys_change_the_webview_zoom(app):
    app.wait_for(lambda: app.script("return !!document.querySelector('#app > *')"), what="the app to mount")
    # The default level is 1.15: the 1320 px window shows fewer CSS pixels.
    app.wait_for(lambda: _width_at(app, 1.15), what="the default zoom")
    win = _main_window(app)
    app.key(win, "ctrl+equal")
    app.wait_for(lambda: _width_at(app, 1.3), what="zoom in")
    app.wait_for(lambda: app.script("return localStorage.getItem('tv.zoom')") == "1.3", what="the stored level")
    app.key(win, "ctrl+minus")
    app.key(win, "ctrl+minus")
    app.wait_for(lambda: _width_at(app, 1.0), what="zoom out to the smallest level")
    # Ctrl+0 goes back to the default, not to 100 %.
    app.key(win, "ctrl+0")
    app.wait_for(lambda: _width_at(app, 1.15), what="the default again")


def test_quick_route_shows_only_its_page_and_the_toast(app):
    app.script("location.hash = '#/quick'; location.reload()")
    app.wait_for(lambda: app.script("return location.hash") == "#/quick" and
                 app.script("return !!document.querySelector('#app .quick')"), what="the quick page")
    kids = app.script("""
        return [...document.querySelector('#app').querySelectorAll(':scope > *')]
          .map(e => e.tagName.toLowerCase() + (e.className && typeof e.className === 'string' ? '.' + e.className.split(' ')[0] : ''))
    """)
    assert not any(k.startswith("aside") or "sidebar" in k for k in kids), kids
