#!/usr/bin/python3
"""Window chrome in the page: which origins get what, the DOM and style contract,
header adoption, self-repair, the backdrop marker and non-HTML documents."""
import json
import subprocess
import time

import chrome_helpers as ch
from chrome_helpers import vh
from veluna_harness import check, check_eq


def test_origin_table(app):
    ch.start(app)
    check_eq(ch.state(app), ch.APP_ORIGIN_STATE, 'app origin')
    check_eq(app.eval('return window.earlyClient;'), 'desktop', 'data-client seen by the first script')
    # The cookie written by the previous load went out with this page's request.
    req = app.requests(host=app.config.app_host, path='/chrome/plain.html')[-1]
    check('wrel-client=desktop' in req['headers'].get('Cookie', ''),
          'cookie not sent with the app request: %r' % req['headers'])
    for i, host in enumerate(app.config.sign_in_hosts):
        ch.go(app, app.sign_in_url(i, '/chrome/plain.html'))
        check_eq(ch.state(app), ch.SIGN_IN_STATE, 'sign-in origin %s' % host)
        req = app.requests(host=host, path='/chrome/plain.html')[-1]
        check('wrel-client' not in req['headers'].get('Cookie', ''), 'cookie sent to %s' % host)
    check_eq(app.opener_log(), [], 'addresses handed to the system opener')


def test_frames_get_nothing(app):
    ch.start(app, '/chrome/frames.html')
    check_eq(ch.state(app), ch.APP_ORIGIN_STATE, 'top page')
    for name in ('app', 'signin', 'outside'):
        r = app.wait_report('probe', lambda r, n=name: r.get('frame') == n)
        check_eq({k: r[k] for k in ('chrome', 'drag', 'styles', 'dataClient', 'dataMaterial')},
                 {'chrome': False, 'drag': False, 'styles': 0, 'dataClient': None,
                  'dataMaterial': None}, '%s frame' % name)
        if name != 'app':   # the app frame shares the top page's cookie jar entry
            check('wrel-client' not in r['cookie'], '%s frame cookie: %r' % (name, r['cookie']))


def test_blob_documents_count_as_their_origin(app):
    ch.start(app)
    ch.open_blob(app)
    # The engine gives blob: documents no cookie access, so the cookie write is a no-op there.
    check_eq(ch.state(app), dict(ch.APP_ORIGIN_STATE, cookie=False), 'blob: document of the app origin')
    # A blob: document of another origin, handed up by an outside frame.
    ch.go(app, app.app_url('/chrome/frames.html'))
    app.wait_report('probe', lambda r: r.get('frame') == 'outside')
    url = app.eval(r'''
const frame = document.getElementById('outside');
return await new Promise((resolve) => {
  addEventListener('message', e => resolve(e.data), {once: true});
  frame.contentWindow.postMessage('make-blob', '*');
});''')
    check(url.startswith('blob:https://%s/' % app.config.outside_host), 'blob url %r' % url)
    # The user follows the frame's link to it in the top window.
    app.activate()
    app.click('#outside')
    app.wait_report('hello', lambda r: r.get('top') and r.get('href') == url)
    check_eq(ch.state(app), ch.NOTHING, 'blob: document of an outside origin')


