#!/usr/bin/python3
"""Downloads in the real engine: the chosen folder, `qx-download`, opening the last file."""
import os
import subprocess
import sys
import time
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'harness'))
import veluna_harness as vh  # noqa: E402
from veluna_harness import check, check_eq  # noqa: E402

IDENTIFIER = 'com.harvane.wrel'
DIALOG_TITLE = '내려받기 저장 폴더'
PAGE = Path(__file__).resolve().parents[2] / 'fixtures' / 'app' / 'downloads' / 'page.html'


def _resolved(value):
    return {'outcome': 'resolved', 'value': value}


def _rejected(text):
    return {'outcome': 'rejected', 'type': 'string', 'error': text}


def settings_file(app):
    return app.home / 'config' / IDENTIFIER / 'download-folder.txt'


def default_folder(app):
    return app.home / 'home'  # no XDG download folder is configured


def serve_attachment(app, path, name, bodies):
    """Serves the bodies in turn (the last one again) as an attachment named `name`."""
    served = []

    def handler(h):
        body = bodies[min(len(served), len(bodies) - 1)]
        served.append(body)
        h._send(200, body, {'Content-Type': 'text/plain; charset=utf-8',
                            'Content-Disposition': 'attachment; filename="%s"' % name})
    app.serve(app.config.app_host, path, handler)
    return served


def serve_broken_attachment(app, path):
    """Promises a megabyte, sends a little and drops the connection."""
    def handler(h):
        h.send_response(200)
        h.send_header('Content-Type', 'application/octet-stream')
        h.send_header('Content-Disposition', 'attachment; filename="broken.bin"')
        h.send_header('Content-Length', str(1 << 20))
        h.end_headers()
        h.wfile.write(b'x' * 1000)
        h.wfile.flush()
        h.close_connection = True
    app.serve(app.config.app_host, path, handler)


def serve_slow_attachment(app, path, name, bodies):
    """Like serve_attachment, but each body arrives in two parts a moment apart, so
    that downloads overlap."""
    served = []

    def handler(h):
        body = bodies[min(len(served), len(bodies) - 1)]
        served.append(body)
        h.send_response(200)
        h.send_header('Content-Type', 'text/plain; charset=utf-8')
        h.send_header('Content-Disposition', 'attachment; filename="%s"' % name)
        h.send_header('Content-Length', str(len(body)))
        h.end_headers()
        h.wfile.write(body[:2])
        h.wfile.flush()
        time.sleep(1.5)
        h.wfile.write(body[2:])
        h.wfile.flush()
    app.serve(app.config.app_host, path, handler)


def download_events(app):
    # Read from the page: a report sent while a navigation turns into a download can be lost.
    return app.eval('return downloadsFixture.events;')


def wait_events(app, count, timeout=60):
    seen = []

    def enough():
        seen[:] = download_events(app)
        return len(seen) >= count
    vh.wait_until(enough, timeout, '%d qx-download events' % count, interval=0.5)
    return list(seen)


def link_download(app, path):
    app.eval('downloadsFixture.linkDownload(%r);' % path)


def start_on_page(app):
    """Opens the downloads fixture page (served from tests/fixtures/app/downloads/)."""
    app.wait_page('/desktop', timeout=60)
    app.serve(app.config.app_host, '/downloads/page',
              vh.Response(PAGE.read_bytes(), content_type='text/html; charset=utf-8'))
    app.navigate(app.app_url('/downloads/page'), timeout=60)


def restart(app):
    app.close()
    app.start()
    start_on_page(app)


def restart_with_saved_folder(app, line_end=b''):
    """Writes download-folder.txt naming a new folder `saved`, restarts, returns the folder."""
    folder = app.home / 'saved'
    folder.mkdir()
    settings_file(app).parent.mkdir(parents=True, exist_ok=True)
    settings_file(app).write_bytes(str(folder).encode() + line_end)
    restart(app)
    return folder


def register_file_opener(app):
    """Makes the recording opener the default application for text files too."""
    recorder = app.home / 'bin' / 'open-recorder'
    desktop = 'veluna-test-file-opener.desktop'
    (app.home / 'data' / 'applications' / desktop).write_text(
        '[Desktop Entry]\nType=Application\nName=Test file opener\nNoDisplay=true\n'
        'Exec=%s %%u\nMimeType=text/plain;application/octet-stream;\n' % recorder)
    mimeapps = app.home / 'config' / 'mimeapps.list'
    text = mimeapps.read_text().replace(
        '[Default Applications]\n',
        '[Default Applications]\ntext/plain=%s\napplication/octet-stream=%s\n' % (desktop, desktop), 1)
    mimeapps.write_text(text)


