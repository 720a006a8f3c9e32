#!/usr/bin/python3
"""A refused top-level navigation leaves the page as it was, whatever started it.

Each case runs in the same start document: it marks the document, starts a slow request,
starts the navigation, then checks that the document is still the one it marked, that the
slow request completed and that the system opener got exactly what the policy hands over.
"""
import contextlib
import json
import os
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'harness'))
import veluna_harness as vh  # noqa: E402
from veluna_harness import check, check_eq  # noqa: E402

SLOW_SECONDS = 1.5


def _slow(handler):
    time.sleep(SLOW_SECONDS)
    handler._send(200, b'slow-done', {'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*'})


def _targets(app):
    """Refused addresses: (name, address, handed to the system opener)."""
    cfg = app.config
    return [
        ('outside', app.outside_url('/landing'), True),
        ('http', 'http://%s/desktop' % cfg.app_host, True),
        ('port-8443', 'https://%s:8443/desktop' % cfg.app_host, True),
        ('mailto', 'mailto:someone@example.test', True),
        ('tel', 'tel:+82-2-1234-5678', True),
        ('data', 'data:text/html,<p>data</p>', False),
        ('about-blank', 'about:blank', False),
        ('ftp', 'ftp://ftp.example.test/x', False),
        ('ws', 'ws://ws.example.test/x', False),
        ('view-source', 'view-source:%s' % app.outside_url('/landing'), False),
        ('custom', 'veluna-test:thing', False),
    ]


# The document is known by a token, an element holding it and its own identity (not by
# performance.timeOrigin, which WebKit can read differently within one document).
MARK = '''
  if (!window.__tok) {
    window.__tok = Math.random().toString(36).slice(2);
    window.__doc = document;
    const el = document.createElement('div');
    el.id = 'refusal-token';
    el.textContent = window.__tok;
    document.body.appendChild(el);
  }
  return window.__tok;
'''

STATE = '''
  const el = document.getElementById('refusal-token');
  return {tok: window.__tok || null, el: el ? el.textContent : null,
          doc: window.__doc === document};
'''

# Starts a slow request, then `go` (a script) while the request is on its way. The
# requests of all cases run side by side; their ends are read before the page is left.
START = '''
  const slow = window.__slow = window.__slow || {}, name = %s;
  slow[name] = 'pending';
  fetch(location.origin + '/slow?case=' + encodeURIComponent(name), {cache: 'no-store'})
    .then(function (r) { return r.text(); })
    .then(function (t) { slow[name] = 'done:' + t; }, function (e) { slow[name] = 'failed:' + e; });
  %s
  return null;
'''

SLOW = '''
  const slow = window.__slow || {};
  if (Object.values(slow).indexOf('pending') >= 0) return null;
  window.__slow = {};
  return {ends: slow};
'''


class Run:
    """Cases in one veluna run; the opener log and the page are checked after each."""

    def __init__(self, app):
        self.app = app
        self.opened = []
        self.failures = []
        self.markers = 0
        self.tok = None

    def mark(self):
        self.tok = self.app.eval(MARK)

    def start(self, name, go=''):
        """Starts the slow request, then `go`. A script that navigates is sent without waiting
        for its answer (which the navigation could cancel); settle() waits for its outcome."""
        script = START % (json.dumps(name), go)
        if go:
            self.app.send_script(script)
        else:
            self.app.eval(script)

    def settle(self, handed):
        """Waits until the navigation's decision is surely made: the opener got the address, or
        a later hand-over, decided after it, arrived."""
        app = self.app
        if handed is None:
            self.markers += 1
            handed = self.app.outside_url('/after-%d' % self.markers)
            app.send_script('location.href = %s;' % json.dumps(handed))
        self.opened.append(handed)
        vh.wait_until(lambda: len(app.opener_log()) >= len(self.opened), vh.WAIT,
                      'the system opener to receive %s' % handed)

    def check_same(self, name):
        app = self.app
        try:
            state = app.eval(STATE)
            want = {'tok': self.tok, 'el': self.tok, 'doc': True}
            if state != want:
                vh.log('case %s: %r' % (name, state))
                self.failures.append('%s: page %r, expected %r' % (name, state, want))
        except vh.HarnessError as e:
            self.failures.append('%s: the page is gone (%s)' % (name, e))
        if app.opener_log() != self.opened:
            self.failures.append('%s: opener got %r, expected %r' % (name, app.opener_log(), self.opened))
            self.opened = app.opener_log()
        if self.failures and self.failures[-1].startswith(name + ':'):
            self.recover()

    def check_slow(self):
        """Every slow request of this document's cases came back whole."""
        with contextlib.suppress(vh.HarnessError):
            ends = vh.wait_until(lambda: self.app.eval(SLOW), vh.WAIT, 'the slow requests to end')
            self.failures.extend('%s: slow request %s' % (name, end)
                                 for name, end in ends['ends'].items() if end != 'done:slow-done')

    def recover(self):
        # Back to a fresh start document so that the next cases are judged on their own.
        app = self.app
        self.check_slow()
        before = {r.get('pageId') for r in app.reports('hello')}
        app.send_script('location.href = %s;' % json.dumps(app.app_url('/desktop')))
        app.wait_page('/desktop', other_than=before)
        self.mark()

    def case(self, name, go, handed, slow=True):
        if slow:
            self.start(name, go)
        else:
            self.app.send_script(go)
        self.settle(handed)
        self.check_same(name)

    def finish(self, what):
        app = self.app
        self.check_slow()
        check_eq(app.reports('landing'), [], 'outside pages shown (%s)' % what)
        check_eq([r['path'] for r in app.requests(host=app.config.outside_host)], [],
                 'requests to the outside host (%s)' % what)
        check_eq(len(app.windows()), 1, 'windows of veluna (%s)' % what)
        check(not self.failures, 'cases that did not leave the page as it was:\n  ' +
              '\n  '.join(self.failures))


