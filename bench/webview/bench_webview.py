#!/usr/bin/python3
"""Web-view benchmarks: veluna against the bare reference program (bare_webview).

Both programs load the same start page from the same local HTTPS server, inside the
end-to-end harness's private namespace (root only), on Xvfb. Runs alternate (veluna
first in even pairs, the bare program first in odd ones); each figure is printed for
both programs as min / median / max, then the median of the per-pair ratios.

  bench_webview.py idle     context switches of the whole process tree in 10 s, 10 s after load
  bench_webview.py bridge   page-to-native round trip: 10000 sequential calls, 100 in flight
  bench_webview.py startup  process start to the start page's load event, and the span
                            from DOMContentLoaded to load

Common options: --pairs N (default 10), --build DIR (default: <repo>/build), --detail
(per-run figures; for idle also the threads that switched most).
"""

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / 'tests' / 'harness'))
import veluna_harness as vh  # noqa: E402

PAGES = Path(__file__).resolve().parent / 'pages'
HANDLER = 'bench'  # the bare program's plain message handler (see pages/common/bench.js)


def cache_value(build, name):
    for line in (build / 'CMakeCache.txt').read_text().splitlines():
        if line.startswith(name + ':'):
            return line.split('=', 1)[1]
    raise SystemExit('%s not in %s/CMakeCache.txt' % (name, build))


# ---- the process tree's context switches

def thread_switches(root):
    """{(pid, tid): (switches, thread name)} for every thread of root and its descendants."""
    out = {}
    for pid in [root] + vh.Processes.descendants(root):
        try:
            tids = os.listdir('/proc/%d/task' % pid)
        except OSError:
            continue
        for tid in tids:
            base = '/proc/%d/task/%s/' % (pid, tid)
            try:
                with open(base + 'status') as f:
                    status = f.read()
                with open(base + 'comm') as f:
                    comm = f.read().strip()
            except OSError:
                continue
            n = 0
            for line in status.splitlines():
                if line.startswith(('voluntary_ctxt_switches', 'nonvoluntary_ctxt_switches')):
                    n += int(line.split()[1])
            with open('/proc/%d/comm' % pid) as f:
                process = f.read().strip()
            out[(pid, int(tid))] = (n, '%s/%s' % (process, comm))
    return out


def count_switches(root, seconds, poll=0.25):
    """Context switches of the tree over `seconds`, threads born or gone meanwhile included
    (each thread counts up to its last sample)."""
    first = thread_switches(root)
    last = dict(first)
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            break
        time.sleep(min(poll, left))
        last.update(thread_switches(root))
    per_thread = {}
    for key, (n, name) in last.items():
        start = first.get(key, (0, name))[0]
        if n - start:
            per_thread[name] = per_thread.get(name, 0) + n - start
    return sum(per_thread.values()), per_thread


# ---- runs

class Runner:
    def __init__(self, sandbox, veluna, bare):
        self.sandbox = sandbox
        self.veluna = veluna
        self.bare = bare
        self.count = 0

    def launch(self, program, query='', handler=False):
        """Starts one program on the start page; returns (app, wall-clock start time)."""
        cfg = self.sandbox.config
        url = 'https://%s/desktop%s' % (cfg.app_host, query)
        self.count += 1
        name = 'bench-%s-%d' % (program, self.count)
        saved = cfg.veluna
        if program == 'veluna':
            env, args = {'VELUNA_URL': url}, []
        else:
            cfg.veluna = self.bare
            env, args = {}, [url] + (['--handler', HANDLER] if handler else [])
        try:
            started = time.time()
            app = self.sandbox.launch(name, env=env, args=args, wait_window=False)
        finally:
            cfg.veluna = saved
        return app, started


def pairs(n):
    for i in range(n):
        yield i, (('veluna', 'bare') if i % 2 == 0 else ('bare', 'veluna'))


def summary(title, unit, values, goal=None, ratio=True, digits=1):
    print(title)
    for program in ('veluna', 'bare'):
        v = values[program]
        print('  %-7s min %s  median %s  max %s %s' % (
            program + ':', fmt(min(v), digits), fmt(statistics.median(v), digits),
            fmt(max(v), digits), unit))
    if ratio:
        rs = [a / b if b else float('inf') for a, b in zip(values['veluna'], values['bare'])]
        line = '  median ratio veluna/bare over %d pairs: %.2f' % (len(rs), statistics.median(rs))
    else:
        ds = [a - b for a, b in zip(values['veluna'], values['bare'])]
        line = '  median difference veluna - bare over %d pairs: %s %s' % (
            len(ds), fmt(statistics.median(ds), digits), unit)
    if goal:
        line += '   (goal %s)' % goal
    print(line, flush=True)


def fmt(x, digits):
    return ('%.' + str(digits) + 'f') % x