def test_dom_contract(app):
    ch.start(app)
    dom = app.eval(r'''
const bar = document.getElementById('wrel-window-chrome');
const drag = document.getElementById('wrel-window-drag');
const style = document.head.lastElementChild;
const cs = (e, names) => Object.fromEntries(names.map(n => [n, getComputedStyle(e).getPropertyValue(n)]));
const rect = e => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; };
return {
  lastInBody: Array.from(document.body.children).slice(-2).map(e => e.tagName + '#' + e.id),
  styleTag: style.tagName, rules: Array.from(style.sheet.cssRules).map(r => r.selectorText),
  bar: [bar.getAttribute('role'), bar.getAttribute('aria-label'), bar.children.length],
  buttons: Array.from(bar.children).map(b => ({
    tag: b.tagName, type: b.getAttribute('type'), title: b.title, label: b.getAttribute('aria-label'),
    content: Array.from(b.childNodes).map(n => n.nodeName),
    viewBox: b.firstChild.getAttribute('viewBox'), hidden: b.firstChild.getAttribute('aria-hidden'),
    paths: Array.from(b.firstChild.childNodes).map(n => n.nodeName + ' ' + n.getAttribute('d')),
  })),
  dragTitle: drag.title,
  barVar: bar.style.getPropertyValue('--wrel-chrome-h'),
  rootVar: document.documentElement.style.getPropertyValue('--wrel-chrome-h'),
  barStyle: cs(bar, ['position', 'top', 'right', 'z-index', 'display', 'height', 'color',
                     'background-color']),
  buttonStyle: cs(bar.children[0], ['width', 'height', 'border-top-width', 'border-top-left-radius',
                  'background-color', 'color', 'display', 'align-items', 'justify-items', 'cursor',
                  'padding-top', 'padding-left']),
  svgStyle: cs(bar.querySelector('svg'), ['width', 'height', 'fill', 'stroke', 'stroke-width',
               'pointer-events']),
  dragStyle: cs(drag, ['position', 'top', 'left', 'right', 'height', 'z-index', 'display']),
  // Whichever of the two spellings the engine knows (WebKitGTK: only the prefixed one).
  userSelect: [bar, drag].map(e => ['user-select', '-webkit-user-select']
      .filter(n => CSS.supports(n, 'none')).map(n => getComputedStyle(e).getPropertyValue(n))),
  barRect: rect(bar), dragRect: rect(drag), width: innerWidth,
};''')
    check_eq(dom['lastInBody'], ['DIV#wrel-window-drag', 'DIV#wrel-window-chrome'], 'end of the body')
    check_eq(dom['styleTag'], 'STYLE', 'last element of the head')
    check_eq(dom['rules'], [
        '[data-wrel-window-header]', '[data-wrel-window-header] + div', '#wrel-window-chrome',
        '#wrel-window-chrome button', '#wrel-window-chrome button:hover',
        '#wrel-window-chrome button:last-child:hover', '#wrel-window-chrome button:focus-visible',
        '#wrel-window-chrome svg', '#wrel-window-drag', '#wrel-window-error'], 'style rules')
    check_eq(dom['bar'], ['toolbar', ch.TOOLBAR_LABEL, 3], 'toolbar')
    check_eq(dom['buttons'], [
        {'tag': 'BUTTON', 'type': 'button', 'title': label, 'label': label, 'content': ['svg'],
         'viewBox': '0 0 12 12', 'hidden': 'true', 'paths': ['path ' + d]}
        for label, d in ch.BUTTONS], 'buttons')
    check_eq(dom['dragTitle'], ch.DRAG_TITLE, 'drag strip title')
    check_eq([dom['barVar'], dom['rootVar']], ['32px', ''], '--wrel-chrome-h on the toolbar only')
    check_eq(dom['barStyle'], {
        'position': 'fixed', 'top': '0px', 'right': '0px', 'z-index': '2147483647', 'display': 'flex',
        'height': '32px', 'color': 'rgb(70, 81, 110)', 'background-color': 'rgb(238, 242, 248)'},
        'toolbar style')
    check_eq(dom['buttonStyle'], {
        'width': '46px', 'height': '32px', 'border-top-width': '0px', 'border-top-left-radius': '0px',
        'background-color': 'rgba(0, 0, 0, 0)', 'color': 'rgb(70, 81, 110)', 'display': 'grid',
        'align-items': 'center', 'justify-items': 'center', 'cursor': 'default',
        'padding-top': '0px', 'padding-left': '0px'}, 'button style')
    check_eq(dom['svgStyle'], {'width': '12px', 'height': '12px', 'fill': 'none',
                               'stroke': 'rgb(70, 81, 110)', 'stroke-width': '1px',
                               'pointer-events': 'none'}, 'icon style')
    check_eq(dom['dragStyle'], {'position': 'fixed', 'top': '0px', 'left': '0px', 'right': '138px',
                                'height': '32px', 'z-index': '2147483646', 'display': 'block'},
             'drag strip style')
    check(all(v and set(v) == {'none'} for v in dom['userSelect']), 'user-select: %r' % dom['userSelect'])
    w = dom['width']
    check_eq(dom['barRect'], [w - 138, 0, 138, 32], 'toolbar geometry')
    check_eq(dom['dragRect'], [0, 0, w - 138, 32], 'drag strip geometry')

    # Under the pointer the close button alone turns red with a white icon.
    hover = 'const b = document.querySelector(%s); const s = getComputedStyle(b);' \
            'return [s.backgroundColor, s.color];'
    app.activate()
    app.xdotool('mousemove', *map(str, app.element_center(ch.CLOSE)))
    vh.wait_until(lambda: app.eval(hover % json.dumps(ch.CLOSE)) == ['rgb(196, 43, 28)', 'rgb(255, 255, 255)'],
                  vh.WAIT, 'the close button to turn red')
    app.xdotool('mousemove', *map(str, app.element_center(ch.MINIMIZE)))
    vh.wait_until(lambda: app.eval(hover % json.dumps(ch.MINIMIZE)) == ['rgba(127, 127, 127, 0.18)',
                                                                        'rgb(70, 81, 110)'],
                  vh.WAIT, 'the minimize button to turn grey')
    check_eq(app.eval(hover % json.dumps(ch.CLOSE)), ['rgba(0, 0, 0, 0)', 'rgb(70, 81, 110)'],
             'close button without the pointer')

    # Nothing of the controls can be selected. Text put into them for the test shows what a
    # selection would take: the user's select-all (Ctrl+A) takes the page but not the
    # controls, and selecting the controls' contents by script selects nothing.
    app.eval(r'''
for (const id of ['wrel-window-chrome', 'wrel-window-drag']) {
  const probe = document.createElement('span');
  probe.className = 'select-probe';
  probe.textContent = 'probe-' + id;
  document.getElementById(id).appendChild(probe);
}
getSelection().removeAllRanges();''')
    app.click('h1')
    app.xdotool('key', 'ctrl+a')
    selection = r'''
const sel = getSelection(), text = sel.toString();
return {page: sel.containsNode(document.querySelector('h1'), true),
        controls: ['#wrel-window-chrome', '#wrel-window-drag'].map(
            s => sel.containsNode(document.querySelector(s), true) || text.includes('probe-' + s.slice(1)))};'''
    vh.wait_until(lambda: app.eval(selection)['page'], vh.WAIT, 'the select-all to take the page')
    check_eq(app.eval(selection)['controls'], [False, False], 'controls in the select-all')
    check_eq(app.eval(r'''
return ['wrel-window-chrome', 'wrel-window-drag'].map(id => {
  getSelection().selectAllChildren(document.getElementById(id));
  return getSelection().toString();
});'''), ['', ''], 'text selected inside the controls')
    app.eval('getSelection().removeAllRanges(); '
             'document.querySelectorAll(".select-probe").forEach(e => e.remove());')


