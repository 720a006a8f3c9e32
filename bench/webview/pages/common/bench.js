// Measurements for the web-view benchmarks, reported to the fixture server's /report.
// Nothing here runs on a timer: an idle page must stay idle.
(function () {
  'use strict';
  const base = location.protocol + '//' + location.host;
  const params = new URLSearchParams(location.search);

  function report(name, data) {
    return fetch(base + '/report', {
      method: 'POST', mode: 'no-cors',
      body: JSON.stringify(Object.assign({ name: name, href: location.href }, data || {}))
    }).catch(function () {});
  }

  // One round trip to native code: the shell's page bridge where there is one, else the
  // reference program's plain handler.
  function roundTrip() {
    if (window.PageBridge) return window.PageBridge.bridge_call('download_folder_get');
    return window.webkit.messageHandlers.bench.postMessage('download_folder_get');
  }

  async function bridgeBench() {
    const sequential = +(params.get('n') || 10000);
    const batches = +(params.get('batches') || 100);
    const width = +(params.get('width') || 100);
    for (let i = 0; i < 200; i++) await roundTrip();  // warm-up
    let t = performance.now();
    for (let i = 0; i < sequential; i++) await roundTrip();
    const sequentialUs = (performance.now() - t) * 1000 / sequential;
    // The clock's resolution is coarse (a millisecond): time all batches at once.
    t = performance.now();
    for (let b = 0; b < batches; b++) {
      const calls = [];
      for (let i = 0; i < width; i++) calls.push(roundTrip());
      await Promise.all(calls);
    }
    const inflightMs = (performance.now() - t) / batches;
    const last = await roundTrip();
    report('bridge', { sequential_us: sequentialUs, inflight_ms: inflightMs,
                       answer: last === undefined ? 'undefined' : last });
  }

  // ?layout=1: read the header's colours and box once the content has loaded, the way
  // the chrome script's first refresh does (typed style map, then the box). The box makes
  // the engine lay the page out there, before the load event, and that layout also puts
  // some 45 KB on the page's script heap, which brings the first collection forward.
  if (params.get('layout') === '1') {
    document.addEventListener('DOMContentLoaded', function () {
      const header = document.querySelector('header');
      const map = header.computedStyleMap();
      window.benchLayout = [String(map.get('background-color')), String(map.get('color')),
                            Math.round(header.getBoundingClientRect().height)];
    });
  }
  addEventListener('load', function () {
    // Read once the load event has started, so its start time is set.
    const nav = performance.getEntriesByType('navigation')[0];
    report('load', {
      time_origin: performance.timeOrigin,
      dcl_start: nav.domContentLoadedEventStart,
      dcl_end: nav.domContentLoadedEventEnd,
      load_start: nav.loadEventStart,
      bridge: typeof window.PageBridge,
      chrome: !!document.getElementById('wrel-window-chrome')
    });
    if (params.get('bench') === 'bridge') {
      setTimeout(bridgeBench, 0);
    } else if (params.get('call') === '0') {
    } else if (window.PageBridge || (window.webkit && window.webkit.messageHandlers.bench)) {
      // As a start page does: one call once loaded.
      roundTrip().then(function (answer) { report('call', { answer: answer }); });
    }
  });
})();
