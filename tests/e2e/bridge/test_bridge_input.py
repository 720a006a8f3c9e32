#!/usr/bin/python3
"""What a page can throw at the page bridge, and the page's own message boxes."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'harness'))
import veluna_harness as vh  # noqa: E402
from veluna_harness import check, check_eq  # noqa: E402

# Each call's outcome as the page sees it: ['resolved', value] or ['rejected', text].
OUTCOME = '''
const outcome = async (f) => {
  try { return ['resolved', await f()]; }
  catch (e) { return ['rejected', typeof e === 'string' ? e : 'non-string: ' + String(e)]; }
};
const call = (c, a) => outcome(() => window.PageBridge.bridge_call(c, a));
'''


def test_malformed_calls_are_refused(app):
    app.wait_page('/desktop')
    results = app.eval(OUTCOME + '''
      const cyclic = {}; cyclic.self = cyclic;
      return {
        huge: await call('plugin:window|is_maximized', {label: 'main', pad: 'x'.repeat(5 * 1024 * 1024)}),
        cyclic: (await call('plugin:window|is_maximized', cyclic))[0],
        bigint: (await call('plugin:window|is_maximized', {n: 1n}))[0],
        number_command: await call(42, {}),
        no_command: await call(undefined, {}),
        bytes: await call('open_downloaded', new Uint8Array([1, 2, 3])),
        no_args: await call('plugin:window|is_maximized'),
        array_args: await call('plugin:window|is_maximized', [1, 2]),
        unknown_plugin: await call('plugin:nothing|here', {}),
      };
    ''', timeout=60)
    check_eq(results['huge'], ['rejected', 'the bridge message is too large'], 'huge message')
    check_eq(results['cyclic'], 'rejected', 'cyclic arguments')
    check_eq(results['bigint'], 'rejected', 'BigInt arguments')
    check_eq(results['number_command'], ['rejected', 'the bridge message names no command'], 'command 42')
    check_eq(results['no_command'], ['rejected', 'the bridge message names no command'], 'no command')
    check_eq(results['bytes'], ['rejected', 'invalid args `name` for command `open_downloaded`: command '
                                'open_downloaded expected a value for key name but the IPC call used a '
                                'bytes payload'], 'bytes payload')
    check_eq(results['no_args'], ['resolved', False], 'no arguments')
    check_eq(results['array_args'], ['resolved', False], 'array arguments')
    check_eq(results['unknown_plugin'], ['rejected', 'Command plugin:nothing|here not allowed by ACL'],
             'unknown facility')
    # Still answering, one call after another and many at once.
    many = app.eval(OUTCOME + '''
      const all = await Promise.all(Array.from({length: 200}, () => call('plugin:window|is_decorated')));
      return all.filter(r => r[0] === 'resolved' && r[1] === false).length;
    ''')
    check_eq(many, 200, 'answers to 200 calls at once')
    check(app.alive(), 'veluna still runs')


def test_bridge_cannot_be_replaced(app):
    app.wait_page('/desktop')
    r = app.eval(OUTCOME + '''
      const before = window.PageBridge;
      try { window.PageBridge = {bridge_call: async () => 'forged'}; } catch (e) {}
      try { window.PageBridge.bridge_call = async () => 'forged'; } catch (e) {}
      try { delete window.PageBridge; } catch (e) {}
      return {
        same: window.PageBridge === before,
        label: window.PageBridge.current_window.label,
        answer: await call('plugin:window|is_maximized', {}),
      };
    ''')
    check_eq(r, {'same': True, 'label': 'main', 'answer': ['resolved', False]}, 'bridge after tampering')


def test_alert_and_confirm_show_nothing(app):
    app.wait_page('/desktop')
    r = app.eval('''
      const a = window.alert('hello');
      const c = window.confirm('delete everything?');
      return {alert: a === undefined, confirm: c};
    ''')
    check_eq(r, {'alert': True, 'confirm': False}, 'alert and confirm')
    check_eq(len(app.windows()), 1, 'windows of veluna')
    app.screenshot('after-alert-and-confirm')


if __name__ == '__main__':
    vh.run_tests([test_malformed_calls_are_refused, test_bridge_cannot_be_replaced,
                  test_alert_and_confirm_show_nothing])
