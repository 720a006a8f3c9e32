#!/usr/bin/python3
"""Top-level addresses that never load in the window: handed to the system, or refused silently."""
import json
import sys
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'harness'))
import veluna_harness as vh  # noqa: E402
from veluna_harness import check_eq  # noqa: E402

LINK = '''
  let a = document.getElementById('edge-link');
  if (!a) {
    a = document.createElement('a');
    a.id = 'edge-link';
    a.textContent = 'edge link';
    a.style.cssText = 'position:fixed;left:300px;top:300px;padding:20px;background:#fff;z-index:1000';
    document.body.appendChild(a);
  }
  a.href = %s;
  return null;
'''


def _click_link(app, url):
    app.eval(LINK % json.dumps(url))
    app.click('#edge-link')


def _stays(app, what):
    """The start document still answers, and no other top page loaded."""
    check_eq(app.eval('return window.__mark || null;'), 'start', 'page after %s' % what)
    check_eq(len(app.windows()), 1, 'windows after %s' % what)
    check_eq(len([r for r in app.reports('hello') if r.get('top')]), 1, 'top pages after %s' % what)


def test_links_to_addresses_outside_the_app(app):
    app.wait_page('/desktop')
    app.eval('window.__mark = "start"; return null;')
    cfg = app.config
    expected = []
    handed = ['mailto:someone@example.test', 'tel:+82-2-1234-5678',
              'https://%s:8443/desktop' % cfg.app_host, 'http://%s/desktop' % cfg.app_host,
              'https://%s:444/login' % cfg.sign_in_hosts[0], 'https://www.%s/desktop' % cfg.app_host]
    for url in handed:
        _click_link(app, url)
        app.wait_opener(url)
        expected.append(url)
        _stays(app, url)
    # Twice the same address: handed over twice.
    _click_link(app, handed[0])
    expected.append(handed[0])
    vh.wait_until(lambda: app.opener_log() == expected, vh.WAIT, 'the second hand-over of %s' % handed[0])
    for url in ['data:text/html,<p>data</p>', 'about:blank', 'ftp://ftp.example.test/x']:
        _click_link(app, url)
        # A later address through the opener marks the point by which this one would be done.
        marker = 'mailto:after-%d@example.test' % len(expected)
        _click_link(app, marker)
        app.wait_opener(marker)
        expected.append(marker)
        _stays(app, url)
    check_eq(app.opener_log(), expected, 'addresses handed to the system opener')
    check_eq(app.requests(host=cfg.app_host + ':8443'), [], 'requests to the refused port')


def test_script_navigation_outside_the_app(app):
    # Not a click: the top document announces it before the engine asks.
    app.wait_page('/desktop')
    landing = app.outside_url('/landing')
    app.send_script('location.href = %s;'
                    'setTimeout(function () { location.href = "tel:+82-2-0000-0000"; }, 1500);'
                    % json.dumps(landing))
    app.wait_opener(landing)
    app.wait_opener('tel:+82-2-0000-0000')
    check_eq(app.reports('landing'), [], 'outside page shown in the window')
    check_eq(len([r for r in app.reports('hello') if r.get('top')]), 1, 'top pages loaded')
    check_eq(len(app.windows()), 1, 'windows of veluna')


def test_window_open_of_refused_addresses_does_nothing(app):
    app.wait_page('/desktop')
    app.eval('window.__mark = "start"; return null;')
    for url in ('about:blank', 'data:text/html,x', 'ftp://ftp.example.test/x'):
        app.eval('window.open(%s); return null;' % json.dumps(url))
    app.eval('window.open("mailto:done@example.test"); return null;')
    app.wait_opener('mailto:done@example.test')
    _stays(app, 'window.open')
    check_eq(app.opener_log(), ['mailto:done@example.test'], 'addresses handed to the system opener')


def test_long_and_odd_outside_addresses(app):
    """An outside address of 40 000 characters, and one with quotation marks and spaces,
    each reach the handler as one argument; the program goes on."""
    app.wait_page('/desktop')
    app.eval('window.__mark = "start"; return null;')
    long_url = app.outside_url('/long?q=') + 'b' * (40000 - len(app.outside_url('/long?q=')))
    odd = 'mailto:a" --x "b@example.test'
    for url in (long_url, odd):
        before = len(app.opener_log())
        _click_link(app, url)
        vh.wait_until(lambda: len(app.opener_log()) > before, 30, 'the hand-over of %.60s' % url)
        handed = app.opener_log()[before:]
        check_eq([urllib.parse.unquote(h) for h in handed], [url], 'arguments the handler got')
        _stays(app, url[:60])


if __name__ == '__main__':
    vh.run_tests([test_links_to_addresses_outside_the_app, test_script_navigation_outside_the_app,
                  test_window_open_of_refused_addresses_does_nothing,
                  test_long_and_odd_outside_addresses])
