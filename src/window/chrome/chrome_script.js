// Window chrome for the frameless main window: title-bar controls, drag region,
// desktop-client markers and navigation keys, injected at document start into the
// top frame. Build-time generation fills in the host names (placeholders between
// at signs), drops whole-line comments and checks that the rest is pure ASCII, so
// Korean texts are written as \u escapes, with the text itself in a comment above.
(function () {
  'use strict';

  // ---- Window interface of the page bridge's client library: a handle on the
  // current window, made from the label in the bridge's window metadata.

  function WindowHandle(label) {
    this.label = label;
  }
  WindowHandle.prototype.send = function (command) {
    return window.PageBridge.bridge_call(command, { label: this.label });
  };
  WindowHandle.prototype.minimize = function () {
    return this.send('plugin:window|minimize');
  };
  WindowHandle.prototype.toggleMaximize = function () {
    return this.send('plugin:window|toggle_maximize');
  };
  WindowHandle.prototype.close = function () {
    return this.send('plugin:window|close');
  };
  WindowHandle.prototype.startDragging = function () {
    return this.send('plugin:window|start_dragging');
  };
  function getCurrentWindow() {
    return new WindowHandle(window.PageBridge.current_window.label);
  }

  // ---- The program's part.

  var APP_ORIGIN = 'https://@VELUNA_APP_HOST@';
  var ORIGINS = [
    APP_ORIGIN,
    'https://@VELUNA_SIGN_IN_HOST@',
    'https://@VELUNA_MS_IDENTITY_HOST@',
    'https://@VELUNA_MS_ACCOUNT_HOST@'
  ];
  var DEFAULT_START_URL = APP_ORIGIN + '/desktop';
  var CLIENT_COOKIE = 'wrel-client=desktop; Path=/; SameSite=Lax; Secure; Max-Age=31536000';
  var CHROME_ID = 'wrel-window-chrome';
  var DRAG_ID = 'wrel-window-drag';
  var ERROR_ID = 'wrel-window-error';
  var HEADER_MARK = 'data-wrel-window-header';
  var HEIGHT_PROPERTY = '--wrel-chrome-h';
  var DEFAULT_HEIGHT = '32px';
  var DEFAULT_BACKGROUND = '#eef2f8';
  var DEFAULT_COLOR = '#46516e';
  var NO_DRAG = 'button,a,input,select,textarea,[role="button"],[contenteditable="true"]';

  // "공통 도구" (common tools)
  var TOOL_AREA_LABEL = '\uacf5\ud1b5 \ub3c4\uad6c';
  // "창 제어" (window controls)
  var TOOLBAR_LABEL = '\ucc3d \uc81c\uc5b4';
  // "드래그하여 창 이동 · 두 번 클릭하여 최대화" (drag to move, double-click to maximize)
  var DRAG_TITLE = '\ub4dc\ub798\uadf8\ud558\uc5ec \ucc3d \uc774\ub3d9 \xb7 \ub450 \ubc88 \ud074\ub9ad\ud558\uc5ec \ucd5c\ub300\ud654';
  // "창 제어를 실행하지 못했습니다. 창을 닫으려면 Alt+F4를 누르세요."
  var ERROR_TEXT =
    '\ucc3d \uc81c\uc5b4\ub97c \uc2e4\ud589\ud558\uc9c0 \ubabb\ud588\uc2b5\ub2c8\ub2e4. \ucc3d\uc744 \ub2eb\uc73c\ub824\uba74 Alt+F4\ub97c \ub204\ub974\uc138\uc694.';

  var BUTTONS = [
    // "최소화" (minimize)
    { label: '\ucd5c\uc18c\ud654', path: 'M1 6h10', operation: 'minimize' },
    // "최대화 / 복원" (maximize / restore)
    { label: '\ucd5c\ub300\ud654 / \ubcf5\uc6d0', path: 'M1.5 1.5h9v9h-9z', operation: 'toggleMaximize' },
    // "닫기" (close)
    { label: '\ub2eb\uae30', path: 'M1 1l10 10M11 1L1 11', operation: 'close' }
  ];

  var STYLE_RULES = [
    '[data-wrel-window-header]{padding-right:152px!important;margin:0!important;' +
      'border-radius:0!important}',
    '[data-wrel-window-header] + div{margin-inline:0!important;border-radius:0!important}',
    '#wrel-window-chrome{position:fixed;top:0;right:0;z-index:2147483647;display:flex;' +
      'height:var(--wrel-chrome-h, 32px);color:#46516e;background:#eef2f8;' +
      '-webkit-user-select:none;user-select:none}',
    '#wrel-window-chrome button{width:46px;height:var(--wrel-chrome-h, 32px);border:0;' +
      'border-radius:0;background:transparent;color:inherit;display:grid;place-items:center;' +
      'cursor:default;padding:0}',
    '#wrel-window-chrome button:hover{background:rgba(127,127,127,.18)}',
    '#wrel-window-chrome button:last-child:hover{background:#c42b1c;color:white}',
    '#wrel-window-chrome button:focus-visible{outline:2px solid currentColor;outline-offset:-3px}',
    '#wrel-window-chrome svg{width:12px;height:12px;fill:none;stroke:currentColor;' +
      'stroke-width:1;pointer-events:none}',
    '#wrel-window-drag{position:fixed;top:0;left:0;right:138px;height:32px;' +
      'z-index:2147483646;-webkit-user-select:none;user-select:none}',
    '#wrel-window-error{position:fixed;bottom:16px;right:16px;background:#fff;color:#0a1020;' +
      'border:1px solid #d9dee8;padding:12px;z-index:2147483647;font:13px sans-serif}'
  ];

  var SVG_NS = 'http://www.w3.org/2000/svg';
  var RGB = /^rgba?\(/;

  if (window.top !== window || ORIGINS.indexOf(location.origin) === -1) {
    return;
  }

  var appWindow = null;
  var styleElement = null;
  var toolbar = null;
  var dragStrip = null;
  var adoptedHeader = null;
  var refreshPending = false;

  function onContentLoaded(callback) {
    document.addEventListener('DOMContentLoaded', callback, { once: true });
  }

  // ---- Desktop-client markers (application origin only).

  function markClient() {
    var root = document.documentElement;
    if (!root) {
      return false;
    }
    root.setAttribute('data-client', 'desktop');
    return true;
  }

  if (location.origin === APP_ORIGIN) {
    document.cookie = CLIENT_COOKIE;
    if (!markClient()) {
      var rootWatch = new MutationObserver(function () {
        if (markClient()) {
          rootWatch.disconnect();
        }
      });
      rootWatch.observe(document, { childList: true });
      onContentLoaded(markClient);
    }
  }

  // ---- Backdrop marker, from the engine's client hints where it has them.

  function markBackdrop() {
    var hints = navigator.userAgentData;
    if (!hints || typeof hints.getHighEntropyValues !== 'function') {
      return;
    }
    hints.getHighEntropyValues(['platformVersion']).then(function (values) {
      var text = (values && values.platformVersion) || '0';
      var major = parseInt(String(text).split('.')[0], 10);
      if (!(major >= 13)) {
        return;
      }
      var root = document.documentElement;
      var putBack = function () {
        if (!root.getAttribute('data-material')) {
          root.setAttribute('data-material', 'mica');
        }
      };
      root.setAttribute('data-material', 'mica');
      new MutationObserver(putBack).observe(root, {
        attributes: true,
        attributeFilter: ['data-material']
      });
    }, function () {});
  }

  // ---- Error report for refused window commands.

  function reportFailure(error) {
    console.error('Window control failed:', error);
    var box = document.getElementById(ERROR_ID);
    if (!box) {
      box = document.createElement('div');
      box.id = ERROR_ID;
      box.setAttribute('role', 'alert');
      document.body.appendChild(box);
    }
    box.textContent = ERROR_TEXT;
  }

  // ---- Drag rule, shared by the strip and the adopted header.

  function onDragPress(event) {
    if (event.button !== 0) {
      return;
    }
    var target = event.target;
    if (target && typeof target.closest === 'function' && target.closest(NO_DRAG)) {
      return;
    }
    event.preventDefault();
    var call = event.detail === 2 ? appWindow.toggleMaximize() : appWindow.startDragging();
    call.catch(reportFailure);
  }

  // ---- Elements.

  function makeStyle() {
    var style = document.createElement('style');
    style.textContent = STYLE_RULES.join('\n');
    return style;
  }

  function makeButton(def) {
    var button = document.createElement('button');
    button.type = 'button';
    button.title = def.label;
    button.setAttribute('aria-label', def.label);
    var svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', '0 0 12 12');
    svg.setAttribute('aria-hidden', 'true');
    var path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', def.path);
    svg.appendChild(path);
    button.appendChild(svg);
    button.addEventListener('click', function () {
      appWindow[def.operation]().catch(reportFailure);
    });
    return button;
  }

  function makeToolbar() {
    var bar = document.createElement('div');
    bar.id = CHROME_ID;
    bar.setAttribute('role', 'toolbar');
    bar.setAttribute('aria-label', TOOLBAR_LABEL);
    BUTTONS.forEach(function (def) {
      bar.appendChild(makeButton(def));
    });
    return bar;
  }

  function makeDragStrip() {
    var strip = document.createElement('div');
    strip.id = DRAG_ID;
    strip.title = DRAG_TITLE;
    strip.addEventListener('mousedown', onDragPress);
    return strip;
  }

  // ---- Refresh: put back what the page removed, adopt its header, match its look.

  function findHeader() {
    var marked = document.querySelector('header[data-wrel-shell="desktop"]');
    if (marked) {
      return marked;
    }
    var tools = document.querySelector('[aria-label="' + TOOL_AREA_LABEL + '"]');
    return tools ? tools.closest('header') : null;
  }

  function putBack(element, parent) {
    if (parent && !document.contains(element)) {
      parent.appendChild(element);
    }
  }

  // The header's look is read through its typed style map, and the controls' own style
  // is written as their style attribute: a page that has not used the style-declaration
  // interface yet is spared building it, with every CSS property, at each load.
  function computedColours(element) {
    if (typeof element.computedStyleMap === 'function') {
      var map = element.computedStyleMap();
      var background = String(map.get('background-color'));
      var color = String(map.get('color'));
      // A keyword (currentcolor, a system colour) is resolved by the other interface only.
      if (RGB.test(background) && RGB.test(color)) {
        return [background, color];
      }
    }
    var computed = getComputedStyle(element);
    return [computed.backgroundColor, computed.color];
  }

  function setStyle(element, text) {
    if (element.getAttribute('style') !== text) {
      element.setAttribute('style', text);
    }
  }

  function refresh() {
    putBack(styleElement, document.head);
    putBack(dragStrip, document.body);
    putBack(toolbar, document.body);

    var header = findHeader();
    if (header !== adoptedHeader) {
      if (adoptedHeader) {
        adoptedHeader.removeAttribute(HEADER_MARK);
        adoptedHeader.removeEventListener('mousedown', onDragPress);
      }
      adoptedHeader = header;
      if (header) {
        header.setAttribute(HEADER_MARK, '');
        header.addEventListener('mousedown', onDragPress);
      }
    }

    setStyle(dragStrip, adoptedHeader ? 'display:none' : 'display:block');

    var colours = ['', ''];
    var height = DEFAULT_HEIGHT;
    if (adoptedHeader) {
      colours = computedColours(adoptedHeader);
      var pixels = Math.round(adoptedHeader.getBoundingClientRect().height);
      if (pixels !== 0) {
        height = pixels + 'px';
      }
    }
    setStyle(toolbar, 'background:' + (colours[0] || DEFAULT_BACKGROUND) + ';color:' +
      (colours[1] || DEFAULT_COLOR) + ';' + HEIGHT_PROPERTY + ':' + height);
  }

  function scheduleRefresh() {
    if (refreshPending) {
      return;
    }
    refreshPending = true;
    requestAnimationFrame(function () {
      refreshPending = false;
      refresh();
    });
  }

  // ---- Keys.

  function onKeyDown(event) {
    if (event.key === 'F5') {
      event.preventDefault();
      location.reload();
    }
    if (event.altKey && event.key === 'Home') {
      event.preventDefault();
      location.assign(DEFAULT_START_URL);
    }
    if (event.altKey && event.key === 'ArrowLeft') {
      event.preventDefault();
      history.back();
    }
    if (event.altKey && event.key === 'ArrowRight') {
      event.preventDefault();
      history.forward();
    }
  }

  // ---- Installation.

  function install() {
    if (document.getElementById(CHROME_ID)) {
      return;
    }
    appWindow = getCurrentWindow();
    markBackdrop();

    // A document that is not HTML (an XML or SVG page) has no head or body to hold
    // the controls; it still gets the backdrop marker and the keys.
    if (document.head && document.body) {
      styleElement = makeStyle();
      document.head.appendChild(styleElement);
      toolbar = makeToolbar();
      dragStrip = makeDragStrip();
      document.body.appendChild(dragStrip);
      document.body.appendChild(toolbar);

      var root = document.documentElement;
      new MutationObserver(scheduleRefresh).observe(root, { childList: true, subtree: true });
      new MutationObserver(refresh).observe(root, {
        attributes: true,
        attributeFilter: ['class']
      });
      refresh();
    }

    window.addEventListener('keydown', onKeyDown);
  }

  if (document.readyState === 'loading') {
    onContentLoaded(install);
  } else {
    install();
  }
})();
