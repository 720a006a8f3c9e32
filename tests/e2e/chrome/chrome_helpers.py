"""Shared steps of the window chrome end-to-end tests."""
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'harness'))
import veluna_harness as vh  # noqa: E402

PAGES = Path(__file__).resolve().parents[2] / 'fixtures' / 'app' / 'chrome'
_TYPES = {'.html': 'text/html; charset=utf-8', '.svg': 'image/svg+xml'}

# Korean texts of the page contract.
TOOLBAR_LABEL = '창 제어'
DRAG_TITLE = '드래그하여 창 이동 · 두 번 클릭하여 최대화'
ERROR_TEXT = '창 제어를 실행하지 못했습니다. 창을 닫으려면 Alt+F4를 누르세요.'
TOOL_AREA_LABEL = '공통 도구'
BUTTONS = [('최소화', 'M1 6h10'), ('최대화 / 복원', 'M1.5 1.5h9v9h-9z'), ('닫기', 'M1 1l10 10M11 1L1 11')]
MINIMIZE, MAXIMIZE, CLOSE = ('#wrel-window-chrome button:nth-child(%d)' % i for i in (1, 2, 3))


def serve_pages(app):
    """Serves tests/fixtures/app/chrome/* as /chrome/<name> on every fixture host
    (plain.html a second time as /chrome/second.html)."""
    cfg = app.config
    subst = {'{{APP_HOST}}': cfg.app_host, '{{OUTSIDE_HOST}}': cfg.outside_host}
    for i, h in enumerate(cfg.sign_in_hosts):
        subst['{{SIGN_IN_HOST_%d}}' % i] = h
    hosts = [cfg.app_host] + cfg.sign_in_hosts + [cfg.outside_host]
    for page in PAGES.iterdir():
        if page.suffix not in _TYPES:
            continue
        text = page.read_text(encoding='utf-8')
        for k, v in subst.items():
            text = text.replace(k, v)
        names = [page.name] + (['second.html'] if page.name == 'plain.html' else [])
        for host in hosts:
            for name in names:
                app.serve(host, '/chrome/' + name, vh.Response(text, content_type=_TYPES[page.suffix]))


def start(app, path='/chrome/plain.html'):
    """Waits for the start page, serves the chrome pages and opens `path` on the app host."""
    app.wait_page('/desktop', timeout=60)
    serve_pages(app)
    return go(app, app.app_url(path))


def seen(app):
    """Page ids of every document that has said hello so far."""
    return {r.get('pageId') for r in app.reports('hello')}


def wait_new_page(app, path, before, host=None, timeout=vh.WAIT):
    """Waits for the hello of a top document at host+path (default APP_HOST) that is not
    among the page ids `before` (taken with seen() before the navigation started)."""
    from urllib.parse import urlsplit
    host = host or app.config.app_host

    def match(r):
        u = urlsplit(r.get('href', ''))
        return r.get('top') and u.hostname == host and u.path == path and r.get('pageId') not in before
    return app.wait_report('hello', match, timeout)


def go(app, url):
    """Navigates the top page to a fixture page and waits for its hello (the navigation is
    sent without waiting for an answer, which it can cancel)."""
    return app.navigate(url)


def frames(app, n=2):
    """Lets the page run n animation frames (the chrome's coalesced refresh runs on the next)."""
    app.eval('for (let i = 0; i < %d; i++) await new Promise(r => requestAnimationFrame(r));' % n)


# What the script left in the current top document. `keys` dispatches a synthetic
# Alt+ArrowRight (no forward history in these tests): only the chrome cancels it.
STATE_JS = r'''
const root = document.documentElement;
const probe = new KeyboardEvent('keydown', {key: 'ArrowRight', altKey: true, cancelable: true});
return {
  chrome: !!document.getElementById('wrel-window-chrome'),
  drag: !!document.getElementById('wrel-window-drag'),
  dataClient: root.getAttribute('data-client'),
  dataMaterial: root.getAttribute('data-material'),
  cookie: document.cookie.split('; ').includes('wrel-client=desktop'),
  keys: !window.dispatchEvent(probe),
};
'''

NOTHING = {'chrome': False, 'drag': False, 'dataClient': None, 'dataMaterial': None,
           'cookie': False, 'keys': False}
APP_ORIGIN_STATE = {'chrome': True, 'drag': True, 'dataClient': 'desktop', 'dataMaterial': None,
                    'cookie': True, 'keys': True}
SIGN_IN_STATE = dict(APP_ORIGIN_STATE, dataClient=None, cookie=False)


def state(app):
    return app.eval(STATE_JS)


# Records every console.error of the page, passing it through. (The page bridge
# itself is frozen: what the controls send shows in the window and in refusals.)
SPY_JS = r'''
if (!window.__consoleErrors) {
  window.__consoleErrors = [];
  const error = console.error;
  console.error = function (...args) {
    window.__consoleErrors.push(args.map(a => typeof a === 'string' ? a : String(a && a.message || a)));
    return error.apply(this, args);
  };
}
return true;
'''


def spy(app):
    vh.check(app.eval(SPY_JS), 'console spy not installed')


def console_errors(app):
    return app.eval('return window.__consoleErrors;')


def wait_console_errors(app, n, timeout=vh.WAIT):
    return vh.wait_until(lambda: (lambda e: e if len(e) >= n else None)(console_errors(app)),
                         timeout, '%d console errors' % n)


def drag_by(app, selector, dx, dy, button=1):
    """Presses on an element, moves the pointer by (dx, dy) in steps and releases.
    Returns the window's geometry before."""
    before = app.geometry()
    x, y = app.element_center(selector)
    app.xdotool('mousemove', str(x), str(y))
    app.xdotool('mousedown', str(button))
    for step in range(1, 6):
        app.xdotool('mousemove', str(x + dx * step // 5), str(y + dy * step // 5))
    app.xdotool('mouseup', str(button))
    return before


def wait_moved(app, before, timeout=vh.WAIT):
    return vh.wait_until(
        lambda: (lambda g: g if (g['x'], g['y']) != (before['x'], before['y']) else None)(app.geometry()),
        timeout, 'the window to move')


def open_blob(app):
    """Replaces the top document with a blob: HTML document of the app origin made by the
    page itself (it loads the fixture script inline, reporting to the page's origin)."""
    before = seen(app)
    url = app.eval(r'''
const text = await (await fetch('/fixture.js')).text();
const base = "location.protocol + '//' + location.host";
if (!text.includes(base)) throw new Error('fixture.js changed: no ' + base);
const body = '<!doctype html><html lang="ko"><head><meta charset="utf-8"><title>blob</title><script>' +
  text.replace(base, 'self.origin') + '<' + '/script></head><body><main><h1>blob</h1></main></body></html>';
return URL.createObjectURL(new Blob([body], {type: 'text/html'}));
''')
    app.send_script('location.href = %s;' % json.dumps(url))
    return app.wait_report('hello', lambda r: r.get('top') and r.get('href') == url
                           and r.get('pageId') not in before)
