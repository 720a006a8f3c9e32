#!/usr/bin/python3
"""The update check at start, with the real veluna: the feed on APP_HOST offers 0.4.2,
the Korean question appears over the running window and is answered by keyboard, the
window state is written, the signed package is downloaded and its installer started,
and veluna exits 0; a missing package gives the failure notice and veluna runs on;
no newer version shows nothing."""

import base64
import io
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'harness'))
import veluna_harness as vh  # noqa: E402
from veluna_harness import check, check_eq, wait_until  # noqa: E402

ROOT = Path(__file__).resolve().parents[3]
SECRET_KEY = ROOT / 'tests' / 'fixtures' / 'keys' / 'test.key'
INSTALLER = ROOT / 'tests' / 'fixtures' / 'updates' / 'installer.sh'
TITLE = 'VELUNA 업데이트'
FEED_PATH = '/downloads/latest.json'
PACKAGE_PATH = '/downloads/VELUNA-0.4.2-setup.zip'
NOTES = '고친 점 {}\n둘째 줄 {0}'
REST = '지금 업데이트할까요? 설치가 끝나면 앱이 다시 켜집니다.'
QUESTION = '새 버전 0.4.2이(가) 있습니다. (지금 0.4.1)\n\n' + NOTES + '\n\n' + REST
FAILURE = ('업데이트를 끝내지 못했습니다.\n\n`Download request failed with status: 404 Not Found`\n\n'
           '지금 쓰는 0.4.1 버전은 그대로 쓸 수 있습니다. 잠시 뒤 다시 켜면 다시 시도합니다.')
ARGS = ['--flag', 'a b']
# The information icon of the desktop's icon theme (Adwaita, no theme being set) at the
# size of a dialog icon.
INFO_ICON = Path('/usr/share/icons/Adwaita/48x48/legacy/dialog-information.png')


def make_package():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w') as z:
        info = zipfile.ZipInfo('VELUNA-setup.exe')
        info.external_attr = 0o100755 << 16
        z.writestr(info, INSTALLER.read_bytes())
    return buf.getvalue()