def _go_script(kind, url):
    u = json.dumps(url)
    return {
        'href': 'location.href = %s;' % u,
        'assign': 'location.assign(%s);' % u,
        'replace': 'location.replace(%s);' % u,
        'meta': ('const m = document.createElement("meta"); m.httpEquiv = "refresh";'
                 'm.content = "0;url=" + %s; document.head.appendChild(m);' % u),
        'form-get': ('const f = document.createElement("form"); f.method = "get"; f.action = %s;'
                     'f.innerHTML = "<input name=q value=1>"; document.body.appendChild(f); f.submit();' % u),
        'form-post': ('const f = document.createElement("form"); f.method = "post"; f.action = %s;'
                      'f.innerHTML = "<input name=q value=1>"; document.body.appendChild(f); f.submit();' % u),
        'form-new-window': ('const f = document.createElement("form"); f.method = "get"; f.target = "_blank";'
                            'f.action = %s; f.innerHTML = "<input name=q value=1>";'
                            'document.body.appendChild(f); f.submit();' % u),
        'frame-top-location': 'document.getElementById("app-frame").contentWindow.eval("top.location.href = " + JSON.stringify(%s));' % u,
        'frame-top-link': ('const d = document.getElementById("app-frame").contentDocument;'
                           'const a = d.createElement("a"); a.href = %s; a.target = "_top"; d.body.appendChild(a); a.click();' % u),
    }[kind]


def test_routes_started_by_the_page(app):
    app.wait_page('/desktop')
    app.serve(app.config.app_host, '/slow', _slow)
    run = Run(app)
    run.mark()
    targets = _targets(app)
    for kind in ('href', 'assign', 'replace'):
        for name, url, handed in targets:
            run.case('%s %s' % (kind, name), _go_script(kind, url), url if handed else None)
    for name, url, handed in [t for t in targets if t[0] in ('outside', 'mailto', 'data', 'about-blank')]:
        run.case('meta %s' % name, _go_script('meta', url), url if handed else None)
    outside, http = targets[0][1], targets[1][1]
    for kind in ('form-get', 'form-post'):
        for url in (outside, http):
            handed = url + '?q=1' if kind == 'form-get' else url
            run.case('%s %s' % (kind, url), _go_script(kind, url), handed)
    run.case('form-new-window', _go_script('form-new-window', outside), outside + '?q=1')
    # A submit button pressed by the user.
    app.eval('const f = document.createElement("form"); f.method = "post"; f.action = %s;'
             'f.innerHTML = "<input name=q value=1><button id=submit-outside style=\\"position:fixed;'
             'left:300px;top:400px;width:120px;height:40px;z-index:1000\\">send</button>";'
             'document.body.appendChild(f); return null;' % json.dumps(outside))
    run.start('form-click')
    app.click('#submit-outside')
    run.settle(outside)
    run.check_same('form-click')
    # A frame of the app's own origin sends the top window elsewhere.
    app.eval('const i = document.createElement("iframe"); i.id = "app-frame"; i.src = "/frame";'
             'await new Promise(function (ok) { i.onload = ok; document.body.appendChild(i); });'
             'return null;')
    for kind in ('frame-top-location', 'frame-top-link'):
        for name, url, handed in [t for t in targets if t[0] in ('outside', 'http', 'data', 'about-blank')]:
            run.case('%s %s' % (kind, name), _go_script(kind, url), url if handed else None)
    # Middle, Ctrl and Shift clicks on a link out of the app.
    app.eval('const a = document.createElement("a"); a.id = "outside-link"; a.textContent = "out";'
             'a.href = %s; a.style.cssText = "position:fixed;left:300px;top:300px;padding:20px;'
             'background:#fff;z-index:1000"; document.body.appendChild(a); return null;' % json.dumps(outside))
    for name, button, key in (('middle', 2, None), ('ctrl', 1, 'ctrl'), ('shift', 1, 'shift')):
        run.start('%s-click' % name)
        if key:
            app.xdotool('keydown', key)
        app.click('#outside-link', button)
        if key:
            app.xdotool('keyup', key)
        run.settle(outside)
        run.check_same('%s-click' % name)
    run.finish('routes started by the page')


