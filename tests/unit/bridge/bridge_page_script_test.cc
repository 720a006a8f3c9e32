// The Windows page bridge's page script, run by node against a stand-in for the
// engine's `window.chrome.webview`: what it posts for a call, which answers settle
// which promise, and what a page cannot change or read (the shell's key).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include "platform/web_message_bridge.h"

namespace veluna {
namespace {

// A key with the Z85 characters that mean something in scripts.
constexpr const char* kKey = "abc/*?&<>()[]{}@%$#0";

// Each document gets a context of its own, as each load of the top document does.
constexpr const char* kDriver = R"JS(
'use strict';
const vm = require('vm');
const assert = require('assert');
const nodeCrypto = require('crypto');
const script = require('fs').readFileSync(process.argv[2], 'utf8');
const shellKey = process.argv[3];

function documentWith(script) {
  const posted = [], listeners = [];
  const context = vm.createContext({
    console,
    crypto: { getRandomValues: (a) => nodeCrypto.randomFillSync(a) },
    chrome: { webview: {
      postMessage: (m) => posted.push(m),
      addEventListener: (type, f) => { if (type === 'message') listeners.push(f); },
    } },
  });
  vm.runInContext('window = this; window.top = this;', context);
  vm.runInContext(script, context);
  return { context, posted, deliver: (data) => listeners.forEach((f) => f({ data })),
           run: (code) => vm.runInContext(code, context) };
}

const settled = async (p) => {
  try { return ['resolved', await p]; } catch (e) { return ['rejected', e]; }
};

(async () => {
  const page = documentWith(script);
  const bridge = page.run('window.PageBridge');
  assert.strictEqual(bridge.current_window.label, 'main');

  // A call goes up as "<id>\n<nonce>\n<key>\n<call text>".
  const first = bridge.bridge_call('plugin:window|is_maximized', { label: 'main' });
  assert.strictEqual(page.posted.length, 1);
  const [id, nonce, key, text, ...more] = page.posted[0].split('\n');
  assert.strictEqual(id, '1');
  assert.match(nonce, /^[0-9a-f]{32}$/);
  assert.strictEqual(key, shellKey);
  // No object the page reaches gives the key away.
  for (const seen of [page.run('String(window.PageBridge.bridge_call)'),
                      page.run('JSON.stringify(window.PageBridge)'),
                      page.run('Object.getOwnPropertyNames(window).map((n) => String(window[n])).join()')])
    assert.ok(!seen.includes(shellKey), seen);
  assert.strictEqual(more.length, 0);
  assert.deepStrictEqual(JSON.parse(text),
                         { command: 'plugin:window|is_maximized', args: { label: 'main' } });

  // Answers for another document, or not meant for the bridge, settle nothing.
  page.deliver({ bridge: 'f'.repeat(32), id: 1, ok: true, value: 'another document' });
  page.deliver('1');
  page.deliver(null);
  page.deliver({ bridge: nonce, id: 99, ok: true, value: 'no such call' });
  page.deliver({ bridge: nonce, id: 1, ok: true, value: false });
  assert.deepStrictEqual(await settled(first), ['resolved', false]);
  page.deliver({ bridge: nonce, id: 1, ok: false, value: 'twice' });  // already settled

  // Refusals reject with their text; bytes go as a bytes call; no arguments are {}.
  const bytes = bridge.bridge_call('open_downloaded', page.run('new Uint8Array([1, 2])'));
  const none = bridge.bridge_call('download_folder_get');
  assert.deepStrictEqual(JSON.parse(page.posted[1].split('\n')[3]),
                         { command: 'open_downloaded', bytes: true });
  assert.deepStrictEqual(JSON.parse(page.posted[2].split('\n')[3]),
                         { command: 'download_folder_get', args: {} });
  assert.strictEqual(page.posted[2].split('\n')[0], '3');
  page.deliver({ bridge: nonce, id: 3, ok: true, value: null });
  page.deliver({ bridge: nonce, id: 2, ok: false, value: 'Command x not allowed by ACL' });
  assert.deepStrictEqual(await settled(bytes), ['rejected', 'Command x not allowed by ACL']);
  assert.deepStrictEqual(await settled(none), ['resolved', null]);

  // Arguments JSON cannot carry are refused in the page; nothing is posted.
  const cyclic = page.run('const c = {}; c.self = c; c');
  const [how, why] = await settled(bridge.bridge_call('x', cyclic));
  assert.strictEqual(how, 'rejected');
  assert.strictEqual(typeof why, 'string');
  assert.strictEqual(page.posted.length, 3);

  // The page cannot replace the bridge, nor reroute what it captured.
  page.run(`
    try { window.PageBridge = null; } catch (e) {}
    try { window.PageBridge.bridge_call = null; } catch (e) {}
    try { delete window.PageBridge; } catch (e) {}
    window.chrome.webview.postMessage = () => { throw new Error('replaced'); };
    JSON.stringify = () => 'forged';
  `);
  assert.strictEqual(page.run('window.PageBridge'), bridge);
  const later = bridge.bridge_call('plugin:window|close', { label: 'main' });
  assert.strictEqual(page.posted.length, 4);
  assert.deepStrictEqual(JSON.parse(page.posted[3].split('\n')[3]),
                         { command: 'plugin:window|close', args: { label: 'main' } });
  page.deliver({ bridge: nonce, id: 4, ok: true, value: null });
  assert.deepStrictEqual(await settled(later), ['resolved', null]);

  // The next document draws a nonce of its own and counts from 1 again.
  const next = documentWith(script);
  next.run('window.PageBridge').bridge_call('x', {});
  const [nextId, nextNonce] = next.posted[0].split('\n');
  assert.strictEqual(nextId, '1');
  assert.notStrictEqual(nextNonce, nonce);
  console.log('bridge page script: ok');
})().catch((e) => { console.error(e); process.exit(1); });
)JS";

// Writes the page script built for the window labelled main with kKey into a temporary folder and
// runs kDriver on it with node. The test passes when node exits with status 0 and has printed the
// driver's success line.
TEST(BridgePageScript, CallsAnswersAndDocuments) {
  // The process id in the folder name keeps concurrent runs of this test from sharing files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("veluna-bridge-script-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Each ofstream is a temporary, so it is flushed and closed at the end of its statement, before
  // node reads the file.
  std::ofstream(dir / "script.js") << bridge_page_script("main", kKey);
  std::ofstream(dir / "driver.js") << kDriver;
  // Single quotes stop the shell from acting on the key's characters such as *, ?, &, <, >, $ and
  // #. 2>&1 folds node's error output into what is read back, so the text of a failed assertion
  // shows in the failure message.
  const std::string command = "node '" + (dir / "driver.js").string() + "' '" +
                              (dir / "script.js").string() + "' '" + kKey + "' 2>&1";
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) output.append(buffer, n);
    // pclose gives the command's exit status, which is non-zero when the driver catches an error
    // and calls process.exit(1).
    EXPECT_EQ(pclose(p), 0) << output;
  } else {
    // Without a pipe, output stays empty, so the check below fails as well.
    ADD_FAILURE() << "node could not be started";
  }
  // The driver prints this line only at the end of its async body, after its last assertion.
  EXPECT_NE(output.find("bridge page script: ok"), std::string::npos) << output;
  std::filesystem::remove_all(dir);
}

