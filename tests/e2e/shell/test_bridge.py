#!/usr/bin/python3
"""Who may call the page bridge: the top page of the app and of the sign-in hosts, no frame."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'harness'))
import veluna_harness as vh  # noqa: E402
from veluna_harness import check, check_eq  # noqa: E402

NOT_MAXIMIZED = {'outcome': 'resolved', 'value': False}


def _rejected(text):
    return {'outcome': 'rejected', 'type': 'string', 'error': text}


def test_bridge_from_the_app_page(app):
    app.wait_page('/desktop')
    check_eq(app.bridge_call('plugin:window|is_maximized'), NOT_MAXIMIZED, 'is_maximized')
    for command in ('plugin:window|set_title', 'download_folder_set'):
        check_eq(app.bridge_call(command, {'title': 'x'}),
                 _rejected('Command %s not allowed by ACL' % command), command)


def test_bridge_from_each_sign_in_host(app):
    app.wait_page('/desktop')
    for i, host in enumerate(app.config.sign_in_hosts):
        app.navigate(app.sign_in_url(i, '/login'))
        check_eq(app.bridge_call('plugin:window|is_maximized'), NOT_MAXIMIZED,
                 'is_maximized from %s' % host)
    check_eq(app.opener_log(), [], 'addresses handed to the system opener')


def test_malformed_calls_are_answered(app):
    app.wait_page('/desktop')
    # Command names that are no command: refused.
    for command_js in ('123', 'null', '({})', '""', '"x".repeat(1 << 20)', '"plugin:window|"'):
        r = app.eval('return await fixtureBridgeCall(%s, {});' % command_js)
        check_eq(r['outcome'], 'rejected', 'call with the command %s' % command_js)
    # Arguments of any shape get an answer, and the shell keeps running.
    for args_js in ('5', '"text"', 'null', '[1, 2]', '({a: "x".repeat(1 << 20)})', 'undefined'):
        r = app.eval('return await fixtureBridgeCall("plugin:window|is_maximized", %s);' % args_js)
        check(r['outcome'] in ('resolved', 'rejected'), 'answer to arguments %s: %r' % (args_js, r))
    check(app.alive(), 'veluna still running')
    check_eq(app.bridge_call('plugin:window|is_maximized'), NOT_MAXIMIZED, 'is_maximized afterwards')


@vh.launch_with(env=lambda cfg: {'VELUNA_URL': 'https://%s/frames' % cfg.app_host})
def test_bridge_refused_in_frames(app):
    app.wait_page('/frames')
    # Each frame tries toggle_maximize: refused (or no bridge at all), the window stays as it is.
    for name in ('outside', 'signin', 'sandboxed'):
        r = app.wait_report('frame-bridge', lambda r, n=name: r['frame'] == n, timeout=60)
        check(r['outcome'] != 'resolved', 'bridge call from the %s frame was answered: %r' % (name, r))
    check(not app.is_maximized(), 'window maximized by a frame: %s' % app.wm_state())
    check_eq(app.bridge_call('plugin:window|is_maximized'), NOT_MAXIMIZED, 'is_maximized from the top page')


if __name__ == '__main__':
    vh.run_tests([test_bridge_from_the_app_page, test_malformed_calls_are_answered,
                  test_bridge_from_each_sign_in_host, test_bridge_refused_in_frames])
