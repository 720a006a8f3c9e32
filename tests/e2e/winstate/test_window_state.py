#!/usr/bin/python3
"""Window `main` comes back where it was: size, place and maximized state survive a restart
through ".window-state.json" in the configuration folder."""
import json
import os
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'harness'))
import veluna_harness as vh  # noqa: E402
from veluna_harness import check, check_eq, wait_until  # noqa: E402

KEYS = ['width', 'height', 'x', 'y', 'prev_x', 'prev_y', 'maximized', 'visible', 'decorated', 'fullscreen']


def state_file(app):
    return app.home / 'config' / 'com.harvane.wrel' / '.window-state.json'


def close_normally(app):
    """Closes the window as its own close button does and waits for the normal end."""
    app.send_script('window.PageBridge.bridge_call("plugin:window|close", {})')
    check_eq(app.wait_exit(), 0, 'exit code after closing the window')


def saved(app):
    text = state_file(app).read_text(encoding='utf-8')
    check(not text.endswith('\n'), 'the file ends without a line feed: %r' % text[-20:])
    data = json.loads(text)
    check_eq(list(data), ['main'], 'windows in the file')
    check_eq(list(data['main']), KEYS, 'members of the record, in order')
    return data['main']


def restart(app, name):
    """Starts veluna again with the same folders (the first run has ended)."""
    seen = [r['pageId'] for r in app.reports('hello')]
    run = app.sandbox.launch('%s-%s' % (app.name, name), same_user_as=app)
    # The fixture server keeps the earlier run's reports: wait for this run's page.
    wait_until(lambda: any(r['pageId'] not in seen and r.get('top') for r in run.reports('hello')), vh.WAIT,
               'the start page of the new run')
    return run


def settle(app, what, fn):
    return wait_until(fn, vh.WAIT, what)


def settle_geometry(app, what, want):
    """Waits until the window manager shows the window as `want` says (a function of the
    xwininfo geometry); returns that geometry. The failure names the last one seen."""
    seen = []

    def matches():
        seen[:] = [app.geometry()]
        return seen[0] if want(seen[0]) else None
    try:
        return wait_until(matches, vh.WAIT, what)
    except vh.HarnessError:
        raise AssertionError('%s: the window stayed at %r' % (what, seen[0] if seen else None))


def box(g):
    return g['x'], g['y'], g['width'], g['height']


def move_and_resize(app, x, y, w, h):
    wid = str(app.window())
    app.xdotool('windowsize', '--sync', wid, str(w), str(h))
    app.xdotool('windowmove', '--sync', wid, str(x), str(y))
    settle(app, 'the window at %d,%d %dx%d' % (x, y, w, h),
           lambda: (lambda g: (g['x'], g['y'], g['width'], g['height']) == (x, y, w, h))(app.geometry()))


def test_moved_and_resized_window_comes_back(app):
    app.wait_page('/desktop')
    move_and_resize(app, 120, 80, 1200, 800)
    close_normally(app)
    s = saved(app)
    check_eq((s['width'], s['height'], s['x'], s['y']), (1200, 800, 120, 80), 'saved size and place')
    check_eq((s['maximized'], s['visible'], s['decorated'], s['fullscreen']), (False, True, True, False),
             'saved flags')
    with restart(app, 'again') as run:
        settle_geometry(run, 'place and size after restart', lambda g: box(g) == (120, 80, 1200, 800))
        check(not run.is_maximized(), 'not maximized after restart')
        run.screenshot('restored')
        # The restore itself is no move: closing again keeps the record as it was.
        close_normally(run)
        check_eq(saved(run), s, 'record after a restart without moves')


def test_maximized_window_comes_back_maximized(app):
    app.wait_page('/desktop')
    move_and_resize(app, 200, 150, 1100, 700)
    app.bridge_call('plugin:window|toggle_maximize')
    settle(app, 'the window to be maximized', app.is_maximized)
    close_normally(app)
    s = saved(app)
    check_eq(s['maximized'], True, 'saved maximized state')
    check_eq((s['width'], s['height']), (1100, 700), 'saved size: the last normal one')
    check_eq((s['prev_x'], s['prev_y']), (200, 150), 'saved place to return to')
    with restart(app, 'again') as run:
        settle(run, 'the window to come back maximized', run.is_maximized)
        run.bridge_call('plugin:window|toggle_maximize')
        settle(run, 'the window to be restored to its previous place and size',
               lambda: (lambda g: (g['x'], g['y'], g['width'], g['height']) == (200, 150, 1100, 700))(
                   run.geometry()) and not run.is_maximized())
        # Un-maximized and closed again: the file keeps the normal place and size.
        close_normally(run)
        s = saved(run)
        check_eq((s['width'], s['height'], s['x'], s['y'], s['maximized']), (1100, 700, 200, 150, False),
                 'saved after un-maximizing')


def _write_state(app, text):
    f = state_file(app)
    f.parent.mkdir(parents=True, exist_ok=True)
    f.write_bytes(text.encode('utf-8'))


