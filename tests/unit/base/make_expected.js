// Developer tool, not run by the build: writes the reference outputs that the
// converter tests compare against. Run once after changing the inputs:
//   mkdir -p /tmp/ref && cd /tmp/ref && npm install whatwg-url urlpattern-polyfill
//   NODE_PATH=/tmp/ref/node_modules node make_expected.js
"use strict";
const fs = require("fs");
const path = require("path");
const { URL } = require("whatwg-url");
require("urlpattern-polyfill");

const here = __dirname;
const urlInputs = JSON.parse(fs.readFileSync(path.join(here, "url_inputs.json"), "utf8"));
const urlCases = urlInputs.map((input) => {
  try {
    const u = new URL(input);
    return {
      input, ok: true, href: u.href, protocol: u.protocol, username: u.username,
      password: u.password, hostname: u.hostname, port: u.port, pathname: u.pathname,
      search: u.search, hash: u.hash, origin: u.origin,
    };
  } catch (e) {
    return { input, ok: false };
  }
});
fs.writeFileSync(path.join(here, "url_expected.json"), JSON.stringify(urlCases, null, 1) + "\n");

const components = ["protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"];
const pat = JSON.parse(fs.readFileSync(path.join(here, "pattern_inputs.json"), "utf8"));
// "subset": false marks text that the reference accepts with pattern syntax beyond
// literals and "*" (groups, modifiers), or that it reads leniently (a trailing "\\"
// dropped): ours must reject it.
const patternCases = pat.map(({ pattern, urls, subset }) => {
  let compiled;
  try {
    const raw = new URLPattern(pattern);
    // The shell's pre-processing: an empty or "/" path, and an empty query or
    // fragment, become "*" (an absent one is "*" already).
    const init = {};
    for (const c of components) init[c] = raw[c];
    if (init.pathname === "" || init.pathname === "/") init.pathname = "*";
    if (init.search === "") init.search = "*";
    if (init.hash === "") init.hash = "*";
    compiled = new URLPattern(init);
  } catch (e) {
    return { pattern, ok: false, subset: subset !== false, reference_error: String(e.message || e) };
  }
  const parts = {};
  for (const c of components) parts[c] = compiled[c];
  return {
    pattern, ok: true, subset: subset !== false, components: parts,
    urls: urls.map((u) => ({ url: u, matches: compiled.test(u) })),
  };
});
fs.writeFileSync(path.join(here, "pattern_expected.json"), JSON.stringify(patternCases, null, 1) + "\n");