HEADER_JS = r'''
const h = (s) => document.querySelector(s);
const bar = h('#wrel-window-chrome'), drag = h('#wrel-window-drag');
const header = h('[data-wrel-window-header]');
const hs = header && getComputedStyle(header), next = header && header.nextElementSibling;
const ns = next && getComputedStyle(next);
return {
  adopted: header ? header.id : null,
  marks: document.querySelectorAll('[data-wrel-window-header]').length,
  markValue: header ? header.getAttribute('data-wrel-window-header') : null,
  drag: drag.style.display,
  height: bar.style.getPropertyValue('--wrel-chrome-h'),
  barHeight: getComputedStyle(bar).height,
  colours: [bar.style.backgroundColor, bar.style.color],
  header: hs && [hs.paddingRight, hs.marginTop, hs.marginLeft, hs.borderTopLeftRadius],
  next: ns && [ns.marginLeft, ns.marginRight, ns.borderTopLeftRadius, ns.marginTop],
};
'''


def _header_state(app):
    ch.frames(app)
    return app.eval(HEADER_JS)


def test_header_adoption(app):
    ch.start(app)
    check_eq(_header_state(app)['adopted'], None, 'no header at first')
    app.eval(r'''document.body.insertAdjacentHTML('afterbegin',
      '<header id="marked" data-wrel-shell="desktop" style="height:47.5px;background:rgb(10, 20, 30);' +
      'color:rgb(200, 210, 220);padding-right:7px;margin:5px;border-radius:9px">' +
      '<a id="link" href="#x">link</a> <span id="title">title</span></header>' +
      '<div id="next" style="margin:6px 20px;border-radius:8px">next</div>');''')
    check_eq(_header_state(app), {
        'adopted': 'marked', 'marks': 1, 'markValue': '', 'drag': 'none', 'height': '48px',
        'barHeight': '48px', 'colours': ['rgb(10, 20, 30)', 'rgb(200, 210, 220)'],
        'header': ['152px', '0px', '0px', '0px'], 'next': ['0px', '0px', '0px', '6px']},
        'marked header adopted')

    # Height rounding, made visible by a change of the root's class (refreshes at once).
    for css, expected in (('47.4px', '47px'), ('0.4px', '32px'), ('0px', '32px'), ('47.5px', '48px')):
        got = app.eval('const e = document.getElementById("marked"); e.style.height = %s;'
                       'document.documentElement.classList.toggle("h");'
                       'await Promise.resolve();'
                       'return document.getElementById("wrel-window-chrome").style.getPropertyValue('
                       '"--wrel-chrome-h");' % json.dumps(css))
        check_eq(got, expected, 'toolbar height for a %s header' % css)

    # A labelled tool area ahead of it does not win over the marked header...
    app.eval(r'''document.body.insertAdjacentHTML('afterbegin',
      '<header id="labelled" style="height:40px;background:rgb(1, 2, 3)"><div><nav aria-label=%s>' +
      'tools</nav></div></header>');''' % json.dumps(ch.TOOL_AREA_LABEL))
    check_eq(_header_state(app)['adopted'], 'marked', 'marked header wins')
    # ...but takes over once the marked header is gone.
    app.eval('document.getElementById("marked").remove();')
    s = _header_state(app)
    check_eq([s['adopted'], s['marks'], s['height'], s['colours'][0]],
             ['labelled', 1, '40px', 'rgb(1, 2, 3)'], 'labelled tool area adopted')
    # With no header the strip is back with the default look.
    app.eval('document.getElementById("labelled").remove();')
    s = _header_state(app)
    check_eq([s['adopted'], s['drag'], s['height'], s['colours']],
             [None, 'block', '32px', ['rgb(238, 242, 248)', 'rgb(70, 81, 110)']], 'no header')

    # Colours the page gives as keywords reach the toolbar as the page shows them.
    for css in ('background:currentcolor;color:rgb(9, 8, 7)', 'background:Canvas;color:CanvasText'):
        app.eval('document.body.insertAdjacentHTML("afterbegin", %s);' % json.dumps(
            '<header id="keywords" data-wrel-shell="desktop" style="%s">keywords</header>' % css))
        check_eq(_header_state(app)['adopted'], 'keywords', 'header with %s' % css)
        got = app.eval('const s = getComputedStyle(document.getElementById("keywords"));'
                       'const b = document.getElementById("wrel-window-chrome").style;'
                       'return [[b.backgroundColor, b.color], [s.backgroundColor, s.color]];')
        check(got[0] == got[1] and all(c.startswith('rgb') for c in got[0]),
              'toolbar colours for %s: %r' % (css, got))
        app.eval('document.getElementById("keywords").remove();')
        check_eq(_header_state(app)['adopted'], None, 'header with %s gone' % css)

    # A marker set on a header already in the document counts from the next tree change.
    app.eval('document.body.insertAdjacentHTML("afterbegin", "<header id=late>late</header>");')
    ch.frames(app)
    app.eval('document.getElementById("late").setAttribute("data-wrel-shell", "desktop");')
    check_eq(_header_state(app)['adopted'], None, 'marker alone changes nothing')
    app.eval('document.body.appendChild(document.createElement("span"));')
    check_eq(_header_state(app)['adopted'], 'late', 'adopted after the next tree change')