def bench_idle(runner, n, detail, settle, seconds, bare_layout):
    values = {'veluna': [], 'bare': []}
    for i, order in pairs(n):
        for program in order:
            query = '?layout=1' if bare_layout and program == 'bare' else ''
            app, _ = runner.launch(program, query, handler=True)
            with app:
                app.wait_report('call', timeout=60)
                time.sleep(settle)
                total, per_thread = count_switches(app.pid, seconds)
            values[program].append(total)
            if detail:
                top = sorted(per_thread.items(), key=lambda kv: -kv[1])[:8]
                print('  pair %d %-6s %6d  %s' % (i, program, total,
                                                  ', '.join('%s %d' % kv for kv in top)), flush=True)
    summary('idle wake-ups: context switches of the process tree in %g s, from %g s after the '
            'start page\'s load event and one bridge call%s' % (
                seconds, settle, ' (bare program reading the header at DOMContentLoaded)'
                if bare_layout else ''), 'switches', values, goal='<= 1.5', digits=0)


def bench_bridge(runner, n, detail):
    seq = {'veluna': [], 'bare': []}
    flight = {'veluna': [], 'bare': []}
    for i, order in pairs(n):
        for program in order:
            app, _ = runner.launch(program, '?bench=bridge', handler=True)
            with app:
                r = app.wait_report('bridge', timeout=300)
            if r.get('answer') is not None:
                raise vh.HarnessError('%s answered %r, not null' % (program, r.get('answer')))
            seq[program].append(r['sequential_us'])
            flight[program].append(r['inflight_ms'])
            if detail:
                print('  pair %d %-6s sequential %.1f us/call, 100 in flight %.2f ms'
                      % (i, program, r['sequential_us'], r['inflight_ms']), flush=True)
    summary('bridge round trip, 10000 sequential calls (veluna: bridge_call("download_folder_get"); '
            'bare: a plain main-world handler)', 'us per call', seq, goal='<= 1.2')
    summary('bridge round trip, 100 calls in flight (mean of 100 batches)', 'ms per batch', flight,
            goal='<= 1.2', digits=2)


def bench_startup(runner, n, detail, bare_layout):
    start = {'veluna': [], 'bare': []}
    span = {'veluna': [], 'bare': []}
    for i, order in pairs(n):
        for program in order:
            query = '?layout=1' if bare_layout and program == 'bare' else ''
            app, started = runner.launch(program, query)
            with app:
                r = app.wait_report('load', timeout=60)
            if program == 'veluna' and not r.get('chrome'):
                raise vh.HarnessError('the chrome script did not install on the start page')
            to_load = r['time_origin'] + r['load_start'] - started * 1000
            start[program].append(to_load)
            span[program].append(r['load_start'] - r['dcl_start'])
            if detail:
                print('  pair %d %-6s start to load %.1f ms, DOMContentLoaded to load %.2f ms '
                      '(handlers %.2f ms)' % (i, program, to_load, r['load_start'] - r['dcl_start'],
                                              r['dcl_end'] - r['dcl_start']), flush=True)
    summary('start to the start page\'s load event', 'ms', start, goal='<= 1.10')
    summary('DOMContentLoaded to load (veluna runs the chrome script there; the difference is '
            'its cost)', 'ms', span, goal='<= 5 ms', ratio=False, digits=2)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('figure', choices=('idle', 'bridge', 'startup'))
    p.add_argument('--pairs', type=int, default=10)
    p.add_argument('--build', default=str(REPO / 'build'))
    p.add_argument('--veluna', help='the veluna binary (default: the build folder\'s)')
    p.add_argument('--detail', action='store_true')
    p.add_argument('--settle', type=float, default=10.0, help='idle: seconds after load before counting')
    p.add_argument('--seconds', type=float, default=10.0, help='idle: seconds counted')
    p.add_argument('--bare-layout', action='store_true',
                   help='idle, startup: the bare program\'s page reads the header\'s colours and '
                        'box at DOMContentLoaded, as the chrome script\'s first refresh does')
    ns = p.parse_args()
    if ns.pairs < 1:
        raise SystemExit('--pairs must be at least 1')
    build = Path(ns.build).resolve()
    veluna = Path(ns.veluna).resolve() if ns.veluna else build / 'src' / 'main' / 'veluna'
    bare = build / 'bench' / 'webview' / 'bare_webview'
    for b in (veluna, bare):
        if not os.access(b, os.X_OK):
            raise SystemExit('%s is missing: build the project first' % b)
    try:
        vh.enter_namespace()
    except vh.Skip as e:
        raise SystemExit('bench: %s' % e)
    hosts = [cache_value(build, k) for k in ('VELUNA_SIGN_IN_HOST', 'VELUNA_MS_IDENTITY_HOST',
                                             'VELUNA_MS_ACCOUNT_HOST')]
    config = vh.Config(veluna, cache_value(build, 'VELUNA_APP_HOST'), hosts,
                       build / 'bench-artefacts', fixture_root=PAGES)
    vh.log = lambda *parts: None  # the harness's progress lines would drown the figures
    with vh.Sandbox(config) as sandbox:
        runner = Runner(sandbox, str(veluna), str(bare))
        if ns.figure == 'idle':
            bench_idle(runner, ns.pairs, ns.detail, ns.settle, ns.seconds, ns.bare_layout)
        elif ns.figure == 'bridge':
            bench_bridge(runner, ns.pairs, ns.detail)
        else:
            bench_startup(runner, ns.pairs, ns.detail, ns.bare_layout)


if __name__ == '__main__':
    main()
