#!/usr/bin/python3
"""Window chrome against the real window: the buttons and the drag strip send their
window commands and the window changes under the window manager; refused commands
show the error box; the keys navigate."""
import time

import chrome_helpers as ch
from chrome_helpers import vh
from veluna_harness import check, check_eq

def _past_double_click_time():
    # Presses closer together than this make one multi-press gesture for the toolkit.
    time.sleep(0.6)


def _press(app, selector, clicks=1):
    x, y = app.element_center(selector)
    app.xdotool('mousemove', str(x), str(y))
    app.xdotool('click', '--repeat', str(clicks), '--delay', '60', '1')


def test_minimize_and_maximize_buttons(app):
    ch.start(app)
    check_eq(app.eval('return window.PageBridge.current_window.label;'), 'main', 'window label')
    ch.spy(app)
    wid = app.window()
    app.activate()
    _press(app, ch.MINIMIZE)
    vh.wait_until(app.is_minimized, vh.WAIT, 'the window to minimize')
    app.xdotool('windowactivate', '--sync', str(wid))
    vh.wait_until(lambda: not app.is_minimized(), vh.WAIT, 'the window to come back')

    _press(app, ch.MAXIMIZE)
    vh.wait_until(app.is_maximized, vh.WAIT, 'the window to maximize')
    _press(app, ch.MAXIMIZE)
    vh.wait_until(lambda: not app.is_maximized(), vh.WAIT, 'the window to restore')
    check_eq(ch.console_errors(app), [], 'console errors')
    check_eq(app.eval('return document.getElementById("wrel-window-error");'), None, 'no error box')


def test_close_button(app):
    ch.start(app)
    app.activate()
    _press(app, ch.CLOSE)
    check_eq(app.wait_exit(), 0, 'exit code after the close button')


def test_drag_strip(app):
    ch.start(app)
    ch.spy(app)
    app.activate()
    before = ch.drag_by(app, '#wrel-window-drag', 120, 80)
    moved = ch.wait_moved(app, before)
    check_eq((moved['x'] - before['x'], moved['y'] - before['y']), (120, 80), 'window moved by the strip')
    check(not app.is_maximized(), 'maximized by a single press')
    # A double press: its first press starts a drag, its second toggles the window.
    # The presses are held like a person's: the window manager takes over a drag only
    # while the button is down.
    app.eval('window.__downs = []; document.getElementById("wrel-window-drag").addEventListener('
             '"mousedown", e => __downs.push([e.button, e.detail]));')
    x, y = app.element_center('#wrel-window-drag')
    app.xdotool('mousemove', str(x), str(y))
    _past_double_click_time()
    # One xdotool run: separate runs can start far apart on a loaded machine, and the two
    # presses must come within the double-click time.
    app.xdotool('mousedown', '1', 'sleep', '0.12', 'mouseup', '1', 'sleep', '0.12',
                'mousedown', '1', 'sleep', '0.12', 'mouseup', '1')
    vh.wait_until(app.is_maximized, vh.WAIT, 'the window to maximize')
    check_eq(app.eval('return window.__downs;'), [[0, 1], [0, 2]], 'presses seen by the strip')
    check_eq(ch.console_errors(app), [], 'console errors')


def _refused(command):
    return ['Window control failed:', 'Command plugin:window|%s not allowed by ACL' % command]


def test_error_box_when_the_bridge_refuses(app):
    # A blob: document of the app origin gets the controls, but its address is not one
    # that the access table grants the window commands to; the refusals name the
    # commands that the controls sent.
    ch.start(app)
    ch.open_blob(app)
    check_eq(ch.state(app), dict(ch.APP_ORIGIN_STATE, cookie=False), 'controls on the blob: document')
    ch.spy(app)
    app.activate()
    _press(app, ch.MINIMIZE)
    check_eq(ch.wait_console_errors(app, 1), [_refused('minimize')], 'console message')
    box = vh.wait_until(lambda: app.eval(r'''
const box = document.getElementById('wrel-window-error');
if (!box) return null;
const s = getComputedStyle(box), b = box.getBoundingClientRect();
return {role: box.getAttribute('role'), text: box.textContent, last: document.body.lastElementChild === box,
        style: [s.position, s.bottom, s.right, s.backgroundColor, s.color, s.borderTopWidth,
                s.borderTopStyle, s.borderTopColor, s.paddingTop, s.zIndex, s.fontSize, s.fontFamily],
        corner: [innerWidth - b.right, innerHeight - b.bottom]};'''), vh.WAIT, 'the error box')
    check_eq(box, {'role': 'alert', 'text': ch.ERROR_TEXT, 'last': True,
                   'style': ['fixed', '16px', '16px', 'rgb(255, 255, 255)', 'rgb(10, 16, 32)', '1px',
                             'solid', 'rgb(217, 222, 232)', '12px', '2147483647', '13px', 'sans-serif'],
                   'corner': [16, 16]}, 'error box')
    check(not app.is_minimized(), 'window minimized despite the refusal')
    app.screenshot('error-box')

    # The controls stay usable; each failure is told, the one box is reused.
    _press(app, ch.MAXIMIZE)
    ch.wait_console_errors(app, 2)
    _past_double_click_time()
    ch.drag_by(app, '#wrel-window-drag', 0, 0)
    ch.wait_console_errors(app, 3)
    _past_double_click_time()
    _press(app, '#wrel-window-drag', clicks=2)
    ch.wait_console_errors(app, 5)
    _past_double_click_time()
    _press(app, ch.CLOSE)
    check_eq(ch.wait_console_errors(app, 6)[1:],
             [_refused(c) for c in ('toggle_maximize', 'start_dragging', 'start_dragging',
                                    'toggle_maximize', 'close')], 'later refusals')
    check_eq(app.eval('return document.querySelectorAll("#wrel-window-error").length;'), 1, 'error boxes')
    check(app.alive() and not app.is_maximized(), 'window changed despite the refusals')


def test_keys(app):
    ch.start(app)
    ch.go(app, app.app_url('/chrome/second.html'))

    def key(combo, path, host=None):
        app.activate()
        app.click('main h1')
        before = ch.seen(app)
        app.xdotool('key', combo)
        return ch.wait_new_page(app, path, before, host)

    for combo in ('F5', 'ctrl+F5', 'shift+F5'):
        key(combo, '/chrome/second.html')
    key('alt+Left', '/chrome/plain.html')
    key('alt+Right', '/chrome/second.html')

    for i, combo in enumerate(('alt+Home', 'alt+shift+Home')):
        ch.go(app, app.sign_in_url(i, '/chrome/plain.html'))
        start = key(combo, '/desktop')
        check_eq(start['href'], app.app_url('/desktop'), 'start page after %s' % combo)
    check_eq(app.opener_log(), [], 'addresses handed to the system opener')


if __name__ == '__main__':
    vh.run_tests([test_minimize_and_maximize_buttons, test_close_button, test_drag_strip,
                  test_error_box_when_the_bridge_refuses, test_keys])
