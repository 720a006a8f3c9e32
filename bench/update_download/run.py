#!/usr/bin/env python3
"""Update download benchmark: a signed package served over https on the loopback,
fetched and checked by the updater (update_download_bench) and by `curl` followed by
`minisign -V`, in alternated pairs (update_download_bench is the updater's side). Prints min/median/max of time and peak RSS for
each, then the same for the signature check alone against `minisign -V`, and last the
median ratios (ours / reference, the median of the per-pair ratios).

    bench/update_download/run.py [--build-dir build] [--pairs 10] [--size-mib 256]
"""

import argparse
import http.server
import os
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KEYS = os.path.join(ROOT, 'tests', 'fixtures', 'keys')
TIME = '/usr/bin/time'  # GNU time, Debian package time


def quiet(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_tls(work):
    ca_key, ca_pem = os.path.join(work, 'ca.key'), os.path.join(work, 'ca.pem')
    quiet(['openssl', 'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
           '-keyout', ca_key, '-out', ca_pem, '-days', '2', '-subj', '/CN=bench CA',
           '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'])
    key, csr, pem, ext = (os.path.join(work, n) for n in ('server.key', 'server.csr', 'server.pem', 'server.ext'))
    with open(ext, 'w') as f:
        f.write('subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n')
    quiet(['openssl', 'req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
           '-keyout', key, '-out', csr, '-subj', '/CN=127.0.0.1'])
    quiet(['openssl', 'x509', '-req', '-in', csr, '-CA', ca_pem, '-CAkey', ca_key, '-CAcreateserial',
           '-out', pem, '-days', '2', '-extfile', ext])
    return ca_pem, pem, key


def serve(args):
    """The server process: every GET gets the package file, in 1 MiB writes."""
    path = args.serve

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.1'

        def do_GET(self):
            size = os.path.getsize(path)
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Length', str(size))
            self.send_header('Connection', 'close')
            self.end_headers()
            with open(path, 'rb') as f:
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    self.wfile.write(block)
            self.close_connection = True

        def log_message(self, *a):
            pass

    httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
    with open(args.port_file + '.tmp', 'w') as f:
        f.write(str(httpd.server_address[1]))
    os.rename(args.port_file + '.tmp', args.port_file)
    httpd.serve_forever()


def run_timed(cmds, rss_file):
    """Runs the commands one after another; wall time of all, largest peak RSS (KiB).
    GNU time reads each peak: a child of this Python process would count Python's own
    memory up to its exec."""
    start = time.perf_counter()
    peak = 0
    for cmd in cmds:
        p = subprocess.run([TIME, '-f', '%M', '-o', rss_file, '--'] + cmd, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
        if p.returncode != 0:
            sys.exit('failed (%d): %s\n%s' % (p.returncode, ' '.join(cmd), p.stderr.decode(errors='replace')))
        with open(rss_file) as f:
            peak = max(peak, int(f.read().split()[-1]))
    return time.perf_counter() - start, peak


def make_signed_package(work, size_mib):
    """A package of random bytes in `work`, signed with the test key: (package, public key, signature)."""
    package = os.path.join(work, 'package.exe')
    with open(package, 'wb') as f:
        f.write(b'MZ')
        left = size_mib * (1 << 20) - 2
        while left > 0:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))
            left -= n
    pub, sig = os.path.join(KEYS, 'test.pub'), package + '.minisig'
    quiet(['minisign', '-S', '-s', os.path.join(KEYS, 'test.key'), '-m', package, '-x', sig,
           '-t', 'timestamp:1\tversion:0.4.2'])
    return package, pub, sig


def stats(values, unit, scale=1.0):
    v = [x * scale for x in values]
    return 'min %8.1f  median %8.1f  max %8.1f %s' % (min(v), statistics.median(v), max(v), unit)


def pairs(n, ours, ref, between):
    """n alternated pairs; each side gives (seconds, peak KiB)."""
    a, b = [], []
    for i in range(n):
        first, second = (ours, ref) if i % 2 == 0 else (ref, ours)
        r1 = first()
        between()
        r2 = second()
        between()
        (a if first is ours else b).append(r1)
        (b if first is ours else a).append(r2)
    return a, b


