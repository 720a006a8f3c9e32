#!/usr/bin/env python3
"""The update check at start with the real veluna.exe under wine, as a user meets it.

The feed on the application's host offers 0.4.2 over HTTPS (a local server with a test
CA in the system bundle, inside a private network and mount namespace); the program,
with the stand-in web engine beside it, asks in Korean in a task dialog, which is read
back through its controls (texts, and labels drawn as glyphs rather than boxes) and
answered by keyboard with xdotool on wine's X display:
- "업데이트" (Return): the window state is written, the package downloaded, verified
  and handed to the installer (a stand-in that records its command line) with
  /P /UPDATE /R /ARGS and the program's own arguments, and the program exits 0;
- a tampered package: the failure notice with the signature error, closed with Escape;
  nothing is started and the program runs on until its window is closed (exit 0);
- Escape, Alt+F4 or "나중에" (Tab, Return): nothing written or downloaded;
- no newer version: no dialog, nothing downloaded.

Usage: update_at_start.py APP_HOST FIXTURES VELUNA.exe STAND_IN_LOADER.dll FAKE_INSTALLER.exe PROBE.exe
"""
import base64
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import https_namespace as hn  # noqa: E402

MARK = 'VELUNA_UPDATE_AT_START_NAMESPACE'
TITLE = 'VELUNA 업데이트'
FEED_PATH = '/downloads/latest.json'
PACKAGE_PATH = '/downloads/VELUNA-0.4.2-setup.exe'
NOTES = '고친 점 {}\n둘째 줄 {0}'
QUESTION = ('새 버전 0.4.2이(가) 있습니다. (지금 0.4.1)\n\n' + NOTES +
            '\n\n지금 업데이트할까요? 설치가 끝나면 앱이 다시 켜집니다.')
FAILURE = ('업데이트를 끝내지 못했습니다.\n\nThe signature verification failed\n\n'
           '지금 쓰는 0.4.1 버전은 그대로 쓸 수 있습니다. 잠시 뒤 다시 켜면 다시 시도합니다.')
ARGS = ['--flag', 'a b']
# The program's per-user and temporary folders, in a folder of this test's own: the build's
# prefix below the overlay is in use by other tests at the same time, and an overlay's
# lower folders must not change under it.
OWN_FOLDER = 'veluna-update-at-start'

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print('check failed: %s' % what, file=sys.stderr, flush=True)
    return cond


def check_eq(got, want, what):
    return check(got == want, '%s: %r != %r' % (what, got, want))


def wait_until(pred, seconds, what):
    end = time.monotonic() + seconds
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError('timed out waiting for ' + what)
        time.sleep(0.2)


class Site:
    """What the application's host serves, and the paths asked for."""

    def __init__(self):
        self.routes = {}
        self.requests = []
        self.lock = threading.Lock()

    def asked(self, path):
        with self.lock:
            return self.requests.count(path)


def handler_for(site):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.0'

        def log_message(self, fmt, *args):
            pass

        def do_GET(self):
            path = self.path.partition('?')[0]
            with site.lock:
                site.requests.append(path)
                body = site.routes.get(path)
            status = 200 if body is not None else 404
            body = body if body is not None else b'not found'
            self.send_response(status)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
    return Handler