// A message read from a temporary text would point into freed memory: no such call compiles.
template <class Text>
concept ReadsMessageFrom = requires(Text&& text) {
  // The requirement holds only when read_bridge_message accepts Text forwarded with its own value
  // category, together with an empty key.
  read_bridge_message(std::forward<Text>(text), std::string_view());
};
static_assert(ReadsMessageFrom<const std::string&> && ReadsMessageFrom<std::string_view>);
// This assertion compiles only if passing an rvalue std::string to read_bridge_message is
// ill-formed, so a call on a temporary is caught at build time instead of leaving call_text
// dangling.
static_assert(!ReadsMessageFrom<std::string>);

TEST(BridgePageScript, MessagesReadOrNot) {
  // Exactly 32 lowercase hex digits, the same shape the driver checks in what the page script
  // posts.
  const std::string nonce = "0123456789abcdef0123456789abcdef";
  const std::string key = kKey;
  // keyed is the nonce line and the key line, each ending in a newline, so each row below only
  // varies the id in front or the call text behind.
  const std::string keyed = nonce + "\n" + key + "\n";
  // The message's call text points into the text read: the text outlives it.
  const std::string text = "12\n" + keyed + "{\"command\":\"x\"}\nmore";
  // Only the first three newlines split fields, giving the id 12, the nonce and the key.
  // Everything after the third newline, later newlines included, is the call text.
  auto m = read_bridge_message(text, key);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->id, 12u);
  EXPECT_EQ(m->nonce, nonce);
  EXPECT_EQ(m->call_text, "{\"command\":\"x\"}\nmore");
  // A message that ends right after the key line still reads, with an empty call text.
  const std::string empty_call = "1\n" + keyed;
  auto e = read_bridge_message(empty_call, key);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->call_text, "");
  // These rows show four rules. The id must be a plain decimal from 1 up, with no sign, padding or
  // trailing space, and 16 digits are refused. The nonce must be exactly 32 lowercase hex digits.
  // The key line must equal the shell's key exactly and be followed by a newline.
  const std::string not_calls[] = {
      "",
      "hello",
      "1\n" + nonce,
      "0\n" + keyed + "{}",
      "-1\n" + keyed + "{}",
      "x\n" + keyed + "{}",
      "\n" + keyed + "{}",
      "1234567890123456\n" + keyed + "{}",
      "1\n" + nonce.substr(1) + "\n" + key + "\n{}",
      "1\n" + nonce + "0\n" + key + "\n{}",
      "1\n0123456789ABCDEF0123456789abcdef\n" + key + "\n{}",
      "1 \n" + keyed + "{}",
      // Without the shell's key, or with another.
      "1\n" + nonce + "\n{}",
      "1\n" + nonce + "\n" + key,
      "1\n" + nonce + "\n\n{}",
      "1\n" + nonce + "\n" + key.substr(1) + "\n{}",
      "1\n" + nonce + "\n" + key + "0\n{}",
      "1\n" + nonce + "\n" + "bbc/*?&<>()[]{}@%$#0\n{}",
      "1\n" + nonce + "\n" + "abc/*?&<>()[]{}@%$#1\n{}",
  };
  // Streaming the text names the row that was wrongly accepted.
  for (const std::string& not_call : not_calls)
    EXPECT_FALSE(read_bridge_message(not_call, key).has_value()) << not_call;
  // A shell without a key answers nothing.
  const std::string unkeyed = "1\n" + nonce + "\n\n{}";
  // An empty shell key never matches, even against a message whose key line is also empty.
  EXPECT_FALSE(read_bridge_message(unkeyed, "").has_value());
  // A reply is a JSON object with the fields bridge, id, ok and value in that order, the same
  // shape the driver delivers to settle a page's call.
  EXPECT_EQ(bridge_reply_json(3, nonce, false, nlohmann::json("Command x not allowed by ACL")),
            "{\"bridge\":\"" + nonce +
                "\",\"id\":3,\"ok\":false,\"value\":\"Command x not allowed by ACL\"}");
}

}  // namespace
}  // namespace veluna
