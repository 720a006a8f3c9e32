#!/usr/bin/python3
"""End-to-end harness: runs the real `veluna` binary against a fixture "hosted app".

Everything happens inside a private network and mount namespace (root only):
loopback with the app host, the sign-in hosts and one outside host mapped to
127.0.0.1, a test CA bind-mounted over the system bundle, an HTTPS fixture
server on 127.0.0.1:443, Xvfb with openbox, temp HOME/XDG folders and a
recording system opener. Every process started here is stopped by PID.

Standard library only. See README.md beside this file for the API.
"""

import argparse
import collections
import contextlib
import ctypes
import http.server
import json
import os
import posixpath
import re
import select
import shutil
import signal
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
import uuid
from pathlib import Path

PYTHON = '/usr/bin/python3'
HARNESS_DIR = Path(__file__).resolve().parent
FIXTURE_ROOT = HARNESS_DIR.parent / 'fixtures' / 'app'
OUTSIDE_HOST = 'outside.example.test'
SCREEN = (1920, 1080)
# Set (to the outer network namespace) once the runner has re-executed itself.
_NS_MARK = 'VELUNA_E2E_OUTER_NETNS'
SKIP = 77
# How long a wait for something that takes a moment (a page, a script's answer, a window)
# may last: ample for a machine that runs the whole suite in parallel with other work.
WAIT = 60.0

_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)


class HarnessError(Exception):
    pass


class Skip(Exception):
    pass


def log(*parts):
    print('[harness %s]' % time.strftime('%H:%M:%S'), *parts, file=sys.stderr, flush=True)


def _one_line(text, limit):
    text = ' '.join(str(text).split())
    return text if len(text) <= limit else text[:limit - 1] + '…'


