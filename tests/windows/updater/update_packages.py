#!/usr/bin/env python3
"""Signs update packages with the test key and serves them to a Windows test program.

Usage: update_packages.py FIXTURES FAKE_INSTALLER.exe HTTPS_NAMESPACE.py PROGRAM.exe

Made in a fresh folder, then served under /files/ by HTTPS_NAMESPACE.py: the stand-in
installer as an NSIS package, a tampered copy, an MSI-headed file and a ZIP archive
holding the installer, each with its signature (version 0.4.2), and a release feed.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path


def sign(key, path, comment, *flags):
    sig = path.with_name(path.name + '.minisig')
    subprocess.run(['minisign', '-S', *flags, '-s', str(key), '-m', str(path), '-x', str(sig), '-t', comment],
                   check=True, stdout=subprocess.DEVNULL)
    return base64.b64encode(sig.read_bytes()).decode()


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    fixtures, installer, namespace, program = (Path(a) for a in sys.argv[1:])
    key = fixtures / 'keys' / 'test.key'
    folder = Path(tempfile.mkdtemp(prefix='veluna-update-packages-'))
    try:
        comment = 'timestamp:1700000000\tversion:0.4.2'
        nsis = folder / 'VELUNA-0.4.2.exe'
        shutil.copyfile(installer, nsis)
        signatures = {'nsis': sign(key, nsis, comment)}
        tampered = bytearray(nsis.read_bytes())
        tampered[len(tampered) // 2] ^= 1
        (folder / 'tampered.exe').write_bytes(bytes(tampered))
        msi = folder / 'VELUNA-0.4.2.msi'
        msi.write_bytes(b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 504)
        signatures['msi'] = sign(key, msi, comment)
        archive = folder / 'VELUNA-0.4.2.zip'
        with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
            z.writestr('notes.txt', 'release notes\n')
            z.write(installer, 'VELUNA_0.4.2_x64-setup.exe')
        signatures['zip'] = sign(key, archive, comment)
        legacy = folder / 'legacy.exe'
        shutil.copyfile(installer, legacy)
        signatures['legacy'] = sign(key, legacy, comment, '-l')
        feed = {'version': '0.4.2', 'notes': '고친 점', 'pub_date': '2026-01-02T03:04:05Z',
                'platforms': {'windows-x86_64': {'url': 'https://updates.veluna.test/files/VELUNA-0.4.2.exe',
                                                 'signature': signatures['nsis']}}}
        (folder / 'latest.json').write_text(json.dumps(feed, ensure_ascii=False), encoding='utf-8')
        (folder / 'signatures.json').write_text(json.dumps(signatures))
        (folder / 'test.pub').write_bytes((fixtures / 'keys' / 'test.pub').read_bytes())
        env = dict(os.environ, VELUNA_HTTPS_FILES=str(folder))
        return subprocess.run([sys.executable, str(namespace), str(program)], env=env).returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
