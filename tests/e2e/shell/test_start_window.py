#!/usr/bin/python3
"""The start page in window `main`, and the window commands acting on the real window."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'harness'))
import veluna_harness as vh  # noqa: E402
from veluna_harness import check, check_eq, wait_until  # noqa: E402

TITLE = 'VELUNA · (주)하르반 건설부문'
SIZE = (1440, 960)


def test_start_page_in_undecorated_window(app):
    hello = app.wait_page('/desktop')
    check_eq(hello['title'], '하르반 현장 포털', 'title of the loaded start page')
    wid = app.window()
    check_eq(app.windows(), [wid], 'windows of veluna')
    check_eq(app.title(), TITLE, 'window title')
    check_eq(app.frame_extents(), (0, 0, 0, 0), 'frame drawn around the window')
    check(app.decorations_hint() == 0, 'the window asks for no decorations (%r)' % app.prop('_MOTIF_WM_HINTS'))
    g = app.geometry()
    check_eq((g['width'], g['height']), SIZE, 'window size')
    check_eq((g['x'], g['y']), ((vh.SCREEN[0] - SIZE[0]) // 2, (vh.SCREEN[1] - SIZE[1]) // 2),
             'window position (centred)')
    check(not app.is_maximized() and not app.is_minimized(), 'window state %s' % app.wm_state())
    app.screenshot('start-page')


def _rejected_start_addresses(cfg):
    return ['http://%s/page2?via=env' % cfg.app_host, 'https://%s:8443/page2?via=env' % cfg.app_host,
            'https://%s/login' % cfg.sign_in_hosts[0], 'about:blank', '', 'not an address']


@vh.launch_with(env=lambda cfg: {'VELUNA_URL': 'https://%s/page2?via=env' % cfg.app_host})
def test_start_address_override(app):
    check_eq(app.wait_report('page2')['via'], 'env', 'page opened through VELUNA_URL')
    app.close()
    for i, value in enumerate(_rejected_start_addresses(app.config)):
        with app.sandbox.launch('%s-%d' % (app.name, i), env={'VELUNA_URL': value}) as run:
            run.wait_page('/desktop')
            check_eq(run.reports('page2'), [], 'pages other than the start page for %r' % value)
            check_eq(run.opener_log(), [], 'addresses handed to the opener for %r' % value)


def test_bridge_is_read_only(app):
    app.wait_page('/desktop')
    check_eq(app.eval('return typeof window.PageBridge.bridge_call'), 'function', 'bridge_call')
    app.eval('try { window.PageBridge = null; } catch (e) {}'
             'try { window.PageBridge.bridge_call = null; } catch (e) {}'
             'try { delete window.PageBridge; } catch (e) {}')
    check_eq(app.bridge_call('plugin:window|is_maximized'), {'outcome': 'resolved', 'value': False},
             'is_maximized after the page tried to replace the bridge')


def _bridge_says_maximized(app, expected):
    return wait_until(lambda: app.bridge_call('plugin:window|is_maximized') ==
                      {'outcome': 'resolved', 'value': expected}, vh.WAIT,
                      'is_maximized to answer %s' % expected)


def test_window_commands_act_on_the_window(app):
    app.wait_page('/desktop')
    wid = app.window()
    check_eq(app.bridge_call('plugin:window|is_decorated'), {'outcome': 'resolved', 'value': False},
             'is_decorated')
    _bridge_says_maximized(app, False)

    check_eq(app.bridge_call('plugin:window|toggle_maximize')['outcome'], 'resolved', 'toggle_maximize')
    wait_until(app.is_maximized, vh.WAIT, 'the window to be maximized')
    wait_until(lambda: (app.geometry()['width'], app.geometry()['height']) == vh.SCREEN, vh.WAIT,
               'the maximized window to fill the screen')
    _bridge_says_maximized(app, True)
    app.screenshot('maximized')

    check_eq(app.bridge_call('plugin:window|toggle_maximize')['outcome'], 'resolved', 'toggle_maximize')
    wait_until(lambda: not app.is_maximized(), vh.WAIT, 'the window to be restored')
    wait_until(lambda: (app.geometry()['width'], app.geometry()['height']) == SIZE, vh.WAIT,
               'the restored window to have its size back')
    _bridge_says_maximized(app, False)

    check_eq(app.bridge_call('plugin:window|minimize')['outcome'], 'resolved', 'minimize')
    wait_until(app.is_minimized, vh.WAIT, 'the window to be minimized')
    check_eq(app.windows(), [wid], 'windows of veluna while minimized')
    app.activate()
    wait_until(lambda: not app.is_minimized(), vh.WAIT, 'the window to come back')

    # The reply may be cut off by the window closing; what counts is that the program ends.
    app.send_script('await fixtureBridgeCall("plugin:window|close", {});')
    check_eq(app.wait_exit(), 0, 'exit code after closing the window')
    check_eq(app.display.client_list().count(wid), 0, 'window gone after close')


if __name__ == '__main__':
    vh.run_tests([test_start_page_in_undecorated_window, test_start_address_override,
                  test_bridge_is_read_only,
                  test_window_commands_act_on_the_window])