def report(title, ours, ref):
    print(title)
    print('  time     ours %s' % stats([t for t, _ in ours], 'ms', 1000))
    print('  time     ref  %s' % stats([t for t, _ in ref], 'ms', 1000))
    print('  peak RSS ours %s' % stats([m for _, m in ours], 'MiB', 1 / 1024))
    print('  peak RSS ref  %s' % stats([m for _, m in ref], 'MiB', 1 / 1024))
    ratios = [o[0] / r[0] for o, r in zip(ours, ref)]
    return statistics.median(ratios), max(m for _, m in ours) / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build-dir', default=os.path.join(ROOT, 'build'))
    ap.add_argument('--size-mib', type=int, default=256)
    ap.add_argument('--pairs', type=int, default=10)
    ap.add_argument('--work-dir', help='where the package and the downloads go (default: a new temp folder)')
    ap.add_argument('--serve', help=argparse.SUPPRESS)
    ap.add_argument('--cert', help=argparse.SUPPRESS)
    ap.add_argument('--key', help=argparse.SUPPRESS)
    ap.add_argument('--port-file', help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.serve:
        return serve(args)

    for tool in ('curl', 'minisign', 'openssl', TIME):
        if not shutil.which(tool):
            sys.exit('%s is needed' % tool)
    programs = os.path.join(args.build_dir, 'bench', 'update_download')
    download = os.path.join(programs, 'update_download_bench')
    check = os.path.join(programs, 'update_check_bench')
    for program in (download, check):
        if not os.access(program, os.X_OK):
            sys.exit('%s is missing: build first' % program)
    work = tempfile.mkdtemp(prefix='veluna-bench-update-', dir=args.work_dir)
    server = None
    try:
        package, pub, sig = make_signed_package(work, args.size_mib)
        ca, cert, key = make_tls(work)
        rss = os.path.join(work, 'rss')
        port_file = os.path.join(work, 'port')
        server = subprocess.Popen([sys.executable, os.path.abspath(__file__), '--serve', package,
                                   '--cert', cert, '--key', key, '--port-file', port_file])
        for _ in range(200):
            if os.path.exists(port_file):
                break
            time.sleep(0.05)
        url = 'https://127.0.0.1:%s/VELUNA-0.4.2-installer.exe' % open(port_file).read()
        out = os.path.join(work, 'out')
        os.mkdir(out)
        fetched = os.path.join(out, 'package.exe')
        os.symlink(sig, fetched + '.minisig')

        def ours():
            return run_timed([[download, url, ca, pub, sig, out]], rss)

        def ref():
            return run_timed([['curl', '-sS', '--fail', '--cacert', ca, '-o', fetched, url],
                              ['minisign', '-Vq', '-p', pub, '-m', fetched]], rss)

        def clean():
            for name in os.listdir(out):
                if not name.endswith('.minisig'):
                    p = os.path.join(out, name)
                    shutil.rmtree(p) if os.path.isdir(p) else os.unlink(p)

        ours()  # warms the page cache, the server and the tools' libraries
        clean()
        print('package %d MiB, %d alternated pairs' % (args.size_mib, args.pairs))
        d_ours, d_ref = pairs(args.pairs, ours, ref, clean)
        c_ours, c_ref = pairs(args.pairs,
                              lambda: run_timed([[check, package, pub, sig]], rss),
                              lambda: run_timed([['minisign', '-Vq', '-p', pub, '-m', package]], rss),
                              lambda: None)
        download_ratio, download_rss = report('download and check (ours: updater; ref: curl + minisign -V)',
                                              d_ours, d_ref)
        check_ratio, _ = report('check alone (ours: streaming check; ref: minisign -V)', c_ours, c_ref)
        print('peak RSS ours, download and check: %.1f MiB at most' % download_rss)
        print('median ratio, check alone:        %.3f' % check_ratio)
        print('median ratio, download and check: %.3f' % download_ratio)
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