def sign(data):
    """A minisign signature (Base64 of the .minisig file) made now with the test key."""
    with tempfile.TemporaryDirectory() as d:
        pkg = Path(d) / 'package'
        pkg.write_bytes(data)
        subprocess.run(['minisign', '-S', '-s', str(SECRET_KEY), '-m', str(pkg), '-x', str(pkg) + '.minisig',
                        '-t', 'timestamp:1\tversion:0.4.2'], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return base64.b64encode((Path(d) / 'package.minisig').read_bytes()).decode()


def feed(config, version, signature, notes=NOTES):
    return vh.Response(json.dumps({'version': version, 'notes': notes, 'pub_date': '2026-12-01T00:00:00Z',
                                   'url': 'https://%s%s' % (config.app_host, PACKAGE_PATH),
                                   'signature': signature}), content_type='application/json')


def launch(sandbox, name, routes, env=None):
    """Starts veluna with `routes` served from its first request on (the launch resets
    the fixture server, and the update check starts with the window)."""
    server = sandbox.server
    reset = server.reset

    def reset_then_route():
        reset()
        for path, response in routes.items():
            server.route(sandbox.config.app_host, path, response)
    server.reset = reset_then_route
    try:
        return sandbox.launch(name, env=env, args=ARGS)
    finally:
        server.reset = reset


def dialogs(app):
    """Visible windows of this veluna titled TITLE."""
    return [w for w in app.windows()
            if app.title(w) == TITLE and app.geometry(w).get('map_state') == 'IsViewable']


def wait_dialog(app, other_than=()):
    return wait_until(lambda: next((w for w in dialogs(app) if w not in other_than), None), vh.WAIT,
                      'the update dialog')


def dialog_text(app, wid):
    """The dialog's body text: its label is selectable, and moving the keyboard focus onto
    it selects the whole text, which becomes the PRIMARY selection."""
    app.xdotool('windowactivate', '--sync', str(wid))

    def read():
        r = subprocess.run(['xclip', '-o', '-selection', 'primary'], env=dict(os.environ, DISPLAY=app.display.name),
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
        return r.stdout.decode('utf-8', 'replace') if r.returncode == 0 else ''
    # Each try waits long enough for a loaded machine; only a focus elsewhere needs the Tab.
    for _ in range(4):
        try:
            return wait_until(read, 10, 'the dialog text as the primary selection')
        except vh.HarnessError:
            app.xdotool('key', 'Tab')
    return read()


def screen_size(app):
    out = app.display.run(['xwininfo', '-root'], check=False)
    size = {k.strip(): v.strip() for k, _, v in (line.partition(':') for line in out.splitlines())}
    return int(size['Width']), int(size['Height'])


def check_on_screen(app, wid, what):
    g = app.geometry(wid)
    width, height = screen_size(app)
    check(0 <= g['x'] and 0 <= g['y'] and g['x'] + g['width'] <= width and g['y'] + g['height'] <= height,
          '%s lies on the %dx%d screen: %r' % (what, width, height, g))


def _magick(app, *argv):
    r = subprocess.run(list(argv), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                       env=dict(os.environ, DISPLAY=app.display.name))
    return r.stdout.decode() + r.stderr.decode()


def _differing_pixels(app, image, template, search=True):
    """Pixels of `template` that differ (beyond a small colour fuzz) from `image` at the
    best place within it (or of two images of one size)."""
    search = ['-subimage-search', '-dissimilarity-threshold', '1'] if search else []
    out = _magick(app, 'compare', '-metric', 'AE', '-fuzz', '6%', *search, str(image), str(template), 'null:')
    if 'too dissimilar' in out:  # nothing like it anywhere
        return 48 * 48
    try:
        return int(float(out.split()[0]))
    except (IndexError, ValueError):
        raise vh.HarnessError('compare said: %r' % out)


def check_information_icon(app, wid, label):
    """The dialog shows the icon theme's information icon: the icon, drawn over the dialog's
    background, is found in the dialog's left part, before the text."""
    folder = app.artefacts / label
    folder.mkdir(parents=True, exist_ok=True)
    shot = folder / 'dialog.png'
    app.display.run(['import', '-window', str(wid), str(shot)])
    background = _magick(app, 'convert', str(shot), '-format', '%[pixel:p{2,2}]', 'info:').strip()
    template, plain, region = folder / 'icon.png', folder / 'plain.png', folder / 'left.png'
    _magick(app, 'convert', str(INFO_ICON), '-background', background, '-flatten', str(template))
    _magick(app, 'convert', '-size', '48x48', 'xc:' + background, str(plain))
    _magick(app, 'convert', str(shot), '-crop', '160x200+0+0', '+repage', str(region))
    teeth = _differing_pixels(app, plain, template, search=False)
    check(teeth >= 200, 'the icon stands out from the background (%d pixels)' % teeth)
    found = _differing_pixels(app, region, template)
    check(found <= teeth // 20, '%s: the information icon in the dialog (%d of %d pixels differ at best)'
          % (label, found, teeth))


def answer(app, wid, key):
    """Answers a dialog by keyboard, as a user would (real key events to the focused window)."""
    app.xdotool('windowactivate', '--sync', str(wid))
    app.xdotool('key', key)


def stacked_above(app, upper, lower):
    out = app.display.run(['xprop', '-root', '-notype', '_NET_CLIENT_LIST_STACKING'], check=False)
    order = [int(x.strip(), 16) for x in out.split('#', 1)[1].split(',') if x.strip()] if '#' in out else []
    return upper in order and lower in order and order.index(upper) > order.index(lower)


def window_state_file(app):
    return app.home / 'config' / 'com.harvane.wrel' / '.window-state.json'


def check_main_usable(app):
    """Window main takes a real click and answers its page and window commands."""
    clicks = len(app.reports('ping'))
    app.click('#ping')
    wait_until(lambda: len(app.reports('ping')) > clicks, vh.WAIT, 'the click on window main to reach its page')
    check_eq(app.eval('return 6 * 7;'), 42, 'the page answers')
    check_eq(app.bridge_call('plugin:window|is_maximized'), {'outcome': 'resolved', 'value': False},
             'window commands work')


def test_update_installed(sandbox):
    config = sandbox.config
    package = make_package()
    routes = {FEED_PATH: feed(config, '0.4.2', sign(package)),
              PACKAGE_PATH: vh.Response(package, content_type='application/zip')}
    run_dir = Path(tempfile.mkdtemp(prefix='update-', dir=sandbox.tmp))
    installer_log = run_dir / 'installer.log'
    temp = run_dir / 'tmp'
    temp.mkdir()
    env = {'VELUNA_E2E_INSTALLER_LOG': str(installer_log), 'TMPDIR': str(temp)}
    with launch(sandbox, 'update_at_start/test_update_installed', routes, env) as app:
        main = app.window()
        app.wait_page('/desktop')
        dialog = wait_dialog(app)
        check(dialog != main, 'the question is a window of its own')
        check(stacked_above(app, dialog, main), 'the question is above the running window')
        app.screenshot('question')
        check_eq(dialog_text(app, dialog), QUESTION, 'question text')
        check_information_icon(app, dialog, 'question-icon')
        check(not window_state_file(app).exists(), 'nothing written before the answer')
        check_main_usable(app)
        check(not app.requests(config.app_host, PACKAGE_PATH), 'nothing downloaded before the answer')
        geometry = app.geometry(main)
        receiver = app.home / 'config' / 'com.harvane.wrel' / '.single-instance' / 'com.harvane.wrel-siw'
        check(receiver.exists(), 'the second-launch receiver listens')

        # Return answers the first button, "업데이트".
        answer(app, dialog, 'Return')
        code = app.wait_exit()
        check_eq(code, 0, 'exit code after the installer started')
        # The program the installer starts again must become the first instance.
        check(not receiver.exists(), 'the second-launch receiver was given up before the exit')
        check_eq(len(app.requests(config.app_host, PACKAGE_PATH)), 1, 'package downloads')
        state = json.loads(window_state_file(app).read_text())
        check('main' in state, 'window state of main written: %r' % state)
        check_eq((state['main']['width'], state['main']['height'], state['main']['maximized']),
                 (geometry['width'], geometry['height'], False), 'saved size and maximized state')
        wait_until(installer_log.exists, vh.WAIT, 'the installer to run')
        check_eq(installer_log.read_text(), '/P\n/UPDATE\n/R\n/ARGS\n--flag\na b\n', 'installer arguments')
        app.proc = None  # ended by itself


def test_missing_package(sandbox):
    config = sandbox.config
    routes = {FEED_PATH: feed(config, '0.4.2', sign(make_package()))}
    run_dir = Path(tempfile.mkdtemp(prefix='missing-', dir=sandbox.tmp))
    installer_log = run_dir / 'installer.log'
    env = {'VELUNA_E2E_INSTALLER_LOG': str(installer_log)}
    with launch(sandbox, 'update_at_start/test_missing_package', routes, env) as app:
        app.window()
        app.wait_page('/desktop')
        question = wait_dialog(app)
        answer(app, question, 'Return')
        notice = wait_dialog(app, other_than=(question,))
        app.screenshot('notice')
        check_eq(dialog_text(app, notice), FAILURE, 'failure text')
        check_information_icon(app, notice, 'notice-icon')
        check_eq(len(app.requests(config.app_host, PACKAGE_PATH)), 1, 'one download attempt')
        check(window_state_file(app).exists(), 'window state written before the download')
        check_main_usable(app)
        # Escape closes the notice; veluna runs on and the window stays usable.
        answer(app, notice, 'Escape')
        wait_until(lambda: not dialogs(app), vh.WAIT, 'the notice to close')
        check(app.alive(), 'veluna runs on')
        check_main_usable(app)
        check(not installer_log.exists(), 'no installer started')


def test_refusals(sandbox):
    """Escape, Alt+F4 and "나중에" each end the task: nothing saved, nothing downloaded."""
    config = sandbox.config
    routes = {FEED_PATH: feed(config, '0.4.2', sign(make_package()))}
    for label, keys in (('escape', ['Escape']), ('alt_f4', ['alt+F4']), ('later', ['Tab', 'Return'])):
        with launch(sandbox, 'update_at_start/test_refusals_' + label, routes) as app:
            app.window()
            app.wait_page('/desktop')
            question = wait_dialog(app)
            app.xdotool('windowactivate', '--sync', str(question))
            for key in keys:
                app.xdotool('key', key)
            wait_until(lambda: not dialogs(app), vh.WAIT, 'the question to close (%s)' % label)
            check_main_usable(app)
            check(app.alive(), 'veluna runs on (%s)' % label)
            check(not window_state_file(app).exists(), 'nothing saved (%s)' % label)
            check(not app.requests(config.app_host, PACKAGE_PATH), 'nothing downloaded (%s)' % label)
            check(not dialogs(app), 'no further dialog (%s)' % label)


def test_long_feed_texts(sandbox):
    """Megabytes of release notes (the first line one long address), a very long version
    and a signature text of megabytes that does not decode: the question and the failure
    notice show the beginnings of these texts, fit on the screen, and window main keeps
    answering while they are open."""
    config = sandbox.config
    lines, size = ['https://%s/notes/%s' % (config.app_host, 'a' * 400)], 0
    while size < 2 << 20:  # JSON bytes; the whole feed may have 4 MiB
        lines.append('- 고친 점 %d: 창과 내려받기를 손봤습니다.' % len(lines))
        size += len(json.dumps(lines[-1])) + 2
    version = '0.4.2-' + 'x' * 100000
    signature = base64.b64encode(b'\xff' * (1 << 20)).decode()  # decodes to no text
    package = make_package()
    routes = {FEED_PATH: feed(config, version, signature, '\n'.join(lines)),
              PACKAGE_PATH: vh.Response(package, content_type='application/zip')}
    with launch(sandbox, 'update_at_start/test_long_feed_texts', routes) as app:
        app.window()
        app.wait_page('/desktop')
        question = wait_dialog(app)
        check_main_usable(app)
        app.screenshot('question')
        check_on_screen(app, question, 'the question')
        # 800 characters come before 16 lines here; the ellipsis is the 800th.
        shown = ('새 버전 %s…이(가) 있습니다. (지금 0.4.1)\n\n%s…\n\n%s'
                 % (version[:63], '\n'.join(lines)[:799], REST))
        check_eq(dialog_text(app, question), shown, 'question text')
        check_information_icon(app, question, 'question-icon')

        answer(app, question, 'Return')
        notice = wait_dialog(app, other_than=(question,))
        check_main_usable(app)
        app.screenshot('notice')
        check_on_screen(app, notice, 'the failure notice')
        error = 'The signature ' + signature
        check_eq(dialog_text(app, notice),
                 '업데이트를 끝내지 못했습니다.\n\n%s…\n\n지금 쓰는 0.4.1 버전은 그대로 쓸 수 있습니다. '
                 '잠시 뒤 다시 켜면 다시 시도합니다.' % error[:799], 'failure text')
        answer(app, notice, 'Escape')
        wait_until(lambda: not dialogs(app), vh.WAIT, 'the notice to close')
        check(app.alive(), 'veluna runs on')
        check_main_usable(app)


def test_no_newer_version(sandbox):
    config = sandbox.config
    routes = {FEED_PATH: feed(config, '0.4.1', sign(make_package()))}
    with launch(sandbox, 'update_at_start/test_no_newer_version', routes) as app:
        app.window()
        app.wait_page('/desktop')
        wait_until(lambda: app.requests(config.app_host, FEED_PATH), vh.WAIT, 'the feed request')
        # The feed answered; give the task its chance to (wrongly) ask.
        for _ in range(20):
            check(not dialogs(app), 'no dialog for the running version')
            time.sleep(0.1)
        check_main_usable(app)
        check(not window_state_file(app).exists(), 'the task writes no window state')
        check(not app.requests(config.app_host, PACKAGE_PATH), 'nothing downloaded')


TESTS = [test_update_installed, test_missing_package, test_refusals, test_long_feed_texts, test_no_newer_version]


def main():
    import argparse
    parser = argparse.ArgumentParser()
    vh.Config.add_arguments(parser)
    parser.add_argument('--only', action='append')
    ns = parser.parse_args()
    try:
        vh.enter_namespace()
    except vh.Skip as e:
        print('SKIP:', e)
        sys.exit(vh.SKIP)
    config = vh.Config.from_args(ns)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    failed = []
    with vh.Sandbox(config) as sandbox:
        for test in TESTS:
            if ns.only and test.__name__ not in ns.only:
                continue
            vh.log('=== %s' % test.__name__)
            try:
                test(sandbox)
                vh.log('--- PASS %s' % test.__name__)
            except Exception:
                failed.append(test.__name__)
                vh.log('--- FAIL %s\n%s' % (test.__name__, traceback.format_exc()))
    if failed:
        vh.log('failed: %s' % ', '.join(failed))
        sys.exit(1)
    vh.log('all passed')


if __name__ == '__main__':
    main()