def sign(key, data, folder):
    pkg = folder / 'signed'
    pkg.write_bytes(data)
    subprocess.run(['minisign', '-S', '-s', str(key), '-m', str(pkg), '-x', str(pkg) + '.minisig',
                    '-t', 'timestamp:1\tversion:0.4.2'], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return base64.b64encode((folder / 'signed.minisig').read_bytes()).decode()


def feed(app_host, version, signature):
    return json.dumps({'version': version, 'notes': NOTES, 'pub_date': '2026-12-01T00:00:00Z',
                       'url': 'https://%s%s' % (app_host, PACKAGE_PATH), 'signature': signature},
                      ensure_ascii=False).encode()


def windows_path(path):
    return 'Z:' + str(path).replace('/', '\\')


class World:
    """The namespace's fixed parts: display, wine prefix, programs and the site."""

    def __init__(self, tmp, app_host, fixtures, exe, loader, installer, probe):
        self.tmp, self.app_host, self.fixtures = tmp, app_host, fixtures
        self.exe, self.loader, self.installer, self.probe = exe, loader, installer, probe
        self.site = Site()
        self.env = None

    def wine_env(self, **extra):
        env = dict(self.env)
        env.update(extra)
        return env

    def xdotool(self, *args):
        return subprocess.run(['xdotool', *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, timeout=30)

    def dialogs(self, seconds=150):
        """The visible dialogs titled TITLE, read through their controls by the probe.
        Waits long: under a loaded machine wine's start alone can take tens of seconds."""
        out = self.tmp / 'dialogs.json'
        out.unlink(missing_ok=True)
        subprocess.run(['wine', str(self.probe), 'dialogs', json.dumps(TITLE), windows_path(out), str(seconds)],
                       env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=seconds + 60)
        return json.loads(out.read_text(encoding='utf-8')) if out.exists() else []

    def screenshot(self, name):
        """The screen into VELUNA_ARTEFACTS, when set (for people looking at a failure)."""
        folder = os.environ.get('VELUNA_ARTEFACTS')
        if folder:
            Path(folder).mkdir(parents=True, exist_ok=True)
            subprocess.run(['import', '-window', 'root', str(Path(folder) / (name + '.png'))], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def press(self, dialog, *keys):
        """Real key events (XTEST) to the dialog, once wine has given it the keyboard."""
        window = str(dialog['x11_window'])
        self.xdotool('windowfocus', '--sync', window)
        for key in keys:
            self.xdotool('key', '--clearmodifiers', key)

    def close_main(self):
        return subprocess.run(['wine', str(self.probe), 'close-main'], env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120).returncode


class Run:
    """One start of the program, installed in a folder of its own with the stand-in engine."""

    def __init__(self, world, name):
        self.world = world
        self.folder = world.tmp / name
        self.folder.mkdir()
        program = self.folder / 'program'
        program.mkdir()
        shutil.copyfile(world.exe, program / 'veluna.exe')
        for dll in Path(world.exe).parent.glob('lib*.dll'):
            shutil.copyfile(dll, program / dll.name)
        shutil.copyfile(world.loader, program / 'WebView2Loader.dll')
        self.installer_out = self.folder / 'installer.txt'
        # Each start begins without the state that an earlier one saved at its end.
        state = self.window_state()
        if state:
            state.unlink()
        env = world.wine_env(VELUNA_FAKE_INSTALLER_OUT=windows_path(self.installer_out),
                             VELUNA_PROFILE=windows_path(self.folder / 'profile'))
        self.proc = subprocess.Popen(['wine', str(program / 'veluna.exe'), *ARGS], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def wait_exit(self, seconds):
        try:
            return self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(30)

    def window_state(self):
        state = Path(self.world.env['WINEPREFIX']) / 'drive_c' / OWN_FOLDER / 'Roaming' / 'com.harvane.wrel' / \
            '.window-state.json'
        return state if state.exists() else None


def texts(dialog):
    controls = dialog['controls']
    return ([c['text'] for c in controls if c['class'].lower() == 'static' and c['text']],
            [c for c in controls if c['class'].lower() == 'button' and c['text']])


def check_dialog(dialog, body, labels, what):
    statics, buttons = texts(dialog)
    check(body in statics, '%s: the text is shown: %r' % (what, statics))
    check_eq([b['text'] for b in buttons], labels, what + ': buttons')
    for b in buttons:
        check(b['label']['drawn_as_glyphs'], '%s: "%s" drawn as glyphs: %r' % (what, b['text'], b['label']))


def test_update_installed(world, signature, package):
    world.site.routes = {FEED_PATH: feed(world.app_host, '0.4.2', signature), PACKAGE_PATH: package}
    run = Run(world, 'installed')
    try:
        dialogs = world.dialogs()
        if not check_eq(len(dialogs), 1, 'one question'):
            return
        world.screenshot('question')
        check_dialog(dialogs[0], QUESTION, ['업데이트', '나중에'], 'question')
        check(run.window_state() is None, 'nothing written before the answer')
        check_eq(world.site.asked(PACKAGE_PATH), 0, 'nothing downloaded before the answer')
        world.press(dialogs[0], 'Return')
        check_eq(run.wait_exit(120), 0, 'exit code after the installer started')
        line = wait_until(lambda: run.installer_out.exists() and run.installer_out.read_text(encoding='utf-8'),
                          60, 'the installer to run')
        command, _, parameters = line.partition('" ')
        check(command.endswith('\\VELUNA-0.4.2-installer.exe'), 'the installer started: %r' % line)
        check_eq(parameters, '/P /UPDATE /R /ARGS --flag "a b"', 'installer parameters')
        check_eq(world.site.asked(PACKAGE_PATH), 1, 'package downloads')
        state = run.window_state()
        check(state is not None and 'main' in json.loads(state.read_text()), 'window state of main written')
    finally:
        run.stop()


def test_tampered_package(world, signature, package):
    tampered = bytearray(package)
    tampered[len(tampered) // 2] ^= 1
    world.site.routes = {FEED_PATH: feed(world.app_host, '0.4.2', signature), PACKAGE_PATH: bytes(tampered)}
    run = Run(world, 'tampered')
    try:
        question = world.dialogs()
        if not check_eq(len(question), 1, 'one question'):
            return
        world.press(question[0], 'Return')
        notice = wait_until(lambda: [d for d in world.dialogs(seconds=5)
                                     if any(c['text'] == '확인' for c in d['controls'])], 60, 'the failure notice')
        world.screenshot('notice')
        check_dialog(notice[0], FAILURE, ['확인', '닫기'], 'failure notice')
        check_eq(world.site.asked(PACKAGE_PATH), 1, 'one download')
        check(run.window_state() is not None, 'window state written before the download')
        world.press(notice[0], 'Escape')
        wait_until(lambda: not world.dialogs(seconds=1), 30, 'the notice to close')
        check(run.proc.poll() is None, 'the program runs on')
        check(not run.installer_out.exists(), 'nothing started')
        check_eq(world.close_main(), 0, 'the window takes the close request')
        check_eq(run.wait_exit(60), 0, 'exit code after the window closed')
    finally:
        run.stop()


def test_refusals(world, signature, package):
    world.site.routes = {FEED_PATH: feed(world.app_host, '0.4.2', signature), PACKAGE_PATH: package}
    for label, keys in (('escape', ['Escape']), ('alt-f4', ['alt+F4']), ('later', ['Tab', 'Return'])):
        run = Run(world, 'refused-' + label)
        try:
            question = world.dialogs()
            if not check_eq(len(question), 1, 'one question (%s)' % label):
                continue
            world.press(question[0], *keys)
            wait_until(lambda: not world.dialogs(seconds=1), 30, 'the question to close (%s)' % label)
            check(run.proc.poll() is None, 'the program runs on (%s)' % label)
            check(run.window_state() is None, 'nothing saved (%s)' % label)
            check_eq(world.site.asked(PACKAGE_PATH), 0, 'nothing downloaded (%s)' % label)
            check_eq(world.close_main(), 0, 'the window takes the close request (%s)' % label)
            check_eq(run.wait_exit(60), 0, 'exit code (%s)' % label)
        finally:
            run.stop()


def test_no_newer_version(world, signature, package):
    world.site.routes = {FEED_PATH: feed(world.app_host, '0.4.1', signature), PACKAGE_PATH: package}
    run = Run(world, 'no-newer')
    try:
        wait_until(lambda: world.site.asked(FEED_PATH), 120, 'the feed request')
        check_eq(world.dialogs(seconds=5), [], 'no dialog for the running version')
        check(run.proc.poll() is None, 'the program runs on')
        check_eq(world.site.asked(PACKAGE_PATH), 0, 'nothing downloaded')
        check_eq(world.close_main(), 0, 'the window takes the close request')
        check_eq(run.wait_exit(60), 0, 'exit code')
        check(run.window_state() is not None, 'the window state saved at the normal end')
    finally:
        run.stop()


TESTS = [test_update_installed, test_tampered_package, test_refusals, test_no_newer_version]


def inside(app_host, fixtures, exe, loader, installer, probe):
    tmp = Path(os.environ['VELUNA_HTTPS_TMP'])
    hn.run(['mount', '-t', 'tmpfs', '-o', 'mode=0700', 'veluna-update-at-start', str(tmp)])
    hn.run(['ip', 'link', 'set', 'lo', 'up'])
    certs = tmp / 'certs'
    certs.mkdir()
    ca_key, ca = hn.make_ca(certs, 'public-ca')
    server_cert = hn.make_server_cert(certs, 'app', ca_key, ca, app_host)
    system = Path('/etc/ssl/certs/ca-certificates.crt')
    bundle = tmp / 'ca-certificates.crt'
    bundle.write_bytes((system.read_bytes() if system.exists() else b'') + b'\n' + ca.read_bytes())
    if not system.exists():
        system.parent.mkdir(parents=True, exist_ok=True)
        system.touch()
    hn.run(['mount', '--bind', str(bundle), str(system)])
    hosts = tmp / 'hosts'
    hosts.write_text('127.0.0.1 localhost\n127.0.0.1 %s\n' % app_host)
    hn.run(['mount', '--bind', str(hosts), '/etc/hosts'])

    prefix = hn.overlay_prefix(tmp)

    world = World(tmp, app_host, fixtures, exe, loader, installer, probe)
    own = 'C:\\%s\\' % OWN_FOLDER
    for d in ('Roaming', 'Local', 'Temp'):
        (prefix / 'drive_c' / OWN_FOLDER / d).mkdir(parents=True)
    settings = tmp / 'folders.reg'
    settings.write_text('REGEDIT4\n\n'
                        '[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\'
                        'User Shell Folders]\n"AppData"="%(own)sRoaming"\n"Local AppData"="%(own)sLocal"\n\n'
                        '[HKEY_CURRENT_USER\\Environment]\n"TEMP"="%(own)sTemp"\n"TMP"="%(own)sTemp"\n'
                        % {'own': own.replace('\\', '\\\\')})
    server = hn.Server(('127.0.0.1', 443), handler_for(world.site))
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(str(server_cert[0]), str(server_cert[1]))
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    # A display of our own for wine's windows and xdotool.
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_fd), '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = ':' + f.readline().strip()
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG='-all', DISPLAY=display, LC_ALL='C.UTF-8')
    for proxy in ('http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'all_proxy', 'no_proxy'):
        env.pop(proxy, None)
    world.env = env
    # The first program of this prefix's server also starts wine's services: none of them
    # may hold a pipe of ours.
    subprocess.run(['wine', 'regedit', '/S', windows_path(settings)], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    package = Path(installer).read_bytes()
    keys = tmp / 'keys'
    keys.mkdir()
    signature = sign(Path(fixtures) / 'keys' / 'test.key', package, keys)
    try:
        for test in TESTS:
            if os.environ.get('VELUNA_ONLY') and test.__name__ not in os.environ['VELUNA_ONLY'].split(','):
                continue
            print('=== %s' % test.__name__, flush=True)
            before = len(failures)
            try:
                test(world, signature, package)
            except Exception:
                failures.append(test.__name__)
                traceback.print_exc()
            print('--- %s %s' % ('PASS' if len(failures) == before else 'FAIL', test.__name__), flush=True)
            world.site.requests.clear()
    finally:
        server.shutdown()
        server.server_close()
        # This prefix's own server and the programs it started; then our display.
        subprocess.run(['wineserver', '-k'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(['wineserver', '-w'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xvfb.terminate()
        xvfb.wait(30)
    print('update_at_start: %s (%d failed)' % ('FAILED' if failures else 'ok', len(failures)), flush=True)
    return 1 if failures else 0


def main():
    if len(sys.argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    app_host = sys.argv[1]
    paths = [str(Path(a).resolve()) for a in sys.argv[2:]]
    if os.environ.get(MARK) == os.readlink('/proc/self/ns/net'):
        print('update_at_start: still in the outer network namespace', file=sys.stderr)
        return 1
    if MARK in os.environ:
        return inside(app_host, *paths)
    for tool in ('unshare', 'xdotool', 'Xvfb', 'minisign'):
        if not shutil.which(tool):
            print('update_at_start: %s is needed' % tool, file=sys.stderr)
            return 1
    if os.geteuid() != 0:
        print('update_at_start: needs root (private network and mount namespace)', file=sys.stderr)
        return 1
    tmp = tempfile.mkdtemp(prefix='veluna-update-at-start-')
    env = dict(os.environ, VELUNA_HTTPS_TMP=tmp)
    env[MARK] = os.readlink('/proc/self/ns/net')
    sys.stdout.flush()
    try:
        return subprocess.run(['unshare', '-n', '-m', '--propagation', 'private', '--', sys.executable,
                               str(Path(__file__).resolve()), app_host, *paths], env=env).returncode
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