def test_header_presses(app):
    ch.start(app)
    app.eval(r'''document.body.insertAdjacentHTML('afterbegin',
      '<header id="marked" data-wrel-shell="desktop" style="height:60px;background:#dde">' +
      '<a id="link" href="#x">link</a> <button id="btn">b</button> ' +
      '<span role="button" id="role">r</span> <input id="field" value="f"> ' +
      '<span id="edit" contenteditable="true">edit</span> <span id="title">title</span></header>');''')
    ch.frames(app)
    ch.spy(app)
    app.activate()
    # Presses on controls inside the header, and with another button, move nothing.
    start = app.geometry()
    for sel, button in (('#link', 1), ('#btn', 1), ('#role', 1), ('#field', 1), ('#edit', 1),
                        ('#title', 3), ('#title', 2)):
        ch.drag_by(app, sel, 90, 60, button)
        if button == 3:
            app.xdotool('key', 'Escape')
        ch.frames(app)
        g = app.geometry()
        check_eq((g['x'], g['y']), (start['x'], start['y']), 'window after a press on %s with button %d'
                 % (sel, button))
    check(not app.is_maximized(), 'window maximized')
    # A primary press on the header itself drags the window.
    before = ch.drag_by(app, '#title', 90, 60)
    moved = ch.wait_moved(app, before)
    check_eq((moved['x'] - before['x'], moved['y'] - before['y']), (90, 60), 'window moved by the header')
    check_eq(ch.console_errors(app), [], 'console errors')