def selection(app, name):
    """The text of the X selection `name` ('' when no program offers one)."""
    r = subprocess.run(['xclip', '-o', '-selection', name], env=dict(os.environ, DISPLAY=app.display.name),
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
    return r.stdout.decode('utf-8', 'replace') if r.returncode == 0 else ''


def offer_clipboard(app, text):
    """Puts `text` on the clipboard: an xclip that serves it until stopped (by PID)."""
    proc = app.sandbox.procs.start('xclip', ['xclip', '-quiet', '-selection', 'clipboard'],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=dict(os.environ, DISPLAY=app.display.name))
    proc.stdin.write(text.encode())
    proc.stdin.close()
    vh.wait_until(lambda: selection(app, 'clipboard') == text, vh.WAIT, 'the clipboard to offer %r' % text)
    return proc


def answer_folder_dialog(app, wid, folder, shot):
    """Answers the folder dialog by keyboard: enters `folder`, or Escape for None. The
    dialog opens where GTK opens it (by default its recent files, where a typed folder
    cannot be chosen), so it goes to the home folder first, as a user would.

    The folder is pasted into the location field, not typed: the field completes typed
    text from the folders that it reads meanwhile, and a completion that lands between two
    typed keys rewrites the text. Return is pressed once the field's whole text, selected
    (a GTK field offers its selection as the PRIMARY selection), is exactly the path."""
    app.xdotool('windowfocus', '--sync', str(wid))
    app.screenshot(shot)
    if folder is None:
        app.xdotool('key', 'Escape')
        return
    text = str(folder) + '/'
    app.xdotool('key', 'alt+Home')
    app.xdotool('key', 'ctrl+l')
    server = offer_clipboard(app, text)
    shown = []

    def field_text():
        app.xdotool('key', 'ctrl+a')
        shown[:] = [selection(app, 'primary')]
        return shown[0] == text
    try:
        app.xdotool('key', 'ctrl+a', 'ctrl+v')
        vh.wait_until(field_text, vh.WAIT, 'the location field to show exactly %r (last seen: %r)'
                      % (text, shown), interval=0.5)
    finally:
        app.sandbox.procs.stop(server)
    app.xdotool('key', 'End', 'Return')


def pick_in_dialog(app, folder):
    """Starts download_folder_pick from the page and answers the real dialog by keyboard."""
    count = len(app.reports('picked'))
    app.send_script('await downloadsFixture.pick();')
    wid = vh.wait_until(lambda: next(iter(folder_dialogs(app)), None), vh.WAIT, 'the folder dialog')
    answer_folder_dialog(app, wid, folder, 'folder-dialog-%d' % count)
    vh.wait_until(lambda: len(app.reports('picked')) > count, 60, 'the pick to be answered')
    return app.reports('picked')[count]['result']


def folder_dialogs(app):
    """Shown windows of this veluna titled like the folder dialog."""
    return [w for w in app.windows()
            if app.title(w) == DIALOG_TITLE and app.geometry(w).get('map_state') == 'IsViewable']


def test_folder_chosen_in_the_dialog_survives_a_restart(app):
    start_on_page(app)
    check_eq(app.bridge_call('download_folder_get'), _resolved(None), 'folder at the first start')
    folder = app.home / 'picked'
    folder.mkdir()
    app.screenshot('before-pick')
    check_eq(pick_in_dialog(app, folder), _resolved(str(folder)), 'download_folder_pick')
    check_eq(settings_file(app).read_bytes(), str(folder).encode(), 'settings file bytes')
    check_eq(app.bridge_call('download_folder_get'), _resolved(str(folder)), 'folder after the pick')
    # Escape cancels: nothing changes.
    check_eq(pick_in_dialog(app, None), _resolved(None), 'cancelled pick')
    check_eq(app.bridge_call('download_folder_get'), _resolved(str(folder)), 'folder after a cancel')
    check_eq(settings_file(app).read_bytes(), str(folder).encode(), 'settings file after a cancel')

    restart(app)
    check_eq(app.bridge_call('download_folder_get'), _resolved(str(folder)), 'folder after a restart')
    serve_attachment(app, '/downloads/file/report.txt', 'report.txt', [b'after restart'])
    link_download(app, '/downloads/file/report.txt')
    events = wait_events(app, 1)
    check_eq(events, [{'dir': str(folder), 'name': 'report.txt', 'ok': True}], 'qx-download')
    check_eq((folder / 'report.txt').read_bytes(), b'after restart', 'the saved file')
    app.screenshot('after-restart')


def test_folder_dialog_has_no_start_folder(app):
    """The dialog opens where GTK opens it (its recent files, by default), not in the home
    folder: a click on "Select" (the last button) at once chooses nothing."""
    start_on_page(app)
    app.send_script("downloadsFixture.pick('untouched');")
    wid = vh.wait_until(lambda: next(iter(folder_dialogs(app)), None), vh.WAIT, 'the folder dialog')
    app.xdotool('windowfocus', '--sync', str(wid))
    app.screenshot('untouched-dialog')
    g = app.geometry(wid)
    app.xdotool('mousemove', '--sync', str(g['x'] + g['width'] - 50), str(g['y'] + g['height'] - 25))
    app.xdotool('click', '1')
    app.xdotool('key', 'Escape')  # closes the dialog if the click left it open
    check_eq(app.wait_report('picked', timeout=60)['result'], _resolved(None), 'the untouched dialog answers')
    check_eq(app.bridge_call('download_folder_get'), _resolved(None), 'folder after the untouched dialog')


def test_a_second_pick_waits_for_the_first(app):
    """The folder dialog leaves the window usable, but two are never open at once: a
    pick made while one is open gets its dialog after the first has been answered."""
    start_on_page(app)
    first, second = app.home / 'first', app.home / 'second'
    first.mkdir()
    second.mkdir()
    app.send_script("downloadsFixture.pick('first');")
    dialog = vh.wait_until(lambda: next(iter(folder_dialogs(app)), None), 60, 'the folder dialog')
    app.send_script("downloadsFixture.pick('second');")
    # The calls of one page are handled in order: once this one is answered, the
    # second pick has been handled too.
    check_eq(app.bridge_call('download_folder_get'), _resolved(None), 'a page call while the dialog is open')
    check_eq(folder_dialogs(app), [dialog], 'folder dialogs while the first is open')
    check_eq(app.reports('picked'), [], 'answers while the first dialog is open')

    answer_folder_dialog(app, dialog, first, 'first-dialog')
    check_eq(app.wait_report('picked', lambda r: r.get('label') == 'first', 60)['result'],
             _resolved(str(first)), 'the first pick')
    later = vh.wait_until(lambda: next((w for w in folder_dialogs(app) if w != dialog), None), 60,
                          'the second folder dialog')
    check_eq(folder_dialogs(app), [later], 'folder dialogs after the first closed')
    answer_folder_dialog(app, later, second, 'second-dialog')
    check_eq(app.wait_report('picked', lambda r: r.get('label') == 'second', 60)['result'],
             _resolved(str(second)), 'the second pick')
    check_eq([r.get('label') for r in app.reports('picked')], ['first', 'second'], 'order of the answers')
    check_eq(app.bridge_call('download_folder_get'), _resolved(str(second)), 'folder after both picks')
    check_eq(settings_file(app).read_bytes(), str(second).encode(), 'settings file after both picks')


def test_downloads_land_in_the_chosen_folder(app):
    folder = restart_with_saved_folder(app, b'\r\n')
    check_eq(app.bridge_call('download_folder_get'), _resolved(str(folder)), 'restored folder')
    register_file_opener(app)
    check_eq(app.bridge_call('open_downloaded', {'name': 'report.txt'}),
             _rejected('최근에 저장한 파일이 없습니다'), 'open_downloaded before any download')

    serve_attachment(app, '/downloads/file/report.txt', 'report.txt', [b'first copy', b'second copy'])
    link_download(app, '/downloads/file/report.txt')
    events = wait_events(app, 1)
    check_eq(events[0], {'dir': str(folder), 'name': 'report.txt', 'ok': True}, 'first qx-download')
    check_eq((folder / 'report.txt').read_bytes(), b'first copy', 'first file')

    check_eq(app.bridge_call('open_downloaded', {'name': 'REPORT.TXT'}),
             _rejected('최근에 저장한 파일이 아닙니다'), 'open_downloaded with another letter case')
    check_eq(app.bridge_call('open_downloaded', {'name': 'report.txt'}), _resolved(None), 'open_downloaded')
    path = folder / 'report.txt'
    uri = 'file://' + urllib.parse.quote(str(path))
    vh.wait_until(lambda: uri in app.opener_log() or str(path) in app.opener_log(), vh.WAIT,
                  'the opener to receive %s (got %s)' % (path, app.opener_log()))

    # The same name again: the first file stays, the second gets a free name.
    link_download(app, '/downloads/file/report.txt')
    events = wait_events(app, 2)
    check_eq(events[1], {'dir': str(folder), 'name': 'report (1).txt', 'ok': True}, 'second qx-download')
    check_eq((folder / 'report.txt').read_bytes(), b'first copy', 'first file after the second download')
    check_eq((folder / 'report (1).txt').read_bytes(), b'second copy', 'second file')

    # A blob: link made by the page.
    app.eval("downloadsFixture.blobDownload('메모.txt', '블롭 내용');")
    events = wait_events(app, 3)
    check_eq(events[2], {'dir': str(folder), 'name': '메모.txt', 'ok': True}, 'blob qx-download')
    check_eq((folder / '메모.txt').read_text(encoding='utf-8'), '블롭 내용', 'blob file')

    # An interrupted download: exactly one event, ok false, and the last file stays openable.
    serve_broken_attachment(app, '/downloads/file/broken.bin')
    link_download(app, '/downloads/file/broken.bin')
    events = wait_events(app, 4)
    check_eq(events[3], {'dir': '', 'name': '', 'ok': False}, 'interrupted qx-download')
    serve_attachment(app, '/downloads/file/after.txt', 'after.txt', [b'after'])
    link_download(app, '/downloads/file/after.txt')
    events = wait_events(app, 5)
    check_eq(events[4], {'dir': str(folder), 'name': 'after.txt', 'ok': True}, 'download after the abort')
    check_eq(sum(1 for e in events if not e['ok']), 1, 'events for the interrupted download')
    check_eq(app.bridge_call('open_downloaded', {'name': ''}),
             _rejected('최근에 저장한 파일이 아닙니다'), 'open_downloaded with the empty name')
    (folder / 'after.txt').unlink()
    check_eq(app.bridge_call('open_downloaded', {'name': 'after.txt'}),
             _rejected('파일을 찾지 못했습니다'), 'open_downloaded after the file was deleted')
    check_eq(sorted(p.name for p in folder.iterdir()),
             sorted(['report.txt', 'report (1).txt', '메모.txt']), 'files in the folder')
    app.screenshot('downloads')


def test_clear_returns_to_the_default_folder_without_replacing(app):
    folder = restart_with_saved_folder(app)
    check_eq(app.bridge_call('download_folder_clear'), _resolved(None), 'download_folder_clear')
    check(not settings_file(app).exists(), 'settings file still there after the clear')
    check_eq(app.bridge_call('download_folder_get'), _resolved(None), 'folder after the clear')
    check_eq(app.bridge_call('download_folder_clear'), _resolved(None), 'second clear')

    home = default_folder(app)
    (home / 'report.txt').write_bytes(b'precious')
    serve_attachment(app, '/downloads/file/report.txt', 'report.txt', [b'new'])
    link_download(app, '/downloads/file/report.txt')
    events = wait_events(app, 1)
    check_eq(events[0], {'dir': str(home), 'name': 'report (1).txt', 'ok': True}, 'qx-download')
    check_eq((home / 'report.txt').read_bytes(), b'precious', 'existing file in the default folder')
    check_eq((home / 'report (1).txt').read_bytes(), b'new', 'downloaded file')
    check(not folder.joinpath('report.txt').exists(), 'file went to the cleared folder')


def test_hostile_file_name_stays_in_the_folder(app):
    folder = restart_with_saved_folder(app)
    serve_attachment(app, '/downloads/file/evil', '../../escaped.txt', [b'evil'])
    link_download(app, '/downloads/file/evil')
    events = wait_events(app, 1)
    check(events[0]['ok'], 'hostile download failed: %r' % events[0])
    check_eq(events[0]['dir'], str(folder), 'folder of the hostile download')
    check('/' not in events[0]['name'], 'name with a separator: %r' % events[0])
    check(not (app.home / 'escaped.txt').exists(), 'a file escaped the folder')
    check_eq([p.name for p in folder.iterdir()], [events[0]['name']], 'files in the folder')


def test_overlapping_downloads_of_one_name_keep_both(app):
    folder = restart_with_saved_folder(app)
    serve_slow_attachment(app, '/downloads/file/a', 'same.txt', [b'first body', b'second body'])
    serve_slow_attachment(app, '/downloads/file/b', 'same.txt', [b'second body'])
    app.eval("downloadsFixture.linkDownload('/downloads/file/a'); downloadsFixture.linkDownload('/downloads/file/b');")
    events = wait_events(app, 2)
    check(all(e['ok'] for e in events), 'overlapping downloads failed: %r' % events)
    check_eq(sorted(e['name'] for e in events), ['same (1).txt', 'same.txt'], 'names')
    check_eq(sorted(p.read_bytes() for p in folder.iterdir()), [b'first body', b'second body'], 'contents')


if __name__ == '__main__':
    vh.run_tests([test_folder_chosen_in_the_dialog_survives_a_restart,
                  test_folder_dialog_has_no_start_folder,
                  test_a_second_pick_waits_for_the_first,
                  test_downloads_land_in_the_chosen_folder,
                  test_clear_returns_to_the_default_folder_without_replacing,
                  test_hostile_file_name_stays_in_the_folder,
                  test_overlapping_downloads_of_one_name_keep_both])
