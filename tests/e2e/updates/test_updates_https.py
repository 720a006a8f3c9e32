#!/usr/bin/env python3
"""The updater against a local HTTPS server: the feed over TLS with a CA made
here, an untrusted certificate, an http endpoint, a missing package, a good
package handed to its installer, and packages that must never be installed."""

import argparse
import base64
import http.server
import json
import os
import re
import resource
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        FAILURES.append(what)


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def make_ca(work, name):
    key, pem = os.path.join(work, name + ".key"), os.path.join(work, name + ".pem")
    run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", key, "-out", pem, "-days", "2", "-subj", "/CN=" + name,
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    return key, pem


def make_server_cert(work, ca_key, ca_pem):
    key, csr, pem = (os.path.join(work, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(work, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"])
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
         "-out", pem, "-days", "2", "-extfile", ext])
    return key, pem


class Routes:
    def __init__(self):
        self.table = {}


def start_server(routes, context):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            status, body, *headers = routes.table.get(self.path, (404, b"not here"))
            self.send_response(status)
            for name, value in (headers[0] if headers else {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
    t = threading.Thread(target=httpd.serve_forever, daemon=True)
    t.start()
    return httpd


def sign_b64(work, secret_key, data, comment):
    path = os.path.join(work, "to-sign")
    with open(path, "wb") as f:
        f.write(data)
    run(["minisign", "-S", "-s", secret_key, "-m", path, "-x", path + ".minisig", "-t", comment])
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def zip_with_installer(installer):
    import io
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("readme.txt", "VELUNA 0.4.2\n")
        info = zipfile.ZipInfo("VELUNA-setup.exe")
        info.external_attr = (0o100755 << 16)
        with open(installer, "rb") as f:
            z.writestr(info, f.read())
    return buf.getvalue()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--installer", required=True)
    ap.add_argument("--secret-key", required=True)
    a = ap.parse_args()

    work = tempfile.mkdtemp(prefix="veluna-upd-e2e-")
    try:
        ca_key, ca_pem = make_ca(work, "VELUNA Test CA")
        _, other_pem = make_ca(work, "Unrelated CA")
        srv_key, srv_pem = make_server_cert(work, ca_key, ca_pem)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(srv_pem, srv_key)
        routes = Routes()
        httpd = start_server(routes, ctx)
        base = "https://127.0.0.1:%d" % httpd.server_address[1]

        def feed(version, path, signature):
            routes.table["/latest.json"] = (200, json.dumps({
                "version": version, "notes": "fixes", "pub_date": "2026-01-02T03:04:05Z",
                "platforms": {"windows-x86_64": {"url": base + path, "signature": signature}}}).encode())

        def driver(case, endpoint=None, ca=ca_pem, mode="", data_limit=None):
            tmp = os.path.join(work, "tmp-" + case)
            os.mkdir(tmp)
            env = dict(os.environ, TMPDIR=tmp, VELUNA_E2E_ENDPOINT=endpoint or base + "/latest.json",
                       VELUNA_E2E_CA=ca, VELUNA_E2E_MODE=mode,
                       VELUNA_E2E_INSTALLER_LOG=os.path.join(work, "installer-" + case + ".log"))

            def limit():
                if data_limit:
                    resource.setrlimit(resource.RLIMIT_DATA, (data_limit, data_limit))
            p = subprocess.run([a.driver, "--flag", "a b"], env=env, capture_output=True, text=True, timeout=90,
                               preexec_fn=limit)
            return p.returncode, p.stdout, tmp

        good_zip = zip_with_installer(a.installer)
        good_sig = sign_b64(work, a.secret_key, good_zip, "timestamp:1\tversion:0.4.2")

        # The feed is read over TLS with the test CA.
        feed("v0.4.2", "/pkg.zip", good_sig)
        rc, out, _ = driver("query", mode="query")
        check(rc == 0 and out.strip() == "OFFER 0.4.2 0.4.1", "feed over TLS offers 0.4.2 [%d %r]" % (rc, out))
        feed("0.4.1", "/pkg.zip", good_sig)
        rc, out, _ = driver("same", mode="query")
        check(rc == 0 and out.strip() == "NONE", "the running version is not offered [%d %r]" % (rc, out))

        # A certificate that the client does not trust is a transport error.
        feed("0.4.2", "/pkg.zip", good_sig)
        rc, out, _ = driver("untrusted", ca=other_pem, mode="query")
        check(rc == 3 and out.startswith("QUERY-ERROR: ") and "certificate" in out.lower(),
              "untrusted certificate is a transport error [%d %r]" % (rc, out))

        # Redirects are followed to https only.
        port = httpd.server_address[1]
        routes.table["/moved.json"] = (302, b"", {"Location": base + "/latest.json"})
        rc, out, _ = driver("redirect-https", endpoint=base + "/moved.json", mode="query")
        check(rc == 0 and out.strip() == "OFFER 0.4.2 0.4.1", "redirect to https followed [%d %r]" % (rc, out))
        routes.table["/downgrade.json"] = (302, b"", {"Location": "http://127.0.0.1:%d/latest.json" % port})
        rc, out, _ = driver("redirect-http", endpoint=base + "/downgrade.json", mode="query")
        check(rc == 3 and out.startswith("QUERY-ERROR: error sending request"), "redirect to http refused [%d %r]" % (rc, out))

        # A feed far beyond any real one ends the query instead of filling memory.
        routes.table["/huge.json"] = (200, b" " * (5 * 1024 * 1024) + b"{}")
        rc, out, _ = driver("huge", endpoint=base + "/huge.json", mode="query")
        check(rc == 3 and "larger than the limit" in out, "oversized feed refused [%d %r]" % (rc, out))

        # An http endpoint fails preparing, with the exact text.
        rc, out, _ = driver("http", endpoint="http://127.0.0.1:%d/latest.json" % httpd.server_address[1])
        check(rc == 2 and out.strip() ==
              "PREPARE-ERROR: The configured updater endpoint must use a secure protocol like `https`.",
              "http endpoint refused [%d %r]" % (rc, out))

        # A missing package.
        feed("0.4.2", "/missing.zip", good_sig)
        rc, out, tmp = driver("missing")
        check(rc == 4 and out.splitlines()[-1] ==
              "INSTALL-ERROR: `Download request failed with status: 404 Not Found`",
              "404 package gives the back-quoted text [%d %r]" % (rc, out))
        check(os.listdir(tmp) == [], "nothing written for a missing package")

        # A good package: verified, extracted, installer started, exit 0.
        routes.table["/pkg.zip"] = (200, good_zip)
        feed("0.4.2", "/pkg.zip", good_sig)
        rc, out, tmp = driver("good")
        check(rc == 0 and "BEFORE-EXIT" in out.splitlines(), "good package hands over and exits 0 [%d %r]" % (rc, out))
        log = os.path.join(work, "installer-good.log")
        # The installer runs on its own after the driver's exit: wait for its record.
        deadline = time.monotonic() + 60
        while not os.path.exists(log) and time.monotonic() < deadline:
            time.sleep(0.05)
        got = open(log).read() if os.path.exists(log) else None
        check(got == "/P\n/UPDATE\n/R\n/ARGS\n--flag\na b\n", "installer started with /P /UPDATE /R /ARGS [%r]" % got)
        left = os.listdir(tmp)
        check(len(left) == 1 and re.fullmatch(r"VELUNA-0\.4\.2-updater-[A-Za-z0-9]{6}", left[0]) is not None
              and os.path.exists(os.path.join(tmp, left[0], "VELUNA-setup.exe")),
              "the update folder stays for the installer [%r]" % left)

        # A package whose signature does not verify is never written.
        other = good_zip + b"\0"
        routes.table["/pkg.zip"] = (200, other)
        rc, out, tmp = driver("badsig")
        check(rc == 4 and out.splitlines()[-1] == "INSTALL-ERROR: The signature verification failed",
              "bad signature refused [%d %r]" % (rc, out))
        check(os.listdir(tmp) == [], "bad signature leaves the temp folder empty")

        # A Windows program cannot start here: the launch text, and the folder goes.
        mz = b"MZ\x90\x00 a Windows program"
        routes.table["/setup.exe"] = (200, mz)
        feed("0.4.2", "/setup.exe", sign_b64(work, a.secret_key, mz, "timestamp:1\tversion:0.4.2"))
        rc, out, tmp = driver("mz")
        check(rc == 4 and out.splitlines()[-1] == "INSTALL-ERROR: no application is associated with the installer"
              and "BEFORE-EXIT" in out, "a file that cannot be started [%d %r]" % (rc, out))
        check(os.listdir(tmp) == [], "failed start deletes the update folder")

        # A feed over https that points at a package in clear text: refused, never asked for.
        plain_hits = []

        class Plain(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                plain_hits.append(self.path)
                self.send_response(200)
                self.send_header("Content-Length", str(len(good_zip)))
                self.end_headers()
                self.wfile.write(good_zip)

            def log_message(self, *a):
                pass

        plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Plain)
        threading.Thread(target=plain.serve_forever, daemon=True).start()
        routes.table["/latest.json"] = (200, json.dumps({
            "version": "0.4.2", "url": "http://127.0.0.1:%d/pkg.zip" % plain.server_address[1],
            "signature": good_sig}).encode())
        rc, out, tmp = driver("clear-text-package")
        check(rc == 4 and out.splitlines()[-1] ==
              "INSTALL-ERROR: The update package address must use a secure protocol like `https`.",
              "http package address refused [%d %r]" % (rc, out))
        check(plain_hits == [] and os.listdir(tmp) == [], "nothing fetched in clear text [%r]" % plain_hits)
        plain.shutdown()

        # A package far larger than the memory the process may have: streamed to disk
        # while it is checked, then named and handed over.
        big = b"MZ" + os.urandom(160 * 1024 * 1024)
        routes.table["/big.exe"] = (200, big)
        feed("0.4.2", "/big.exe", sign_b64(work, a.secret_key, big, "timestamp:1\tversion:0.4.2"))
        rc, out, tmp = driver("big", data_limit=96 * 1024 * 1024)
        check(rc == 4 and "BEFORE-EXIT" in out and out.splitlines()[-1] ==
              "INSTALL-ERROR: no application is associated with the installer",
              "160 MiB package verified within 96 MiB of data [%d %r]" % (rc, out))
        check(os.listdir(tmp) == [], "failed start deletes the update folder (big package)")
        del big
        routes.table.pop("/big.exe")

        httpd.shutdown()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