def wait_until(fn, timeout, what, interval=0.1):
    """Polls fn until it returns a truthy value; raises HarnessError naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError('timed out after %ss waiting for %s' % (timeout, what))
        time.sleep(interval)


# --------------------------------------------------------------------------
# Configuration


class Config:
    """What the build tells the harness: the binary and the compiled-in hosts."""

    def __init__(self, veluna, app_host, sign_in_hosts, artefacts, outside_host=OUTSIDE_HOST,
                 fixture_root=FIXTURE_ROOT):
        self.veluna = str(veluna) if veluna else None
        self.app_host = app_host
        self.sign_in_hosts = list(sign_in_hosts)
        self.outside_host = outside_host
        self.artefacts = Path(artefacts).resolve()
        self.fixture_root = Path(fixture_root)
        if not app_host or len(self.sign_in_hosts) != 3:
            raise HarnessError('need --app-host and three --sign-in-hosts')

    @staticmethod
    def add_arguments(parser):
        env = os.environ.get
        parser.add_argument('--veluna', default=env('VELUNA_E2E_BINARY'))
        parser.add_argument('--app-host', default=env('VELUNA_E2E_APP_HOST'))
        parser.add_argument('--sign-in-hosts', default=env('VELUNA_E2E_SIGN_IN_HOSTS', ''),
                            help='comma-separated, in the compiled-in order')
        parser.add_argument('--artefacts', default=env('VELUNA_E2E_ARTEFACTS', 'e2e-artefacts'))

    @classmethod
    def from_args(cls, ns):
        hosts = [h for h in (ns.sign_in_hosts or '').split(',') if h]
        return cls(ns.veluna, ns.app_host, hosts, ns.artefacts)

    def host_roles(self):
        roles = {self.app_host: 'app', self.outside_host: 'outside'}
        for h in self.sign_in_hosts:
            roles[h] = 'signin'
        return roles


# --------------------------------------------------------------------------
# Namespace


def _netns():
    return os.readlink('/proc/self/ns/net')


def enter_namespace(argv=None):
    """Re-executes this program inside `unshare -n -m` unless already there.

    Returns only inside the namespace. Raises Skip when that is impossible
    (not root, no unshare)."""
    argv = list(sys.argv if argv is None else argv)
    outer = os.environ.get(_NS_MARK)
    if outer:
        if outer == _netns():
            raise HarnessError('re-executed but still in the outer network namespace')
        return
    if os.geteuid() != 0:
        raise Skip('end-to-end tests need root (private network and mount namespace)')
    if not shutil.which('unshare'):
        raise Skip('unshare is missing')
    env = dict(os.environ)
    env[_NS_MARK] = _netns()
    script = str(Path(argv[0]).resolve())
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvpe('unshare', ['unshare', '-n', '-m', '--propagation', 'private', '--',
                           PYTHON, script] + argv[1:], env)


def _run(argv, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, **kw)


def _setup_loopback():
    _run(['ip', 'link', 'set', 'lo', 'up'])
    # With only 127.0.0.1 on lo, WebKit's name lookups fail; one more address fixes them.
    _run(['ip', 'addr', 'add', '192.0.2.1/32', 'dev', 'lo'])


def _bind_mount(src, dst):
    _run(['mount', '--bind', str(src), str(dst)])


# --------------------------------------------------------------------------
# Processes


def _child_setup():
    # Children die with the harness even when it is killed outright.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    os.setsid()


class Processes:
    """Starts processes and stops each of them, and whatever they left behind, by PID."""

    def __init__(self):
        self._procs = []
        # Orphans of our children (web engine helpers, opener runs) become ours to stop.
        _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def start(self, name, argv, **kw):
        kw.setdefault('stdin', subprocess.DEVNULL)
        proc = subprocess.Popen(argv, preexec_fn=_child_setup, **kw)
        proc.harness_name = name
        self._procs.append(proc)
        log('started %s pid %d' % (name, proc.pid))
        return proc

    def stop(self, proc, grace=5.0):
        if proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.kill(proc.pid, signal.SIGTERM)
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(proc.pid, signal.SIGKILL)
                proc.wait()
        if proc in self._procs:
            self._procs.remove(proc)

    def stop_all(self):
        for proc in reversed(list(self._procs)):
            try:
                self.stop(proc)
            except Exception as e:  # keep stopping the rest
                log('stopping %s failed: %s' % (proc.harness_name, e))
        self.sweep()

    @staticmethod
    def descendants(root=None):
        root = os.getpid() if root is None else root
        parents = {}
        for entry in os.listdir('/proc'):
            if not entry.isdigit():
                continue
            try:
                with open('/proc/%s/stat' % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            ppid = int(stat[stat.rindex(')') + 2:].split()[1])
            parents[int(entry)] = ppid
        found, frontier = [], [root]
        while frontier:
            p = frontier.pop()
            kids = [c for c, pp in parents.items() if pp == p]
            found.extend(kids)
            frontier.extend(kids)
        return found

    def sweep_untracked(self):
        """Kills, by PID, descendants that no tracked (running) process owns."""
        keep = set()
        for proc in self._procs:
            keep.add(proc.pid)
            keep.update(self.descendants(proc.pid))
        self._kill([pid for pid in self.descendants() if pid not in keep])

    def sweep(self):
        """Kills, by PID, every remaining descendant (orphans were reparented to us)."""
        for _ in range(5):
            left = self.descendants()
            if not left:
                return
            self._kill(left)

    @staticmethod
    def _kill(pids):
        for pid in pids:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        # Reap those that are our children (orphans included); others go with their parents.
        deadline = time.monotonic() + 5
        pending = set(pids)
        while pending and time.monotonic() < deadline:
            for pid in list(pending):
                try:
                    done, _ = os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    done = pid
                if done:
                    pending.discard(pid)
            if pending:
                time.sleep(0.05)


# --------------------------------------------------------------------------
# Certificates and host mapping


def make_certificates(folder, hosts):
    """A throw-away CA and one server certificate for all hosts. Returns (ca, cert, key)."""
    folder = Path(folder)
    ca_key, ca_crt = folder / 'ca.key', folder / 'ca.crt'
    key, csr, crt = folder / 'server.key', folder / 'server.csr', folder / 'server.crt'
    ext = folder / 'server.ext'
    _run(['openssl', 'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
          '-nodes', '-keyout', str(ca_key), '-out', str(ca_crt), '-days', '2',
          '-subj', '/CN=VELUNA end-to-end test CA',
          '-addext', 'basicConstraints=critical,CA:TRUE',
          '-addext', 'keyUsage=critical,keyCertSign,cRLSign'])
    _run(['openssl', 'req', '-new', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
          '-nodes', '-keyout', str(key), '-out', str(csr), '-subj', '/CN=%s' % hosts[0]])
    ext.write_text('basicConstraints=critical,CA:FALSE\n'
                   'keyUsage=critical,digitalSignature\n'
                   'extendedKeyUsage=serverAuth\n'
                   'subjectAltName=%s\n' % ','.join('DNS:' + h for h in hosts))
    _run(['openssl', 'x509', '-req', '-in', str(csr), '-CA', str(ca_crt), '-CAkey', str(ca_key),
          '-CAcreateserial', '-out', str(crt), '-days', '2', '-extfile', str(ext)])
    return ca_crt, crt, key


# --------------------------------------------------------------------------
# Fixture server

_TYPES = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
          '.css': 'text/css; charset=utf-8', '.json': 'application/json',
          '.txt': 'text/plain; charset=utf-8', '.svg': 'image/svg+xml', '.png': 'image/png',
          '.bin': 'application/octet-stream'}
_TEMPLATED = {'.html', '.js', '.css', '.json'}


class Response:
    """A canned answer for FixtureServer.route()."""

    def __init__(self, body=b'', status=200, headers=None, content_type='text/plain; charset=utf-8'):
        self.body = body.encode() if isinstance(body, str) else body
        self.status = status
        self.headers = dict(headers or {})
        self.headers.setdefault('Content-Type', content_type)


class FixtureServer:
    """HTTPS server for the fixture app, per-host content by the Host header.

    Files come from <fixture_root>/<role>/ then <fixture_root>/common/, where the
    role is 'app', 'signin' or 'outside'. In .html/.js/.css/.json files the
    markers {{APP_HOST}}, {{SIGN_IN_HOST_0..2}} and {{OUTSIDE_HOST}} are replaced.
    POST /report stores a JSON report; GET /control is the page's long-poll for
    scripts to evaluate (see VelunaApp.eval)."""

    def __init__(self, config, cert, key, address=('127.0.0.1', 443)):
        self.config = config
        self.roles = config.host_roles()
        self.subst = {'{{APP_HOST}}': config.app_host, '{{OUTSIDE_HOST}}': config.outside_host}
        for i, h in enumerate(config.sign_in_hosts):
            self.subst['{{SIGN_IN_HOST_%d}}' % i] = h
        self._lock = threading.Condition()
        self._reports = []
        self._requests = []
        self._routes = {}
        self._closing = False
        # Scripts for the top page: each is bound to the page that last said hello and
        # stays pending until that page replies, so a poll cut off by the engine loses nothing.
        self._current_page = None
        self._pending = []
        self._polls = {}      # page id -> token of its newest poll
        # What happened lately (scripts, replies, pages, requests), told when a test fails.
        self._events = collections.deque(maxlen=400)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(str(cert), str(key))
        server = self

        class Handler(_Handler):
            fixture = server

        self.httpd = _TLSServer(address, Handler, ctx)
        self.thread = threading.Thread(target=self.httpd.serve_forever, name='fixture-server',
                                       daemon=True)

    def start(self):
        self.thread.start()

    def stop(self):
        with self._lock:
            self._closing = True
            self._lock.notify_all()
        self.httpd.shutdown()
        self.httpd.server_close()

    # ---- for tests
    def reset(self):
        with self._lock:
            self._reports.clear()
            self._requests.clear()
            self._routes.clear()
            self._current_page = None
            self._pending.clear()
            self._polls.clear()
            self._events.clear()

    def note(self, text):
        """Adds a line to the record of recent events."""
        with self._lock:
            self._note(text)

    def _note(self, text):
        self._events.append('%s.%03d %s' % (time.strftime('%H:%M:%S'), int(time.time() * 1000) % 1000,
                                            text))

    def events(self):
        with self._lock:
            return list(self._events)

    def route(self, host, path, response):
        """Serves `response` (a Response, or a callable(handler) that writes its own) for
        GET/POST of host+path (path without query)."""
        with self._lock:
            self._routes[(host, path)] = response

    def reports(self, name=None):
        with self._lock:
            return [r for r in self._reports if name is None or r.get('name') == name]

    def requests(self, host=None, path=None):
        with self._lock:
            return [r for r in self._requests
                    if (host is None or r['host'] == host) and (path is None or r['path'] == path)]

    def wait_report(self, name, where=None, timeout=WAIT):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for r in self._reports:
                    if r.get('name') == name and (where is None or where(r)):
                        return r
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = [(r.get('name'), r.get('href')) for r in self._reports]
                    raise HarnessError('no report %r within %ss; reports so far: %s'
                                       % (name, timeout, seen))
                self._lock.wait(left)

    def send_command(self, command, page=None):
        """Queues a script for the top page `page` (default: the newest top page that said hello)."""
        with self._lock:
            command = dict(command, page=page or self._current_page)
            self._pending.append(command)
            self._note('script %s for page %s%s: %s' % (
                command['id'][:8], command['page'], '' if command.get('answer', True) else
                ' (not waited for)', _one_line(command['code'], 160)))
            self._lock.notify_all()

    # ---- for the handler
    def _record_request(self, entry):
        with self._lock:
            self._requests.append(entry)
            if entry['path'] not in ('/report', '/control'):
                self._note('request %s %s%s' % (entry['method'], entry['host'], entry['path']))

    def _add_report(self, report):
        with self._lock:
            self._reports.append(report)
            name = report.get('name')
            if name == 'hello':
                self._note('hello from %s page %s: %s' % ('top' if report.get('top') else 'frame',
                                                          report.get('pageId'), report.get('href')))
            elif name == '__reply':
                self._note('reply to script %s from page %s: %s' % (
                    str(report.get('id'))[:8], report.get('pageId'),
                    ('ok ' + _one_line(json.dumps(report.get('value')), 160)) if report.get('ok')
                    else 'failed: %s' % report.get('error')))
            else:
                self._note('report %r from page %s%s' % (
                    name, report.get('pageId'),
                    ': %s' % report.get('error') if name in ('__page_error', '__bad_report') else ''))
            if name == 'hello' and report.get('top') is True:
                self._current_page = report.get('pageId')
            elif name == '__reply':
                self._pending = [c for c in self._pending if c['id'] != report.get('id')]
            self._lock.notify_all()

    def _next_command(self, page, timeout):
        """Long-poll of a top page; only its newest poll gets its scripts."""
        token = object()
        deadline = time.monotonic() + timeout
        with self._lock:
            self._polls[page] = token
            self._lock.notify_all()
            while True:
                if self._polls.get(page) is not token or self._closing:
                    return None
                for c in self._pending:
                    if c['page'] in (page, None):
                        c['page'] = page
                        self._note('script %s handed to page %s' % (c['id'][:8], page))
                        return {'id': c['id'], 'code': c['code']}
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._lock.wait(left)

    def _file_for(self, host, path):
        role = self.roles.get(host)
        if role is None:
            return None
        rel = posixpath.normpath(urllib.parse.unquote(path)).lstrip('/')
        if rel.startswith('..'):
            return None
        for folder in (role, 'common'):
            base = self.config.fixture_root / folder
            for cand in (rel, rel + '.html', posixpath.join(rel, 'index.html')):
                p = base / cand if cand else base / 'index.html'
                if p.is_file():
                    return p
        return None

    def _content(self, p):
        data = p.read_bytes()
        if p.suffix in _TEMPLATED:
            text = data.decode('utf-8')
            for k, v in self.subst.items():
                text = text.replace(k, v)
            data = text.encode('utf-8')
        return data, _TYPES.get(p.suffix, 'application/octet-stream')


class _TLSServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, ctx):
        self.ctx = ctx
        super().__init__(address, handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        # The handshake runs in the connection's own thread, on first read.
        return self.ctx.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    timeout = 60
    fixture = None

    def log_message(self, fmt, *args):
        pass

    def handle(self):
        try:
            self.connection.do_handshake()
        except (ssl.SSLError, OSError):
            return
        with contextlib.suppress(ssl.SSLError, ConnectionError, TimeoutError):
            super().handle()

    def _host(self):
        return (self.headers.get('Host') or '').split(':')[0].lower()

    def _send(self, status, body=b'', headers=None):
        self.send_response(status)
        headers = dict(headers or {})
        headers.setdefault('Cache-Control', 'no-store')
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)

    def _dispatch(self):
        fx = self.fixture
        host = self._host()
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        fx._record_request({'host': host, 'path': url.path, 'query': url.query,
                            'method': self.command, 'headers': dict(self.headers.items()),
                            'time': time.time()})
        cors = {'Access-Control-Allow-Origin': '*'}
        if self.command == 'OPTIONS':
            return self._send(204, headers=dict(cors, **{
                'Access-Control-Allow-Methods': 'GET, POST',
                'Access-Control-Allow-Headers': '*'}))
        with fx._lock:
            route = fx._routes.get((host, url.path))
        if route is not None:
            if callable(route):
                return route(self)
            return self._send(route.status, route.body, route.headers)
        if url.path == '/report' and self.command == 'POST':
            try:
                report = json.loads(body.decode('utf-8'))
                if not isinstance(report, dict):
                    raise ValueError('not an object')
            except ValueError as e:
                report = {'name': '__bad_report', 'error': str(e), 'raw': body[:200].decode('latin-1')}
            report['_host'] = host
            report['_origin'] = self.headers.get('Origin')
            fx._add_report(report)
            return self._send(204, headers=cors)
        if url.path == '/control' and self.command == 'GET':
            q = urllib.parse.parse_qs(url.query)
            cmd = fx._next_command(q.get('page', [''])[0], 20.0)
            if cmd is None:
                return self._send(204, headers=cors)
            return self._send(200, json.dumps(cmd).encode(),
                              dict(cors, **{'Content-Type': 'application/json'}))
        if self.command in ('GET', 'HEAD'):
            p = fx._file_for(host, url.path)
            if p is not None:
                data, ctype = fx._content(p)
                return self._send(200, data, {'Content-Type': ctype})
        return self._send(404, b'not found', {'Content-Type': 'text/plain'})

    do_GET = do_POST = do_HEAD = do_OPTIONS = _dispatch


# --------------------------------------------------------------------------
# X display


def _x(display, argv, check=True):
    env = dict(os.environ, DISPLAY=display, LC_ALL='C.UTF-8')
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=30)
    if check and r.returncode != 0:
        raise HarnessError('%s failed: %s' % (' '.join(argv), r.stderr.decode(errors='replace')))
    return r.stdout.decode('utf-8', errors='replace')


class Display:
    """Xvfb (free display number through -displayfd) with openbox, or an existing display."""

    def __init__(self, procs, home, existing=None):
        self.procs = procs
        self.home = home
        self.name = existing
        self.own = existing is None

    def start(self):
        if not self.own:
            return
        # Xvfb picks a free display number, but servers starting at the same moment in the
        # other tests' network namespaces can pick the same one (only their files in /tmp
        # are shared), and one of them then ends at once. A server that ends before
        # reporting its display is started again; its own words say why.
        for _ in range(5):
            name, said = self._start_xvfb()
            if name:
                break
        else:
            raise HarnessError('Xvfb exited before reporting its display, five times; it said: ' + said)
        self.name = name
        env = dict(os.environ, DISPLAY=self.name, HOME=str(self.home))
        self.wm = self.procs.start('openbox', ['openbox', '--sm-disable'], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: '_NET_SUPPORTING_WM_CHECK(WINDOW)' in
                   _x(self.name, ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], check=False),
                   30, 'openbox to manage the screen')

    def _start_xvfb(self):
        """(':N', '') once Xvfb reports its display; (None, its error output) if it ends first."""
        r, w = os.pipe()
        err = tempfile.TemporaryFile()
        self.xvfb = self.procs.start('Xvfb', [
            'Xvfb', '-displayfd', str(w), '-screen', '0', '%dx%dx24' % SCREEN,
            '-nolisten', 'tcp', '-noreset'], pass_fds=(w,),
            stdout=subprocess.DEVNULL, stderr=err)
        os.close(w)
        buf = b''
        deadline = time.monotonic() + 30
        try:
            while not buf.endswith(b'\n'):
                ready, _, _ = select.select([r], [], [], max(0.0, deadline - time.monotonic()))
                if not ready:
                    raise HarnessError('Xvfb did not report its display')
                chunk = os.read(r, 64)
                if not chunk:
                    self.procs.stop(self.xvfb)
                    err.seek(0)
                    said = err.read().decode(errors='replace').strip()
                    log('Xvfb ended before reporting its display: ' + said)
                    return None, said
                buf += chunk
        finally:
            os.close(r)
            err.close()
        return ':' + buf.decode().strip(), ''

    def run(self, argv, check=True):
        return _x(self.name, argv, check)

    def client_list(self):
        out = self.run(['xprop', '-root', '-notype', '_NET_CLIENT_LIST'], check=False)
        if '#' not in out:
            return []
        return [int(x.strip(), 16) for x in out.split('#', 1)[1].split(',') if x.strip()]

    def window_pid(self, wid):
        out = self.run(['xprop', '-id', str(wid), '-notype', '_NET_WM_PID'], check=False)
        try:
            return int(out.split('=')[1])
        except (IndexError, ValueError):
            return None

    def screenshot(self, path):
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        self.run(['import', '-window', 'root', str(path)])
        return path


# --------------------------------------------------------------------------
# The sandbox: namespace set-up, server, display


class Sandbox:
    """Everything around veluna for one test process. Use as a context manager."""

    def __init__(self, config, display=None):
        self.config = config
        self.procs = Processes()
        self.tmp = Path(tempfile.mkdtemp(prefix='veluna-e2e-'))
        self._display_name = display
        self.server = None
        self.display = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        cfg = self.config
        if os.environ.get(_NS_MARK) is None:
            raise HarnessError('Sandbox used outside the private namespace: call enter_namespace()')
        _setup_loopback()
        hosts = [cfg.app_host] + cfg.sign_in_hosts + [cfg.outside_host]
        certs = self.tmp / 'certs'
        certs.mkdir()
        ca, crt, key = make_certificates(certs, hosts)
        self.ca = ca
        bundle = self.tmp / 'ca-certificates.crt'
        system = Path('/etc/ssl/certs/ca-certificates.crt')
        bundle.write_bytes((system.read_bytes() if system.exists() else b'') + b'\n' + ca.read_bytes())
        if not system.exists():
            system.parent.mkdir(parents=True, exist_ok=True)
            system.touch()
        _bind_mount(bundle, system)
        hosts_file = self.tmp / 'hosts'
        hosts_file.write_text('127.0.0.1 localhost\n::1 localhost\n' +
                              ''.join('127.0.0.1 %s\n' % h for h in hosts))
        _bind_mount(hosts_file, '/etc/hosts')
        self.server = FixtureServer(cfg, crt, key)
        self.server.start()
        if self._display_name is None:
            # Xvfb -displayfd takes the first number free in this network namespace and
            # replaces the socket file of that number: keep socket files private too.
            if not os.path.isdir('/tmp/.X11-unix'):
                os.makedirs('/tmp/.X11-unix')
                os.chmod('/tmp/.X11-unix', 0o1777)
            _run(['mount', '-t', 'tmpfs', '-o', 'mode=1777,size=1m', 'veluna-e2e-x11', '/tmp/.X11-unix'])
        wm_home = self.tmp / 'wm-home'
        wm_home.mkdir()
        self.display = Display(self.procs, wm_home, existing=self._display_name)
        self.display.start()
        log('sandbox ready: display %s, fixture server on 127.0.0.1:443' % self.display.name)

    def close(self):
        self.procs.stop_all()
        if self.server is not None:
            with contextlib.suppress(Exception):
                self.server.stop()
            self.server = None
        shutil.rmtree(self.tmp, ignore_errors=True)

    def launch(self, name, env=None, args=(), wait_window=True, same_user_as=None):
        """Starts veluna with fresh HOME/XDG folders and a fresh fixture server state; returns
        a VelunaApp (context manager). `same_user_as`: an earlier VelunaApp whose folders, opener
        log and server state this run shares (a second start of the same user)."""
        app = VelunaApp(self, name, env or {}, list(args), same_user_as)
        try:
            app.start(wait_window)
        except BaseException:
            app.failure_screenshot()
            app.close()
            app.failure_report()
            raise
        return app


# --------------------------------------------------------------------------
# One run of veluna

_OPENER_DESKTOP = 'veluna-test-opener.desktop'
_OPENER_SCHEMES = ('http', 'https', 'mailto', 'tel')


class VelunaApp:
    def __init__(self, sandbox, name, env, args, same_user_as=None):
        self.sandbox = sandbox
        self.config = sandbox.config
        self.server = sandbox.server
        self.display = sandbox.display
        self.name = name
        self.artefacts = self.config.artefacts / name
        self.extra_env = env
        self.args = args
        self.proc = None
        self._window = None
        self.first = same_user_as
        self.home = same_user_as.home if same_user_as else sandbox.tmp / ('run-' + name)

    # ---- life cycle
    def start(self, wait_window=True):
        cfg = self.config
        if not cfg.veluna or not os.access(cfg.veluna, os.X_OK):
            raise HarnessError('veluna binary not found at %r (build the target veluna)' % cfg.veluna)
        if self.first is None and self.proc is None:
            shutil.rmtree(self.artefacts, ignore_errors=True)
        self.artefacts.mkdir(parents=True, exist_ok=True)
        if self.first is None:
            self.server.reset()
        h = self.home
        dirs = {k: h / v for k, v in (('HOME', 'home'), ('XDG_CONFIG_HOME', 'config'),
                                      ('XDG_DATA_HOME', 'data'), ('XDG_CACHE_HOME', 'cache'),
                                      ('XDG_RUNTIME_DIR', 'runtime'))}
        for d in dirs.values():
            d.mkdir(parents=True, exist_ok=True)
        os.chmod(dirs['XDG_RUNTIME_DIR'], 0o700)
        if self.first is None:
            self.opener_file = self.artefacts / 'opener.log'
            self.opener_file.write_text('')
            self._install_opener(dirs)
        else:
            self.opener_file = self.first.opener_file
        env = {'PATH': os.environ.get('PATH', '/usr/sbin:/usr/bin:/sbin:/bin'),
               'LANG': 'C.UTF-8', 'DISPLAY': self.display.name,
               'GSETTINGS_BACKEND': 'memory', 'NO_AT_BRIDGE': '1',
               'DBUS_SESSION_BUS_ADDRESS': 'unix:path=/nonexistent',
               'WEBKIT_DISABLE_COMPOSITING_MODE': '1'}
        if not self.display.own and os.environ.get('XAUTHORITY'):
            env['XAUTHORITY'] = os.environ['XAUTHORITY']
        env.update({k: str(v) for k, v in dirs.items()})
        env.update(self.extra_env)
        self.env = env
        # Appended to: a test that starts this run again keeps the earlier output.
        self.stdout = open(self.artefacts / 'veluna.log', 'ab')
        self.stdout.write(('--- veluna %sstarted by the harness at %s\n' % (
            ''.join(a + ' ' for a in self.args), time.strftime('%H:%M:%S'))).encode())
        self.stdout.flush()
        self.proc = self.sandbox.procs.start('veluna', [cfg.veluna] + self.args, env=env,
                                             cwd=str(dirs['HOME']), stdout=self.stdout,
                                             stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        self.server.note('veluna %s started, pid %d' % (self.name, self.pid))
        if wait_window:
            self.window()

    def _install_opener(self, dirs):
        bindir = self.home / 'bin'
        bindir.mkdir(exist_ok=True)
        recorder = bindir / 'open-recorder'
        recorder.write_text('#!/bin/sh\nfor a in "$@"; do printf \'%%s\\n\' "$a" >> %s; done\n'
                            % _shell_quote(str(self.opener_file)))
        recorder.chmod(0o755)
        apps = dirs['XDG_DATA_HOME'] / 'applications'
        apps.mkdir(parents=True, exist_ok=True)
        (apps / _OPENER_DESKTOP).write_text(
            '[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\n'
            'Exec=%s %%u\nMimeType=%s\n' % (recorder,
                                            ''.join('x-scheme-handler/%s;' % s for s in _OPENER_SCHEMES)))
        (dirs['XDG_CONFIG_HOME'] / 'mimeapps.list').write_text(
            '[Default Applications]\n' +
            ''.join('x-scheme-handler/%s=%s\n' % (s, _OPENER_DESKTOP) for s in _OPENER_SCHEMES) +
            '[Added Associations]\n' +
            ''.join('x-scheme-handler/%s=%s;\n' % (s, _OPENER_DESKTOP) for s in _OPENER_SCHEMES))

    def close(self):
        if self.proc is not None:
            code = self.proc.poll()
            self.server.note('veluna %s (pid %d) %s' % (
                self.name, self.pid, 'stopped by the harness' if code is None
                else 'had exited with code %s' % code))
            self.sandbox.procs.stop(self.proc)
            self.sandbox.procs.sweep_untracked()
        with contextlib.suppress(Exception):
            self.stdout.close()
        with contextlib.suppress(Exception):
            (self.artefacts / 'requests.json').write_text(
                json.dumps([{k: v for k, v in r.items() if k != 'headers'}
                            for r in self.server.requests()], indent=1))
            (self.artefacts / 'reports.json').write_text(
                json.dumps(self.server.reports(), indent=1, ensure_ascii=False))
            (self.artefacts / 'events.txt').write_text('\n'.join(self.server.events()) + '\n')

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        failed = exc[0] is not None and issubclass(exc[0], Exception)
        if failed:
            self.failure_screenshot()
        self.close()
        if failed:
            self.failure_report()

    def failure_screenshot(self):
        with contextlib.suppress(Exception):
            self.screenshot('failure', settle=False)

    def failure_report(self, events=80):
        """Tells, for a failing test, what veluna printed and what the harness saw last."""
        with contextlib.suppress(Exception):
            text = self.log_text()
            lines = [l for l in text.splitlines() if l.strip()]
            said = [l for l in lines if not l.startswith('--- veluna ')]
            log('veluna output (%s; last 4000 characters of %s):\n%s' % (
                'the program printed nothing' if not said else '%d lines' % len(said),
                self.artefacts / 'veluna.log', text[-4000:]))
        with contextlib.suppress(Exception):
            seen = self.server.events()
            log('harness events (last %d of %d; all in %s):\n  %s' % (
                min(events, len(seen)), len(seen), self.artefacts / 'events.txt',
                '\n  '.join(seen[-events:])))

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout=WAIT):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError('veluna did not exit within %ss' % timeout)
        self.server.note('veluna %s (pid %d) exited with code %s' % (self.name, self.pid, code))
        return code

    def log_text(self):
        """What veluna printed (every start of this run), as the file holds it."""
        with contextlib.suppress(OSError):
            return (self.artefacts / 'veluna.log').read_text(errors='replace')
        return ''

    # ---- addresses
    def app_url(self, path='/'):
        return 'https://%s%s' % (self.config.app_host, path)

    def sign_in_url(self, index, path='/'):
        return 'https://%s%s' % (self.config.sign_in_hosts[index], path)

    def outside_url(self, path='/'):
        return 'https://%s%s' % (self.config.outside_host, path)

    # ---- the page
    def wait_report(self, name, where=None, timeout=WAIT):
        """Waits for a report that a page posted to /report ({name: ..., ...})."""
        self._check_alive()
        try:
            return self.server.wait_report(name, where, timeout)
        except HarnessError:
            self._check_alive()
            raise

    def reports(self, name=None):
        return self.server.reports(name)

    def requests(self, host=None, path=None):
        return self.server.requests(host, path)

    def wait_page(self, path, host=None, timeout=WAIT, other_than=None):
        """Waits until a fixture page with this path (and host, default APP_HOST) has loaded
        as the top document; returns its 'hello' report. `other_than`: a hello report (or
        page id, or a set of page ids) of earlier loads that do not count."""
        host = host or self.config.app_host
        if isinstance(other_than, dict):
            other_than = other_than.get('pageId')
        skip = set(other_than) if isinstance(other_than, (set, list, tuple)) else {other_than}

        def match(r):
            u = urllib.parse.urlsplit(r.get('href', ''))
            return (r.get('top') and u.hostname == host and u.path == path
                    and r.get('pageId') not in skip)
        return self.wait_report('hello', match, timeout)

    def eval(self, script, timeout=WAIT, page=None):
        """Runs `script` as the body of an async function in the top page and returns its JSON
        result; a thrown error raises HarnessError. The script goes to the newest top page that
        has reported 'hello' (wait_page first after a navigation) or to the page id given.

        Only for scripts whose page outlives their answer: a script that may end the page or
        the program (a navigation, a reload, closing the window) goes by send_script, and the
        test waits for what follows (the new page's hello, the exit)."""
        ending = _PAGE_ENDING.search(script)
        if ending:
            raise HarnessError('app.eval of a script that may end the page (%r): its answer can be '
                               'lost; use send_script and wait for what follows' % ending.group(0))
        cid = uuid.uuid4().hex
        self.server.send_command({'id': cid, 'code': script}, page)
        r = self.wait_report('__reply', lambda r: r.get('id') == cid, timeout)
        if not r.get('ok'):
            raise HarnessError('page script failed: %s' % r.get('error'))
        return r.get('value')

    def send_script(self, script, page=None):
        """Queues a script for the top page and returns at once, waiting for no answer: for
        scripts that may end the page or the program (navigations, reloads, closing the
        window, the updater's hand-over), whose answer can be lost with the page. The page
        runs it once; the test then waits for what the user would see."""
        self.server.send_command({'id': uuid.uuid4().hex, 'code': script, 'answer': False}, page)

    def navigate(self, url, timeout=WAIT):
        """Sends the top page to `url` (a fixture page) and waits for the new page's hello."""
        before = {r.get('pageId') for r in self.reports('hello')}
        self.send_script('location.href = %s;' % json.dumps(url))
        u = urllib.parse.urlsplit(url)
        return self.wait_page(u.path, host=u.hostname, timeout=timeout, other_than=before)

    def bridge_call(self, command, args=None, timeout=WAIT):
        """Calls window.PageBridge.bridge_call from the top page. Returns
        {'outcome': 'resolved', 'value': ...} or {'outcome': 'rejected', 'error': ..., 'type': ...}
        or {'outcome': 'no-bridge'}."""
        return self.eval('return await fixtureBridgeCall(%s, %s);'
                         % (json.dumps(command), json.dumps(args if args is not None else {})),
                         timeout)

    def serve(self, host, path, response):
        """Adds a route to the fixture server (a Response or callable(handler))."""
        self.server.route(host, path, response)

    # ---- the opener
    def opener_log(self):
        return [l for l in self.opener_file.read_text().splitlines() if l]

    def wait_opener(self, url, timeout=WAIT):
        return wait_until(lambda: url in self.opener_log(), timeout,
                          'the system opener to receive %s (got %s)' % (url, self.opener_log()))

    # ---- the window
    def windows(self):
        """Managed top-level windows of this veluna process (openbox's client list)."""
        return [w for w in self.display.client_list() if self.display.window_pid(w) == self.pid]

    def window(self, timeout=WAIT):
        """The one window of veluna, once it is mapped and managed."""
        def find():
            self._check_alive()
            for w in self.windows():
                if self.geometry(w).get('map_state') == 'IsViewable':
                    return w
            return None
        self._window = wait_until(find, timeout, 'the veluna window to show')
        return self._window

    def geometry(self, wid=None):
        """xwininfo of the window: x, y (absolute), width, height, map_state."""
        wid = wid or self._window or self.window()
        out = self.display.run(['xwininfo', '-id', str(wid)], check=False)
        g = {}
        for line in out.splitlines():
            k, _, v = line.strip().partition(':')
            v = v.strip()
            if k == 'Absolute upper-left X':
                g['x'] = int(v)
            elif k == 'Absolute upper-left Y':
                g['y'] = int(v)
            elif k == 'Width':
                g['width'] = int(v)
            elif k == 'Height':
                g['height'] = int(v)
            elif k == 'Map State':
                g['map_state'] = v
        return g

    def prop(self, name, wid=None):
        """Raw xprop text of one property of the window ('' when unset)."""
        wid = wid or self._window or self.window()
        out = self.display.run(['xprop', '-id', str(wid), '-notype', name], check=False)
        return '' if 'not found' in out or 'no such atom' in out else out.strip()

    def title(self, wid=None):
        out = self.prop('_NET_WM_NAME', wid)
        v = out.partition('=')[2].strip()
        if not (v.startswith('"') and v.endswith('"')):
            return None
        # xprop (run in a UTF-8 locale) prints the text as is, escaping only quotes and backslashes.
        return v[1:-1].replace('\\"', '"').replace('\\\\', '\\')

    def wm_state(self, wid=None):
        """Set of _NET_WM_STATE atoms, plus 'Iconic' when WM_STATE says so."""
        state = set(x.strip() for x in self.prop('_NET_WM_STATE', wid).partition('=')[2].split(',')
                    if x.strip())
        if 'Iconic' in self.prop('WM_STATE', wid):
            state.add('Iconic')
        return state

    def is_maximized(self, wid=None):
        s = self.wm_state(wid)
        return '_NET_WM_STATE_MAXIMIZED_VERT' in s and '_NET_WM_STATE_MAXIMIZED_HORZ' in s

    def is_minimized(self, wid=None):
        s = self.wm_state(wid)
        return '_NET_WM_STATE_HIDDEN' in s or 'Iconic' in s

    def frame_extents(self, wid=None):
        v = self.prop('_NET_FRAME_EXTENTS', wid).partition('=')[2]
        return tuple(int(x) for x in v.split(',')) if v.strip() else None

    def decorations_hint(self, wid=None):
        """The decorations field of _MOTIF_WM_HINTS, or None when the window sets none."""
        v = self.prop('_MOTIF_WM_HINTS', wid).partition('=')[2]
        fields = [int(x, 0) for x in v.split(',') if x.strip()]
        if len(fields) < 3 or not fields[0] & 2:
            return None
        return fields[2]

    def element_center(self, selector):
        """Screen coordinates of the centre of a page element (top document)."""
        r = self.eval('const e = document.querySelector(%s); if (!e) throw new Error("no element");'
                      'e.scrollIntoView({block: "center"}); const b = e.getBoundingClientRect();'
                      'return [b.left + b.width / 2, b.top + b.height / 2, devicePixelRatio];'
                      % json.dumps(selector))
        g = self.geometry()
        return int(g['x'] + r[0] * r[2]), int(g['y'] + r[1] * r[2])

    def click(self, selector, button=1):
        """A real pointer click (a user gesture) on a page element."""
        x, y = self.element_center(selector)
        self.xdotool('mousemove', str(x), str(y))
        self.xdotool('click', str(button))

    def xdotool(self, *args):
        return self.display.run(['xdotool'] + list(args))

    def activate(self):
        self.xdotool('windowactivate', '--sync', str(self._window or self.window()))

    def wait_painted(self, timeout=WAIT):
        """Waits until the top page has loaded and drawn a frame."""
        self.eval('if (document.readyState !== "complete")'
                  '  await new Promise(function (ok) { addEventListener("load", ok, {once: true}); });'
                  'await new Promise(function (ok) {'
                  '  requestAnimationFrame(function () { requestAnimationFrame(ok); }); });',
                  timeout)

    def screenshot(self, label='screen', settle=True):
        """Saves the whole screen as <artefacts>/<label>.png; `settle` first lets the page
        finish loading and painting (best effort)."""
        if settle and self.alive():
            with contextlib.suppress(HarnessError):
                self.wait_painted(timeout=10)
        p = self.display.screenshot(self.artefacts / ('%s.png' % label))
        log('screenshot %s' % p)
        return p

    def _check_alive(self):
        if self.proc is not None and self.proc.poll() is not None:
            raise HarnessError('veluna exited with code %s; log:\n%s'
                               % (self.proc.returncode, self.log_text()[-4000:]))


# Scripts that may end the top page or the program: never sent by app.eval.
_PAGE_ENDING = re.compile(r'\blocation\s*(\.\s*href\s*)?=(?!=)|\blocation\s*\.\s*(assign|replace|reload)\b'
                          r'|\bhistory\s*\.\s*(back|forward|go)\b|\.submit\s*\(|plugin:window\|close')


def _shell_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


# --------------------------------------------------------------------------
# Test runner


def check(cond, message):
    if not cond:
        raise AssertionError(message)


def check_eq(actual, expected, what):
    if actual != expected:
        raise AssertionError('%s: expected %r, got %r' % (what, expected, actual))


def run_tests(tests, argv=None):
    """Entry point of a test file: runs each test(app) with its own veluna in one sandbox.

    Exit codes: 0 all passed, 1 a failure, 77 skipped (no root / no namespaces)."""
    parser = argparse.ArgumentParser()
    Config.add_arguments(parser)
    parser.add_argument('--only', action='append', help='run only these tests')
    ns = parser.parse_args(sys.argv[1:] if argv is None else argv)
    try:
        enter_namespace()
    except Skip as e:
        print('SKIP:', e)
        sys.exit(SKIP)
    config = Config.from_args(ns)
    if not config.veluna or not os.access(config.veluna, os.X_OK):
        print('veluna binary not found at %r (build the target veluna)' % config.veluna)
        sys.exit(1)
    stem = Path(sys.argv[0]).stem
    failed = []
    # Whatever happens (even SIGTERM from the test driver), everything stops by PID.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    with Sandbox(config) as sandbox:
        for test in tests:
            name = test.__name__
            if ns.only and name not in ns.only:
                continue
            log('=== %s' % name)
            try:
                opts = dict(getattr(test, 'launch', {}))
                if callable(opts.get('env')):
                    opts['env'] = opts['env'](config)
                with sandbox.launch('%s/%s' % (stem, name), **opts) as app:
                    test(app)
                log('--- PASS %s' % name)
            except Exception:
                failed.append(name)
                log('--- FAIL %s\n%s' % (name, traceback.format_exc()))
    if failed:
        log('failed: %s' % ', '.join(failed))
        sys.exit(1)
    log('all passed')


def launch_with(**kw):
    """Decorator: options for Sandbox.launch of one test: env={...} (or a function of the
    Config giving it) and args=[...]."""
    def wrap(fn):
        fn.launch = kw
        return fn
    return wrap


# --------------------------------------------------------------------------
# Demo: veluna against the fixture app, until it exits


def _usable_display(name):
    if not name or not name.startswith(':'):
        return None   # a TCP display is out of reach from the private network namespace
    r = subprocess.run(['xdpyinfo'] if shutil.which('xdpyinfo') else ['xprop', '-root', '_NET_SUPPORTED'],
                       env=dict(os.environ, DISPLAY=name), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return name if r.returncode == 0 else None


def demo(argv=None):
    parser = argparse.ArgumentParser(description='Start veluna against the fixture app.')
    Config.add_arguments(parser)
    parser.add_argument('--xvfb', action='store_true', help='use Xvfb even when a display is set')
    ns = parser.parse_args(argv)
    # Decide on the user's display before leaving its network namespace.
    display = None if ns.xvfb else _usable_display(os.environ.get('DISPLAY'))
    if os.environ.get(_NS_MARK) is None and display is None:
        os.environ.pop('DISPLAY', None)
    try:
        enter_namespace([sys.argv[0], 'demo'] + (sys.argv[2:] if argv is None else argv))
    except Skip as e:
        print('demo: %s' % e, file=sys.stderr)
        sys.exit(1)
    config = Config.from_args(ns)
    display = None if ns.xvfb else (os.environ.get('DISPLAY') or None)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    code = 1
    try:
        with Sandbox(config, display=display) as sandbox:
            # A user's display may have no window manager to list the window: wait for the page.
            with sandbox.launch('demo', wait_window=False) as app:
                try:
                    app.wait_page('/desktop', timeout=60)
                    if sandbox.display.own:
                        app.window(timeout=60)
                    where = 'veluna is running on display %s' % sandbox.display.name
                    if sandbox.display.own:
                        where += '; screenshot: %s' % app.screenshot('demo')
                    print(where, flush=True)
                except HarnessError as e:
                    print('demo: %s' % e, file=sys.stderr, flush=True)
                try:
                    code = app.proc.wait()
                except KeyboardInterrupt:
                    code = 0
                for url in app.opener_log():
                    print('handed to the system opener: %s' % url)
    except HarnessError as e:
        print('demo: %s' % e, file=sys.stderr)
    sys.exit(code)


if __name__ == '__main__':
    if len(sys.argv) > 1 and sys.argv[1] == 'demo':
        demo(sys.argv[2:])
    else:
        print('usage: veluna_harness.py demo --veluna BIN --app-host H --sign-in-hosts A,B,C '
              '[--artefacts DIR] [--xvfb]', file=sys.stderr)
        sys.exit(2)