def test_self_repair(app):
    ch.start(app)
    app.eval(r'''
window.__parts = ['#wrel-window-chrome', '#wrel-window-drag'].map(s => document.querySelector(s));
window.__parts.push(document.head.lastElementChild);
window.__parts.forEach(e => e.remove());
return true;''')
    ch.frames(app)
    check_eq(app.eval(r'''
const [bar, drag, style] = window.__parts;
return [bar.isConnected, drag.isConnected, style.isConnected,
        document.head.lastElementChild === style,
        Array.from(document.body.children).slice(-2).map(e => e.id),
        document.querySelectorAll('#wrel-window-chrome').length];'''),
        [True, True, True, True, ['wrel-window-drag', 'wrel-window-chrome'], 1], 'parts put back')
    # A page that brings an element of that id itself gets no controls and no keys.
    ch.go(app, app.app_url('/chrome/own-chrome.html'))
    ch.frames(app)
    check_eq(ch.state(app), dict(ch.NOTHING, chrome=True, dataClient='desktop', cookie=True),
             'page with its own wrel-window-chrome')


def test_backdrop_marker_from_client_hints(app):
    ch.start(app)
    check_eq(ch.state(app)['dataMaterial'], None, 'no hints in this engine')
    for query, expected in (('v=13.0.0', 'mica'), ('v=15', 'mica'), ('v=12.9.9', None),
                            ('v=', None), ('v=abc.1', None), ('fail', None), ('v=0.13', None)):
        ch.go(app, app.app_url('/chrome/hints.html?' + query))
        ch.frames(app)
        check_eq(ch.state(app)['dataMaterial'], expected, 'data-material for ?%s' % query)
    ch.go(app, app.sign_in_url(1, '/chrome/hints.html?v=22.1'))
    ch.frames(app)
    check_eq(ch.state(app)['dataMaterial'], 'mica', 'data-material on a sign-in origin')
    check_eq(app.eval(r'''
const root = document.documentElement, tick = () => new Promise(r => setTimeout(r, 0));
const seen = [];
root.removeAttribute('data-material'); await tick(); seen.push(root.getAttribute('data-material'));
root.setAttribute('data-material', ''); await tick(); seen.push(root.getAttribute('data-material'));
root.setAttribute('data-material', 'acrylic'); await tick(); seen.push(root.getAttribute('data-material'));
return seen;'''), ['mica', 'mica', 'acrylic'], 'marker put back, page value kept')


def test_non_html_document(app):
    ch.start(app)
    ch.go(app, app.app_url('/chrome/image.svg'))
    check_eq(app.eval(r'''
const root = document.documentElement;
return [root.localName, document.head, document.body, root.getAttribute('data-client'),
        !!document.getElementById('wrel-window-chrome'), window.errors];'''),
        ['svg', None, None, 'desktop', False, []], 'SVG document')
    # The keys still work there.
    before = ch.seen(app)
    app.activate()
    app.xdotool('key', 'alt+Home')
    ch.wait_new_page(app, '/desktop', before)


def test_screenshot(app):
    """The app page with the controls drawn top right, the maximize button's Korean
    tooltip showing; kept under the artefacts for a look by eye."""
    ch.start(app)
    ch.frames(app)
    app.activate()
    app.xdotool('mousemove', *map(str, app.element_center(ch.MAXIMIZE)))
    time.sleep(2)   # GTK shows tooltips after a delay; nothing is asserted on it
    shot = app.screenshot('chrome-controls')
    g = app.geometry()
    crop = shot.with_name('chrome-controls-top-right.png')
    subprocess.run(['convert', str(shot), '-crop', '360x90+%d+%d' % (g['x'] + g['width'] - 360, g['y']),
                    '+repage', '-scale', '250%', str(crop)], check=True)


if __name__ == '__main__':
    vh.run_tests([test_origin_table, test_frames_get_nothing, test_blob_documents_count_as_their_origin,
                  test_dom_contract, test_header_adoption, test_header_presses, test_self_repair,
                  test_backdrop_marker_from_client_hints, test_non_html_document, test_screenshot])