def test_server_redirects(app):
    cfg = app.config
    app.wait_page('/desktop')
    refused = [('outside', app.outside_url('/landing'), True),
               ('http', 'http://%s/desktop' % cfg.app_host, True),
               ('port-8443', 'https://%s:8443/desktop' % cfg.app_host, True),
               ('mailto', 'mailto:redirected@example.test', True)]
    loads = [('sign-in', app.sign_in_url(0, '/login'), cfg.sign_in_hosts[0], '/login'),
             ('app', app.app_url('/page2'), cfg.app_host, '/page2')]
    codes = (301, 302, 303, 307, 308)
    data = 'data:text/html,<p>data</p>'
    for code in codes:
        for name, url in [(n, u) for n, u, _ in refused] + [(n, u) for n, u, _, _ in loads] + [('data', data)]:
            app.serve(cfg.app_host, '/redirect-%d-%s' % (code, name), vh.Response(b'', code, {'Location': url}))

    def go(code, name):
        # Started once the page's own requests are done: requests that a document starts
        # while its frame's load is on its way never end when a redirect is refused.
        return ('setTimeout(function () { location.href = %s; }, 300);'
                % json.dumps('/redirect-%d-%s' % (code, name)))

    run = Run(app)
    run.mark()
    # The first hop is an allowed navigation, which stops the page's requests as any does:
    # only the document itself must stay.
    for code in codes:
        for name, url, handed in refused:
            run.case('redirect %d %s' % (code, name), go(code, name), url, slow=False)
    # The engine refuses a redirect to data: itself, before asking, and shows the
    # redirect's empty answer: the window goes back to its start page rather than stay blank.
    for code in codes:
        before = {r.get('pageId') for r in app.reports('hello')}
        app.send_script(go(code, 'data'))
        app.wait_page('/desktop', other_than=before)
    for code in codes:
        for name, url, host, path in loads:
            before = {r.get('pageId') for r in app.reports('hello')}
            app.send_script(go(code, name))
            app.wait_page(path, host=host, other_than=before)
            before = {r.get('pageId') for r in app.reports('hello')}
            app.send_script('location.href = %s;' % json.dumps(app.app_url('/desktop')))
            app.wait_page('/desktop', other_than=before)
    run.finish('server redirects')


def test_the_window_never_stays_blank(app):
    app.wait_page('/desktop')
    run = Run(app)
    run.mark()
    app.serve(app.config.app_host, '/slow', _slow)
    run.case('replace about:blank', 'location.replace("about:blank");', None)
    # The window still works: its controls answer and F5 reloads the page.
    check_eq(app.bridge_call('plugin:window|is_maximized'), {'outcome': 'resolved', 'value': False},
             'a window command after the refusal')
    before = {r.get('pageId') for r in app.reports('hello')}
    app.activate()
    app.xdotool('key', 'F5')
    app.wait_page('/desktop', other_than=before)
    run.finish('about:blank on the first entry')
    # Nor does losing the page to a crashed web process leave the window blank.
    before = {r.get('pageId') for r in app.reports('hello')}
    web = [pid for pid in app.sandbox.procs.descendants(app.pid)
           if Path('/proc/%d/comm' % pid).read_text().startswith('WebKitWebProces')]
    check(web, 'a web process of veluna')
    for pid in web:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)
    app.wait_page('/desktop', other_than=before)


if __name__ == '__main__':
    vh.run_tests([test_routes_started_by_the_page, test_server_redirects,
                  test_the_window_never_stays_blank])