def test_place_on_no_monitor_stays_on_screen(app):
    app.wait_page('/desktop')
    close_normally(app)
    _write_state(app, json.dumps({'main': {
        'width': 1100, 'height': 700, 'x': 6000, 'y': 5000, 'prev_x': 0, 'prev_y': 0,
        'maximized': False, 'visible': True, 'decorated': True, 'fullscreen': False}}))
    with restart(app, 'off-screen') as run:
        settle_geometry(run, 'the saved size, on screen', lambda g: (
            (g['width'], g['height']) == (1100, 700) and 0 <= g['x'] and g['x'] + g['width'] <= vh.SCREEN[0]
            and 0 <= g['y'] and g['y'] + g['height'] <= vh.SCREEN[1]))


def test_corrupt_file_does_not_stop_start_and_is_replaced(app):
    app.wait_page('/desktop')
    close_normally(app)
    _write_state(app, '\ufeff{"main": {"width": 1.5}')
    with restart(app, 'corrupt') as run:
        g = settle_geometry(run, 'default size with a broken file',
                            lambda g: (g['width'], g['height']) == (1440, 960))
        close_normally(run)
        s = saved(run)
        check_eq((s['width'], s['height'], s['x'], s['y']), (1440, 960, g['x'], g['y']), 'file replaced')


def geometry_is(app, x, y, w, h):
    g = app.geometry()
    return (g['x'], g['y'], g['width'], g['height']) == (x, y, w, h)


def test_corrected_then_maximized_window_returns_to_the_corrected_place(app):
    app.wait_page('/desktop')
    close_normally(app)
    # Saved partly off the right and bottom edges of the 1920x1080 screen.
    _write_state(app, json.dumps({'main': {
        'width': 1100, 'height': 700, 'x': 1500, 'y': 600, 'prev_x': 5, 'prev_y': 6,
        'maximized': False, 'visible': True, 'decorated': True, 'fullscreen': False}}))
    w, h = 1100, 700
    cx, cy = vh.SCREEN[0] - w, vh.SCREEN[1] - h
    with restart(app, 'corrected') as run:
        settle(run, 'the window moved onto the screen', lambda: geometry_is(run, cx, cy, w, h))
        run.bridge_call('plugin:window|toggle_maximize')
        settle(run, 'the window to be maximized', run.is_maximized)
        close_normally(run)
        s = saved(run)
        check_eq((s['width'], s['height'], s['maximized']), (w, h, True), 'saved size and state')
        check_eq((s['prev_x'], s['prev_y']), (cx, cy), 'saved place to return to: the corrected one')
        with restart(run, 'again') as again:
            settle(again, 'the window to come back maximized', again.is_maximized)
            again.bridge_call('plugin:window|toggle_maximize')
            settle(again, 'the window back at the corrected place',
                   lambda: geometry_is(again, cx, cy, w, h) and not again.is_maximized())


def _special(path, kind):
    """Puts something that is not a settings file at `path`."""
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.is_dir() and not path.is_symlink():
        shutil.rmtree(path)
    elif os.path.lexists(path):
        path.unlink()
    if kind == 'fifo':
        os.mkfifo(path)
    elif kind == 'zero':
        os.symlink('/dev/zero', path)
    elif kind == 'folder':
        (path / 'kept').mkdir(parents=True)
    elif kind == 'empty folder':
        path.mkdir()


def test_special_files_in_place_of_the_settings_do_not_stop_the_start(app):
    app.wait_page('/desktop')
    close_normally(app)
    folder_file = state_file(app).parent / 'download-folder.txt'
    # (window-state file, download-folder file, whether the exit can write a good file)
    for n, (state_kind, folder_kind, replaced) in enumerate([('fifo', 'folder', True),
                                                            ('zero', 'fifo', True),
                                                            ('empty folder', 'zero', True),
                                                            ('folder', 'folder', False)]):
        _special(state_file(app), state_kind)
        _special(folder_file, folder_kind)
        with restart(app, 'special-%d' % n) as run:
            settle_geometry(run, 'default size with %s in place' % state_kind,
                            lambda g: (g['width'], g['height']) == (1440, 960))
            check_eq(run.bridge_call('download_folder_get'), {'outcome': 'resolved', 'value': None},
                     'no download folder with %s in place' % folder_kind)
            close_normally(run)
            if replaced:
                s = saved(run)
                check_eq((s['width'], s['height']), (1440, 960), 'file written over %s' % state_kind)
            else:
                check((state_file(app) / 'kept').is_dir(), 'a folder with content stays')


if __name__ == '__main__':
    vh.run_tests([test_moved_and_resized_window_comes_back, test_maximized_window_comes_back_maximized,
                  test_place_on_no_monitor_stays_on_screen, test_corrupt_file_does_not_stop_start_and_is_replaced,
                  test_corrected_then_maximized_window_returns_to_the_corrected_place,
                  test_special_files_in_place_of_the_settings_do_not_stop_the_start])
