#!/usr/bin/env python3
"""Signature check on Windows: the updater's streaming check as veluna.exe has it
(libgcrypt, cross-built, run under wine) against `minisign -V` (Linux, libsodium) on one
large signed file, in alternated pairs. Prints min/median/max of the check's own time
(update_check_bench --print-ms: from opening the file to the verdict, without wine's
start) and of minisign's wall time, the wall time of the whole wine run for scale, and
last the median ratio (ours / minisign).

    bench/update_download/check_windows.py [--build-dir build-mingw] [--pairs 10] [--size-mib 256]

Build first with scripts/test-windows.sh (it also makes the wine prefix in the build
folder, which this uses).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import make_signed_package, stats  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build-dir', default=os.path.join(ROOT, 'build-mingw'))
    ap.add_argument('--size-mib', type=int, default=256)
    ap.add_argument('--pairs', type=int, default=10)
    ap.add_argument('--work-dir', help='where the package goes (default: a new temp folder)')
    args = ap.parse_args()
    for tool in ('minisign', 'wine'):
        if not shutil.which(tool):
            sys.exit('%s is needed' % tool)
    build = os.path.abspath(args.build_dir)
    check = os.path.join(build, 'bench', 'update_download', 'update_check_bench.exe')
    if not os.path.exists(check):
        sys.exit('%s is missing: build first (scripts/test-windows.sh)' % check)
    env = dict(os.environ, WINEPREFIX=os.path.join(build, 'wineprefix'), WINEARCH='win64', WINEDEBUG='-all')
    env.pop('DISPLAY', None)
    work = tempfile.mkdtemp(prefix='veluna-bench-check-', dir=args.work_dir)
    try:
        package, pub, sig = make_signed_package(work, args.size_mib)
        to_windows = lambda p: 'Z:' + p.replace('/', '\\')  # noqa: E731

        def ours():
            start = time.perf_counter()
            p = subprocess.run(['wine', check, to_windows(package), to_windows(pub), to_windows(sig), '--print-ms'],
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            wall = (time.perf_counter() - start) * 1000
            if p.returncode != 0:
                sys.exit('update_check_bench failed (%d): %s' % (p.returncode, p.stderr.decode(errors='replace')))
            return float(p.stdout.decode().split()[-1]), wall

        def ref():
            start = time.perf_counter()
            subprocess.run(['minisign', '-Vq', '-p', pub, '-m', package], check=True, stdout=subprocess.DEVNULL)
            return (time.perf_counter() - start) * 1000

        # One server for all runs; the first program also starts wine's services, which
        # must not hold the pipes of the measured runs.
        subprocess.run(['wineserver', '-p'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(['wine', 'cmd', '/c', 'exit', '0'], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ours()
        ref()  # warm the page cache and the programs' libraries
        checks, walls, refs = [], [], []
        for i in range(args.pairs):
            if i % 2 == 0:
                c, w = ours()
                r = ref()
            else:
                r = ref()
                c, w = ours()
            checks.append(c)
            walls.append(w)
            refs.append(r)
        print('package %d MiB, %d alternated pairs' % (args.size_mib, args.pairs))
        print('  ours, the check (libgcrypt under wine) %s' % stats(checks, 'ms'))
        print('  ours, whole wine run                   %s' % stats(walls, 'ms'))
        print('  minisign -V                            %s' % stats(refs, 'ms'))
        print('median ratio, check / minisign -V: %.3f' % statistics.median(c / r for c, r in zip(checks, refs)))
    finally:
        subprocess.run(['wineserver', '-k'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
