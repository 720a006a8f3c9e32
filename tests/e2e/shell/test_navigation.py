#!/usr/bin/python3
"""Where addresses go: window `main`, the system opener, or (for frames) the page itself."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'harness'))
import veluna_harness as vh  # noqa: E402
from veluna_harness import check, check_eq  # noqa: E402


def test_outside_link_goes_to_the_opener(app):
    start = app.wait_page('/desktop')
    landing = app.outside_url('/landing')
    app.click('#outside-link')
    app.wait_opener(landing)
    # The window stays on its page.
    app.click('#ping')
    ping = app.wait_report('ping')
    check_eq(ping['pageId'], start['pageId'], 'page after the outside link')
    check_eq(app.reports('landing'), [], 'outside page shown in the window')
    check_eq(len(app.windows()), 1, 'windows of veluna')
    check_eq(app.opener_log(), [landing], 'addresses handed to the system opener')


def test_new_window_requests_load_in_main(app):
    app.wait_page('/desktop')
    app.click('#blank-link')
    check_eq(app.wait_report('page2')['via'], 'blank', 'page reached by the target=_blank link')
    check_eq(len(app.windows()), 1, 'windows after the target=_blank link')

    app.navigate(app.app_url('/desktop'))
    app.click('#open-button')
    page2 = app.wait_report('page2', lambda r: r['via'] == 'open')
    check(page2['top'], 'window.open target loaded as the top page of the window')
    check_eq(len(app.windows()), 1, 'windows after window.open')
    check_eq(app.opener_log(), [], 'addresses handed to the system opener')
    app.screenshot('after-window-open')


@vh.launch_with(env=lambda cfg: {'VELUNA_URL': 'https://%s/frames' % cfg.app_host})
def test_frames_of_other_origins_load_in_the_page(app):
    app.wait_page('/frames')
    frames = {n: app.wait_report('frame', lambda r, n=n: r['frame'] == n)
              for n in ('outside', 'signin', 'sandboxed')}
    check_eq(frames['outside']['origin'], 'https://' + app.config.outside_host, 'outside frame origin')
    check_eq(frames['sandboxed']['origin'], 'null', 'sandboxed frame origin')
    for f in frames.values():
        check(not f['top'], 'frame %s loaded as a frame' % f['frame'])
    # A last address through the opener marks the point by which a frame's would have arrived.
    landing = app.outside_url('/landing')
    app.click('#outside-link')
    app.wait_opener(landing)
    check_eq(app.opener_log(), [landing], 'addresses handed to the system opener')
    check_eq(len(app.windows()), 1, 'windows of veluna')
    app.screenshot('frames')


if __name__ == '__main__':
    vh.run_tests([test_outside_link_goes_to_the_opener, test_new_window_requests_load_in_main,
                  test_frames_of_other_origins_load_in_the_page])
