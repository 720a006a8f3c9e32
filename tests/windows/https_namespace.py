#!/usr/bin/env python3
"""Runs a Windows test program under wine against local HTTPS fixture servers.

Everything happens inside a private network and mount namespace (root only): lo
with the test host names in a bind-mounted /etc/hosts, one test CA appended to a
bind-mounted system bundle (wine's crypt32 reads it), a second CA that only the
program's CA file names, and a wine prefix of its own layered over the build's
prefix (wine creates sockets in its server process, so the server must live in this
namespace too; the overlay keeps the build's prefix untouched).

Usage: https_namespace.py PROGRAM.exe
The program gets two arguments: the system-bundle CA file and the private CA file,
and a third, the folder, when VELUNA_HTTPS_FILES names a folder whose files are
served under /files/.
"""
import http.server
import os
import shutil
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

MARK = 'VELUNA_HTTPS_NAMESPACE'
HOSTS = ('updates.veluna.test', 'private.veluna.test', 'other.veluna.test', 'plain.veluna.test')


def run(argv, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


# RSA, not ECDSA: wine's certificate chain check turns an ECDSA signature whose r or s
# has fewer than 32 significant bytes (about one in 128) into an invalid one, and the
# run fails with a chain that is "not valid" or a secure channel error.
NEW_KEY = ['-newkey', 'rsa:2048']


def make_ca(folder, name):
    key, crt = folder / (name + '.key'), folder / (name + '.crt')
    run(['openssl', 'req', '-x509'] + NEW_KEY + ['-nodes',
         '-keyout', str(key), '-out', str(crt), '-days', '2', '-subj', '/CN=VELUNA test CA ' + name,
         '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'])
    return key, crt


def make_server_cert(folder, name, ca_key, ca_crt, host):
    key, csr, crt, ext = (folder / (name + s) for s in ('.key', '.csr', '.crt', '.ext'))
    run(['openssl', 'req', '-new'] + NEW_KEY + ['-nodes', '-keyout', str(key), '-out', str(csr),
                                                 '-subj', '/CN=' + host])
    ext.write_text('basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n'
                   'extendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\n' % host)
    run(['openssl', 'x509', '-req', '-in', str(csr), '-CA', str(ca_crt), '-CAkey', str(ca_key), '-CAcreateserial',
         '-out', str(crt), '-days', '2', '-extfile', str(ext)])
    return crt, key


stopping = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'  # a body without a length ends with the connection

    def log_message(self, fmt, *args):
        pass

    def send(self, status, body=b'', headers=(), length=True):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path, _, query = self.path.partition('?')
        if path == '/echo':
            self.send(200, ('GET /echo ua=%s accept=%s' % (self.headers.get('User-Agent'),
                                                           self.headers.get('Accept'))).encode())
        elif path.startswith('/redirect/'):
            target = {'absolute': 'https://updates.veluna.test/echo', 'relative': '../echo',
                      'http': 'http://plain.veluna.test/echo', 'loop': '/redirect/loop'}.get(path[10:])
            self.send(302, b'', [('Location', target)] if target else [])
        elif path.startswith('/bytes/'):
            body = b'x' * int(path[7:])
            self.send(200, body, length=(query == 'length'))
        elif path.startswith('/files/') and os.environ.get('VELUNA_HTTPS_FILES'):
            served = Path(os.environ['VELUNA_HTTPS_FILES']) / Path(path[7:]).name
            if served.is_file():
                self.send(200, served.read_bytes())
            else:
                self.send(404, b'not found')
        elif path == '/short':
            self.send_response(200)
            self.send_header('Content-Length', '100')
            self.end_headers()
            self.wfile.write(b'0123456789')
        elif path == '/stall/headers':
            stopping.wait(20)
        elif path == '/stall/body':
            self.send_response(200)
            self.send_header('Content-Length', '100')
            self.end_headers()
            self.wfile.write(b'0123456789')
            self.wfile.flush()
            stopping.wait(20)
        else:
            self.send(404, b'not found')


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(port, cert=None, key=None):
    server = Server(('127.0.0.1', port), Handler)
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(str(cert), str(key))
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def overlay_prefix(tmp):
    """A wine prefix in tmp/prefix: the build's prefix below, this run's changes above.

    The build's prefix is in use by the other tests, and its wine server saves the
    registry files now and then, while an overlay's lower folder must not change under it:
    the registry files are copied above first, so this prefix reads its own."""
    lower = Path(os.environ.get('WINEPREFIX') or Path.home() / '.wine')
    prefix, upper, work = tmp / 'prefix', tmp / 'upper', tmp / 'work'
    for d in (prefix, upper, work):
        d.mkdir()
    for name in ('system.reg', 'user.reg', 'userdef.reg'):
        if (lower / name).exists():
            shutil.copy2(lower / name, upper / name)
    run(['mount', '-t', 'overlay', 'overlay', '-o',
         'lowerdir=%s,upperdir=%s,workdir=%s' % (lower, upper, work), str(prefix)])
    return prefix


def inside(program):
    tmp = Path(os.environ['VELUNA_HTTPS_TMP'])
    run(['mount', '-t', 'tmpfs', '-o', 'mode=0700', 'veluna-https', str(tmp)])
    run(['ip', 'link', 'set', 'lo', 'up'])
    certs = tmp / 'certs'
    certs.mkdir()
    public_key, public_ca = make_ca(certs, 'public-ca')
    private_key, private_ca = make_ca(certs, 'private-ca')
    updates = make_server_cert(certs, 'updates', public_key, public_ca, 'updates.veluna.test')
    private = make_server_cert(certs, 'private', private_key, private_ca, 'private.veluna.test')

    system = Path('/etc/ssl/certs/ca-certificates.crt')
    bundle = tmp / 'ca-certificates.crt'
    bundle.write_bytes((system.read_bytes() if system.exists() else b'') + b'\n' + public_ca.read_bytes())
    if not system.exists():
        system.parent.mkdir(parents=True, exist_ok=True)
        system.touch()
    run(['mount', '--bind', str(bundle), str(system)])
    hosts = tmp / 'hosts'
    hosts.write_text('127.0.0.1 localhost\n' + ''.join('127.0.0.1 %s\n' % h for h in HOSTS))
    run(['mount', '--bind', str(hosts), '/etc/hosts'])

    prefix = overlay_prefix(tmp)
    servers = [serve(443, *updates), serve(8443, *private), serve(80)]
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG='-all')
    env.pop('DISPLAY', None)
    for proxy in ('http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'all_proxy', 'no_proxy'):
        env.pop(proxy, None)
    try:
        files = [os.environ['VELUNA_HTTPS_FILES']] if os.environ.get('VELUNA_HTTPS_FILES') else []
        proc = subprocess.run(['wine', program, str(public_ca), str(private_ca)] + files, env=env,
                              stdin=subprocess.DEVNULL, timeout=240)
        code = proc.returncode
    finally:
        stopping.set()
        for s in servers:
            s.shutdown()
            s.server_close()
        # This prefix's own server and the programs it started; nothing else.
        subprocess.run(['wineserver', '-k'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(['wineserver', '-w'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return code


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = str(Path(sys.argv[1]).resolve())
    if os.environ.get(MARK) == os.readlink('/proc/self/ns/net'):
        print('https_namespace: still in the outer network namespace', file=sys.stderr)
        return 1
    if MARK in os.environ:
        return inside(program)
    if os.geteuid() != 0 or not shutil.which('unshare'):
        print('https_namespace: needs root and unshare (private network and mount namespace)', file=sys.stderr)
        return 1
    tmp = tempfile.mkdtemp(prefix='veluna-https-')
    env = dict(os.environ, VELUNA_HTTPS_TMP=tmp)
    env[MARK] = os.readlink('/proc/self/ns/net')
    sys.stdout.flush()
    try:
        return subprocess.run(['unshare', '-n', '-m', '--propagation', 'private', '--', sys.executable,
                               str(Path(__file__).resolve()), program], env=env).returncode
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
