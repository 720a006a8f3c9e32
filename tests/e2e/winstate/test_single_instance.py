#!/usr/bin/python3
"""One running instance: a second start hands over to the running window and ends."""
import os
import signal
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'harness'))
import veluna_harness as vh  # noqa: E402
from veluna_harness import check, check_eq, wait_until  # noqa: E402


def start_raw(app, name, cwd=None, args=(), barrier=None, env=None):
    """Another veluna of the same user, started from `cwd`; stopped by PID by the harness.
    With `barrier` (a folder), the process marks itself ready there and waits for the file
    `go` before it becomes veluna (same PID), so that many starts begin together."""
    out = open(app.artefacts / ('%s.log' % name), 'wb')
    argv = [app.config.veluna] + list(args)
    if barrier is not None:
        argv = ['/bin/sh', '-c', 'touch "$0/ready.$$"; while [ ! -e "$0/go" ]; do sleep 0.01; done; exec "$@"',
                str(barrier)] + argv
    return app.sandbox.procs.start(name, argv, env=app.env if env is None else env,
                                   cwd=str(cwd or app.env['HOME']), stdout=out, stderr=subprocess.STDOUT)


def guard_folder(app):
    return app.home / 'config' / 'com.harvane.wrel' / '.single-instance'


def without(env, *names):
    return {k: v for k, v in env.items() if k not in names}


def active_window(app):
    out = app.display.run(['xprop', '-root', '_NET_ACTIVE_WINDOW'], check=False)
    v = out.partition('#')[2].strip().split(',')[0].strip()
    return int(v, 16) if v.startswith('0x') else None


def windows_of(app, pids):
    return [w for w in app.display.client_list() if app.display.window_pid(w) in pids]


def test_second_start_brings_the_running_window_back(app):
    app.wait_page('/desktop')
    wid = app.window()
    app.bridge_call('plugin:window|minimize')
    wait_until(app.is_minimized, vh.WAIT, 'the window to be minimized')
    other = app.home / 'elsewhere'
    other.mkdir(exist_ok=True)
    second = start_raw(app, 'second', cwd=other, args=['--some-argument', 'x y'])
    check_eq(second.wait(vh.WAIT), 0, 'exit code of the second start')
    wait_until(lambda: not app.is_minimized(), vh.WAIT, 'the first window to come back (%s)' % app.wm_state())
    wait_until(lambda: active_window(app) == int(wid), vh.WAIT, 'the first window to have the focus')
    check(app.alive(), 'the first instance still runs')
    check_eq(app.windows(), [wid], 'windows of the first instance')
    check_eq(windows_of(app, {second.pid}), [], 'windows of the second start')
    check_eq(app.reports('hello')[-1]['href'], app.app_url('/desktop'), 'the page was not navigated')
    check_eq(len(app.reports('hello')), 1, 'pages loaded')


def test_socket_left_by_a_killed_instance_does_not_block(app):
    app.wait_page('/desktop')
    runtime = guard_folder(app)
    check((runtime / 'com.harvane.wrel-siw').exists(), 'the receiver socket exists')
    os.kill(app.pid, signal.SIGKILL)
    app.proc.wait(vh.WAIT)
    app.sandbox.procs.sweep_untracked()
    check((runtime / 'com.harvane.wrel-siw').exists(), 'the killed instance left its socket')
    seen = [r['pageId'] for r in app.reports('hello')]
    with app.sandbox.launch('%s-next' % app.name, same_user_as=app) as run:
        wait_until(lambda: any(r['pageId'] not in seen for r in run.reports('hello')), vh.WAIT,
                   'the start page of the next start')
        check(run.alive(), 'the next start runs as the first instance')
        check((runtime / 'com.harvane.wrel-siw').exists(), 'the next start listens again')


def test_twenty_simultaneous_starts_leave_one(app):
    app.wait_page('/desktop')
    # Stop the harness's instance without the exit event; the guard must recover.
    app.sandbox.procs.stop(app.proc)
    app.sandbox.procs.sweep_untracked()
    barrier = app.home / 'barrier'
    barrier.mkdir()
    procs = [start_raw(app, 'racer-%02d' % i, barrier=barrier) for i in range(20)]
    wait_until(lambda: len(list(barrier.glob('ready.*'))) == 20, vh.WAIT, 'the starts to be ready')
    (barrier / 'go').touch()
    pids = {p.pid for p in procs}
    wait_until(lambda: sum(p.poll() is None for p in procs) == 1, vh.WAIT,
               'all but one start to end (running: %s)' % [p.pid for p in procs if p.poll() is None])
    ended = [p for p in procs if p.poll() is not None]
    check_eq(sorted(p.returncode for p in ended), [0] * 19, 'exit codes of the ended starts')
    wait_until(lambda: len(windows_of(app, pids)) == 1, vh.WAIT, 'the one window to show')
    check_eq(sum(p.poll() is None for p in procs), 1, 'running instances')


def test_second_start_without_a_display_hands_over(app):
    app.wait_page('/desktop')
    wid = app.window()
    app.bridge_call('plugin:window|minimize')
    wait_until(app.is_minimized, vh.WAIT, 'the window to be minimized')
    second = start_raw(app, 'no-display', env=without(app.env, 'DISPLAY', 'WAYLAND_DISPLAY'))
    check_eq(second.wait(vh.WAIT), 0, 'exit code of a second start without a display')
    wait_until(lambda: not app.is_minimized(), vh.WAIT, 'the first window to come back (%s)' % app.wm_state())
    check_eq(app.windows(), [wid], 'windows of the first instance')


def test_starts_with_and_without_a_session_runtime_folder_are_one_instance(app):
    app.wait_page('/desktop')
    # The harness's start has XDG_RUNTIME_DIR; one without it is a second start.
    second = start_raw(app, 'no-runtime', env=without(app.env, 'XDG_RUNTIME_DIR'))
    check_eq(second.wait(vh.WAIT), 0, 'exit code of a start without XDG_RUNTIME_DIR')
    check_eq(windows_of(app, {second.pid}), [], 'windows of that start')
    # And the other way round, with another runtime folder than the first start had.
    app.sandbox.procs.stop(app.proc)
    app.sandbox.procs.sweep_untracked()
    first = start_raw(app, 'first-no-runtime', env=without(app.env, 'XDG_RUNTIME_DIR'))
    wait_until(lambda: len(windows_of(app, {first.pid})) == 1, vh.WAIT, 'the window of the start without it')
    other = app.home / 'other-runtime'
    other.mkdir(mode=0o700)
    later = start_raw(app, 'other-runtime', env=dict(app.env, XDG_RUNTIME_DIR=str(other)))
    check_eq(later.wait(vh.WAIT), 0, 'exit code of a start with another XDG_RUNTIME_DIR')
    check(first.poll() is None, 'the start without it still runs')
    check_eq(windows_of(app, {later.pid}), [], 'windows of the later start')
    # Its page would otherwise go on taking the fixture server's scripts.
    app.sandbox.procs.stop(first)
    app.sandbox.procs.sweep_untracked()


if __name__ == '__main__':
    vh.run_tests([test_second_start_without_a_display_hands_over,
                  test_starts_with_and_without_a_session_runtime_folder_are_one_instance,
                  test_second_start_brings_the_running_window_back,
                  test_socket_left_by_a_killed_instance_does_not_block,
                  test_twenty_simultaneous_starts_leave_one])
