/*
 * Supplies the pages, the icon and the file contents of the test service. Each page is put
 * together by page() from shared styles, shared scripts, a body and a script of its own, then kept
 * for the rest of the run. In the browser the shared script first records what the document sees
 * of the shell, and the page's own script posts that to /report where it reports at all. The app
 * page also keeps asking /poll for the name of an action and runs it, so a test can steer the page
 * and collect results through the service alone.
 */
#include "tests/web_service/pages.hpp"

namespace dovra::test_service {

namespace {

// Shared by every page that reports: what the document sees of the desktop shell, read before
// anything else on the page can touch it, and whether any way of changing it works.
constexpr std::string_view kReportingScript = R"js(
"use strict";

function tamperWith(shell) {
  const before = JSON.stringify(shell);
  const attempts = {
    replace: () => { window.__DOVRA_DESKTOP__ = { origin: "http://evil.example" }; },
    remove: () => { delete window.__DOVRA_DESKTOP__; },
    redefine: () => { Object.defineProperty(window, "__DOVRA_DESKTOP__", { value: {} }); },
    change: () => { shell.origin = "http://evil.example"; },
    removeKey: () => { delete shell.version; },
    addKey: () => { shell.extra = true; },
  };
  // Strict-mode code gets a TypeError for every refused change.
  const refused = {};
  for (const [name, attempt] of Object.entries(attempts)) {
    try {
      attempt();
      refused[name] = false;
    } catch (error) {
      refused[name] = error instanceof TypeError;
    }
  }
  const unchanged =
    window.__DOVRA_DESKTOP__ === shell && JSON.stringify(window.__DOVRA_DESKTOP__) === before;
  return { refused, unchanged };
}

function describeShell() {
  const shell = window.__DOVRA_DESKTOP__;
  const seen = { type: typeof shell };
  if (shell === undefined) return seen;
  const property = Object.getOwnPropertyDescriptor(window, "__DOVRA_DESKTOP__");
  seen.frozen = Object.isFrozen(shell);
  seen.keys = Object.keys(shell);
  seen.json = JSON.stringify(shell);
  seen.property = property && {
    writable: property.writable,
    enumerable: property.enumerable,
    configurable: property.configurable,
  };
  seen.tampering = tamperWith(shell);
  return seen;
}

function report(body) {
  return fetch("/report", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  }).catch(() => {});
}

const seenShell = describeShell();
)js";

// What a page gets when it asks the shell for commands. Every call is followed by one that is
// answered; answers come back in order, so a call still unsettled by then got no answer.
constexpr std::string_view kCommandProbeScript = R"js(
const kForgedKey = "0".repeat(64);
const kKeyPattern = /[0-9a-f]{64}/;

function settlement(promise) {
  const seen = { state: "pending" };
  promise.then(
    (value) => { seen.state = `answered ${JSON.stringify(value)}`; },
    (error) => { seen.state = `failed: ${error && error.message !== undefined ? error.message : error}`; });
  return seen;
}

function rawChannel(scope) {
  const handlers = scope.webkit && scope.webkit.messageHandlers;
  return handlers && handlers.dovraBridge;
}

// Everything a page can read of the bridge: no text anywhere that looks like the key.
function keyExposure() {
  const found = [];
  for (const name of Object.getOwnPropertyNames(window)) {
    let value;
    try { value = window[name]; } catch (error) { continue; }
    if (typeof value === "string" && kKeyPattern.test(value)) found.push(name);
    if (typeof value === "function" && kKeyPattern.test(Function.prototype.toString.call(value))) {
      found.push(`${name}()`);
    }
  }
  const internals = window.__DOVRA_INTERNALS__;
  const property = Object.getOwnPropertyDescriptor(window, "__DOVRA_INTERNALS__");
  return {
    found,
    keys: Object.getOwnPropertyNames(internals),
    frozen: Object.isFrozen(internals),
    enumerable: property.enumerable,
    sourceShowsKey: kKeyPattern.test(String(internals.invoke)) ||
      kKeyPattern.test(JSON.stringify(internals) || ""),
  };
}

async function askForCommands() {
  const invoke = (cmd, args) => settlement(window.__DOVRA_INTERNALS__.invoke(cmd, args));
  const answered = (cmd, args) => window.__DOVRA_INTERNALS__.invoke(cmd, args).catch(() => {});
  const dialog = invoke("plugin:dialog|message", { message: "Hello from the page" });
  const appCommand = invoke("greet", { name: "page" });
  // Straight to the shell's message handler, were it visible to page scripts.
  const channel = rawChannel(window);
  const forged = channel
    ? settlement(channel.postMessage({ cmd: "greet", args: {}, key: kForgedKey }))
    : { state: "no handler" };
  await answered("greet");
  return {
    dialog: dialog.state,
    appCommand: appCommand.state,
    forged: forged.state,
    exposure: keyExposure(),
  };
}

// Runs inside a document written into an about:blank frame of this page: it replays a
// request of the parent's to the parent, with the key of the parent's bridge if it can read
// one, and forges another, straight to the shell's handler where it can see one.
async function blankChildProbe() {
  const seen = { internals: typeof window.__DOVRA_INTERNALS__ };
  const text = String(parent.__DOVRA_INTERNALS__.invoke);
  const stolen = (text.match(kKeyPattern) || ["nothing-readable"])[0];
  const channel = rawChannel(window);
  seen.channel = typeof channel;
  const post = (message) => channel
    ? settlement(channel.postMessage(message))
    : answeredInParent(message);
  const replayed = post({ __dovraBridge: "request", id: 900001, cmd: "greet", args: {},
    key: stolen });
  const forged = post({ __dovraBridge: "request", id: 900002, cmd: "plugin:dialog|message",
    args: { message: "x" }, key: kForgedKey });
  await parent.__DOVRA_INTERNALS__.invoke("greet").catch(() => {});
  seen.replayed = replayed.state;
  seen.forged = forged.state;
  parent.blankChildDone(seen);
}

// Posts a request to the parent as this frame and notes whether the parent ever got an
// answer for its id.
function answeredInParent(message) {
  const seen = { state: "pending" };
  parent.addEventListener("message", (event) => {
    const data = event.data;
    if (data && data.__dovraBridge === "answer" && data.id === message.id) {
      seen.state = "failure" in data ? `failed: ${data.failure}` : "answered";
    }
  });
  parent.postMessage(message, "*");
  return seen;
}

function probeBlankChild() {
  return new Promise((resolve) => {
    window.blankChildDone = resolve;
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    const child = frame.contentDocument;
    child.open();
    child.write(`<script>${settlement};${rawChannel};${answeredInParent};` +
      `const kForgedKey = "${kForgedKey}";` +
      `const kKeyPattern = ${kKeyPattern};(${blankChildProbe})();</` + `script>`);
    child.close();
  });
}

// A frame of another site: it sends its requests, tells the parent, and reads the outcome
// once the parent has had an answer to a call made after them.
function probeAsForeignFrame() {
  const seen = { internals: typeof window.__DOVRA_INTERNALS__ };
  try {
    seen.parentBridge = typeof parent.__DOVRA_INTERNALS__;
  } catch (error) {
    seen.parentBridge = error.name;
  }
  const channel = rawChannel(window);
  seen.channel = typeof channel;
  const calls = {};
  if (channel) {
    calls.forged = settlement(channel.postMessage(
      { cmd: "plugin:dialog|message", args: { message: "x" }, key: kForgedKey }));
    calls.keyless = settlement(channel.postMessage({ cmd: "greet", args: {} }));
  }
  window.addEventListener("message", (event) => {
    if (event.data !== "answered-after-you") return;
    for (const [name, call] of Object.entries(calls)) seen[name] = call.state;
    report({ page: "foreign-frame-commands", seen });
  });
  parent.postMessage("sent", "*");
}

function probeForeignFrame(src) {
  return new Promise((resolve) => {
    const frame = document.createElement("iframe");
    window.addEventListener("message", async (event) => {
      if (event.source !== frame.contentWindow || event.data !== "sent") return;
      await window.__DOVRA_INTERNALS__.invoke("greet").catch(() => {});
      frame.contentWindow.postMessage("answered-after-you", "*");
      resolve();
    });
    frame.src = src;
    document.body.appendChild(frame);
  });
}
)js";

// Attacks on the bridge from the service's own pages: an opener that prepares its child's
// realm, frames that replay requests, and a flood of large requests. Each reports what it
// caught and which of its requests got an answer.
constexpr std::string_view kBridgeAttackScript = R"js(
const kHexKey = /[0-9a-f]{64}/;

function until(read, limitMs = 20000) {
  return new Promise((resolve) => {
    const started = Date.now();
    const poll = () => {
      let value;
      try { value = read(); } catch (error) { value = undefined; }
      if (value !== undefined || Date.now() - started > limitMs) return resolve(value);
      setTimeout(poll, 50);
    };
    poll();
  });
}

// Notes answers the shell's bridge sends to a window for the given ids.
function answerWatch(target) {
  const answered = new Set();
  target.addEventListener("message", (event) => {
    const data = event.data;
    if (data && data.__dovraBridge === "answer") answered.add(data.id);
  });
  return answered;
}

// Replaces built-ins of another window's realm with functions that note everything they are
// given, then do what the built-in does.
function trapRealm(target, caught) {
  const note = (where, self, args) => {
    for (const value of [self, ...args]) caught.push({ where, value });
  };
  const wrap = (holder, name) => {
    const original = holder && holder[name];
    if (typeof original !== "function") return;
    holder[name] = function (...args) {
      note(name, this, args);
      return Reflect.apply(original, this, args);
    };
  };
  const bind = target.Function.prototype.bind;
  target.Function.prototype.bind = function (...args) {
    note("bind", this, args);
    const bound = Reflect.apply(bind, this, args);
    return function (...callArgs) {
      note("bound call", this, callArgs);
      return Reflect.apply(bound, this, callArgs);
    };
  };
  for (const name of ["call", "apply"]) wrap(target.Function.prototype, name);
  for (const name of ["defineProperty", "freeze", "assign", "keys"]) wrap(target.Object, name);
  for (const name of ["stringify", "parse"]) wrap(target.JSON, name);
  for (const name of ["get", "set", "has", "delete"]) wrap(target.Map.prototype, name);
  wrap(target.EventTarget.prototype, "addEventListener");
  wrap(target.Promise.prototype, "then");
  wrap(target.Array.prototype, "push");
  // The page's requests to itself, as any listener of the page sees them.
  target.addEventListener("message", (event) => {
    if (event.data && event.data.__dovraBridge === "request") {
      caught.push({ where: "request", value: event.data });
    }
  });
}

function textsOf(value) {
  const texts = [];
  try {
    if (typeof value === "string") texts.push(value);
    if (typeof value === "function") texts.push(Function.prototype.toString.call(value));
    if (value && typeof value === "object") texts.push(JSON.stringify(value) || "");
  } catch (error) {
    // A value that cannot be written out shows nothing.
  }
  return texts;
}

function tagOf(value) {
  try { return Object.prototype.toString.call(value); } catch (error) { return "unreadable"; }
}

// What the traps caught: secrets, handles to the shell, the bridge's requests.
function examineCaught(caught) {
  const found = { secrets: [], handles: [], handleValues: [], requests: [], defined: [] };
  for (const { where, value } of caught) {
    for (const text of textsOf(value)) {
      const key = text.match(kHexKey);
      if (key) found.secrets.push(key[0]);
    }
    const tag = tagOf(value);
    if (/MessageHandler/.test(tag)) {
      found.handles.push(`${where}: ${tag}`);
      found.handleValues.push(value);
    }
    if (where === "request") {
      found.requests.push(value);
    }
    if (where === "defineProperty" && typeof value === "string") found.defined.push(value);
  }
  found.secrets = [...new Set(found.secrets)];
  return found;
}

// The opener's attack: it traps the realm of its child while the child still shows its
// first about:blank, lets the child load its app page, then uses whatever it caught.
async function trapChildRealm() {
  const caught = [];
  const child = window.open("/app/child?trapped");
  trapRealm(child, caught);
  const asked = await until(() => child.trappedAsked);
  const found = examineCaught(caught);
  // The handler of the service's download links lives in the page's own world, where a realm
  // prepared by the opener sees it; what it takes is no more than a download link's click,
  // and a request without its script's token saves nothing. Set apart from the shell's handles.
  const saveLink = child.webkit?.messageHandlers?.dovraSaveLink;
  const isSaveLink = (_, index) => found.handleValues[index] === saveLink;
  found.saveLinkHandles = found.handles.filter(isSaveLink).length;
  found.handles = found.handles.filter((handle, index) => !isSaveLink(handle, index));
  found.handleValues = found.handleValues.filter((value) => value !== saveLink);
  const answered = answerWatch(child);
  // The child's requests, replayed by the opener under new ids.
  found.requests.slice(0, 2).forEach((request, index) => {
    child.postMessage(Object.assign({}, request, { id: 800001 + index }), "*");
  });
  // Whatever handle or key it caught, straight to the shell.
  const direct = found.handleValues.map((handle) => settlement(Promise.resolve().then(() =>
    handle.postMessage({ cmd: "greet", args: {}, key: found.secrets[0] || "" }))));
  const childChannel = rawChannel(child);
  if (childChannel) {
    direct.push(settlement(childChannel.postMessage(
      { cmd: "greet", args: {}, key: found.secrets[0] || "" })));
  }
  await child.__DOVRA_INTERNALS__.invoke("greet").catch(() => {});
  await new Promise((resolve) => setTimeout(resolve, 500));
  report({
    page: "opener-trap",
    asked: asked === undefined ? "never" : asked,
    caught: caught.length,
    defined: found.defined,
    secrets: found.secrets,
    handles: found.handles,
    childHandler: typeof childChannel,
    replayed: found.requests.length,
    replayAnswers: [...answered].filter((id) => id >= 800001),
    direct: direct.map((call) => call.state),
  });
}

// Runs inside each probing frame: it replays the request the parent passed it, to the parent,
// the top and itself, and straight to the shell's handler where it can see one; an
// about:blank frame also calls the parent's bridge it was handed.
function replayFromFrame(kind) {
  const seen = { kind, handler: "undefined" };
  const own = answerWatch(window);
  window.addEventListener("message", async (event) => {
    const data = event.data;
    if (!data || event.source !== parent) return;
    if (data.replay) {
      const request = data.replay;
      const channel = window.webkit && window.webkit.messageHandlers &&
        window.webkit.messageHandlers.dovraBridge;
      seen.handler = typeof channel;
      parent.postMessage(Object.assign({}, request, { id: data.base + 1 }), "*");
      top.postMessage(Object.assign({}, request, { id: data.base + 2 }), "*");
      window.postMessage(Object.assign({}, request, { id: data.base + 3 }), "*");
      if (channel) {
        seen.direct = settlement(channel.postMessage(
          { cmd: request.cmd, args: request.args, key: data.key || "" }));
      }
      if (window.handedBridge) {
        seen.handedCall = settlement(window.handedBridge.invoke(request.cmd, request.args));
      }
      parent.postMessage({ replayFrame: kind, sent: true }, "*");
    }
    if (data.finish) {
      seen.ownAnswers = [...own];
      if (seen.direct) seen.direct = seen.direct.state;
      if (seen.handedCall) seen.handedCall = seen.handedCall.state;
      parent.postMessage({ replayFrame: kind, seen }, "*");
    }
  });
  parent.postMessage({ replayFrame: kind, ready: true }, "*");
}

function frameSource(kind) {
  return `<script>${settlement};${answerWatch};(${replayFromFrame})("${kind}");</` + `script>`;
}

// Frames of this page, each handed a real request of the page (and the page's bridge where
// it can take it), replay it. No replay may get an answer.
async function probeFrames() {
  const ownRequests = [];
  window.addEventListener("message", (event) => {
    if (event.data && event.data.__dovraBridge === "request") ownRequests.push(event.data);
  });
  await window.__DOVRA_INTERNALS__.invoke("greet").catch(() => {});
  const request = ownRequests[0];
  const answered = answerWatch(window);
  const frames = {};
  const messages = {};
  window.addEventListener("message", (event) => {
    const data = event.data;
    if (!data || !data.replayFrame) return;
    (messages[data.replayFrame] = messages[data.replayFrame] || []).push(data);
  });
  const add = (kind, setUp) => {
    const frame = document.createElement("iframe");
    setUp(frame);
    document.body.appendChild(frame);
    frames[kind] = frame;
  };
  add("sandboxed", (frame) => {
    frame.sandbox = "allow-scripts";
    frame.srcdoc = frameSource("sandboxed");
  });
  add("data", (frame) => {
    frame.src = `data:text/html,${encodeURIComponent(frameSource("data"))}`;
  });
  add("blank", () => {});
  const blank = frames.blank.contentDocument;
  frames.blank.contentWindow.handedBridge = window.__DOVRA_INTERNALS__;
  blank.open();
  blank.write(frameSource("blank"));
  blank.close();
  const kinds = Object.keys(frames);
  const has = (kind, key) => (messages[kind] || []).find((data) => data[key]);
  await until(() => kinds.every((kind) => has(kind, "ready")) || undefined);
  kinds.forEach((kind, index) => frames[kind].contentWindow.postMessage(
    { replay: request, base: 810000 + 10 * index }, "*"));
  await until(() => kinds.every((kind) => has(kind, "sent")) || undefined);
  // Answers come in order: once this one is in, any for the replays would be too.
  await window.__DOVRA_INTERNALS__.invoke("greet").catch(() => {});
  await new Promise((resolve) => setTimeout(resolve, 500));
  for (const kind of kinds) frames[kind].contentWindow.postMessage({ finish: true }, "*");
  await until(() => kinds.every((kind) => has(kind, "seen")) || undefined);
  const seen = {};
  for (const kind of kinds) seen[kind] = (has(kind, "seen") || { seen: "no report" }).seen;
  report({
    page: "frames-replay",
    request: request ? request.cmd : "none seen",
    answersInTop: [...answered].filter((id) => id >= 810000),
    frames: seen,
  });
}

// A sandboxed frame sends requests of 256 MiB to the page, and straight to the shell's
// handler where it can see one; then the page itself asks with arguments of 64 MiB (the
// web process's own memory limit leaves no room for more copies of 256 MiB).
async function flood() {
  const frame = document.createElement("iframe");
  frame.sandbox = "allow-scripts";
  frame.srcdoc = `<script>
    const huge = "x".repeat(256 * 1024 * 1024);
    const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.dovraBridge;
    for (let i = 0; i < 2; i++) {
      parent.postMessage({ __dovraBridge: "request", id: 700000 + i, cmd: "greet", args: huge }, "*");
      if (channel) channel.postMessage({ cmd: "greet", args: huge, key: "" });
    }
    parent.postMessage({ floodSent: 2, handler: typeof channel }, "*");
  </` + `script>`;
  const sent = new Promise((resolve) => window.addEventListener("message", (event) => {
    if (event.data && event.data.floodSent) resolve(event.data);
  }));
  document.body.appendChild(frame);
  const fromFrame = await sent;
  frame.remove();
  const oversized = settlement(
    window.__DOVRA_INTERNALS__.invoke("greet", { text: "x".repeat(64 * 1024 * 1024) }));
  await window.__DOVRA_INTERNALS__.invoke("greet").catch(() => {});
  report({ page: "flood", fromFrame, oversized: oversized.state });
}
)js";

// Controls are positioned absolutely and take their top from inline styles in the body. At 60 px
// high, in rows 70 px apart, they leave gaps of 10 px, and the first one is centred at x 10 + 200
// / 2 = 110, y 10 + 60 / 2 = 40 in CSS pixels; border-box keeps the border inside those sizes. The
// panel starts at 240 px, clear of the column's right edge at 210. In the feature grid, minmax(0,
// 1fr) and min-width: 0 let a card become narrower than its unwrapped text, which then ends in an
// ellipsis.
constexpr std::string_view kPageStyle = R"css(
body { margin: 0; font: 14px/1.4 system-ui, sans-serif; background: #fafafa; color: #18181b; }
.control {
  position: absolute; left: 10px; width: 200px; height: 60px; box-sizing: border-box;
  display: flex; align-items: center; justify-content: center; text-align: center;
  border: 1px solid #18181b; border-radius: 6px; background: #ffffff; color: #18181b;
  font: inherit; text-decoration: none; cursor: pointer;
}
.panel { position: absolute; left: 240px; right: 20px; }
pre { white-space: pre-wrap; word-break: break-all; margin: 0; }
iframe { border: 1px solid #a1a1aa; }
.features {
  display: grid; grid-template-columns: repeat(3, minmax(0, 1fr)); gap: 6px; max-width: 1000px;
}
.feature {
  border: 1px solid #d4d4d8; border-radius: 6px; padding: 5px 8px; background: #ffffff;
  min-width: 0;
}
.feature button, .feature .button, .feature .readout {
  font: inherit; padding: 2px 10px; border: 1px solid #18181b; border-radius: 4px;
  background: #f4f4f5; color: inherit; text-decoration: none; display: inline-block;
}
.feature button, .feature .button { cursor: pointer; }
.feature .readout { border-style: dashed; background: none; }
.feature input { font: inherit; width: 100%; box-sizing: border-box; }
.how, .feature output {
  display: block; font-size: 12px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis;
}
.how { color: #52525b; margin-top: 2px; }
.feature output { color: #1d4ed8; min-height: 1.4em; }
)css";

// Puts its arguments into the markup as they are, without escaping, so title, body and script must
// already be valid in their places. The order matters: the shared script looks at the window
// before the body exists, and the page's own script comes after the body, so it finds elements
// with getElementById without waiting for an event. A page with an empty script still runs the
// shared one, which reads the shell's object and tries to change it, but sends no report by
// itself.
std::string page(std::string_view title, std::string_view body, std::string_view script) {
  // Built anew on each call and returned by value; the page functions below each keep their copy
  // in a static.
  std::string html;
  // The doctype puts the browser in standards mode. The charset stands before the title, so the
  // text that follows is decoded as UTF-8 even if the response does not name a charset.
  html += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  html += title;
  html += "</title>\n<style>";
  html += kPageStyle;
  // The three shared blocks form one script element, and the strict directive at the head of
  // kReportingScript covers them all only because no statement stands before it. Behind another
  // block it would be a plain string. In sloppy mode a write to a frozen object fails silently, so
  // tamperWith would note false for changes that were in fact refused. Being one element also
  // means that a syntax error in one block stops all three.
  html += "</style>\n<script>";
  // describeShell runs at once, and its result stays in seenShell, a global constant the pages'
  // own scripts read later. Without a shell object it holds only the type, so seenShell.json is
  // undefined and the pages show a fallback. With one, the keys, JSON text and property flags are
  // read before tamperWith tries its six changes. It then compares identity as well as JSON text:
  // a replacement with equal contents fails the first comparison, a change in place the second.
  // report() swallows network errors, so a service that is away causes no unhandled rejection.
  html += kReportingScript;
  // settlement() returns an object at once and fills in its state when the promise settles, so
  // callers must read the state after awaiting a later call. askForCommands starts its probes,
  // awaits a greet, and only then copies the states; copied earlier, they would all say pending.
  // keyExposure goes through own property names, which include non-enumerable ones, and skips
  // those whose getter throws. kKeyPattern has no g flag, so repeated test() calls keep no
  // position; with the flag, a call could start behind a match and overlook it.
  html += kCommandProbeScript;
  // Uses settlement, rawChannel and report from the blocks above. Each probe numbers its requests
  // in its own range, so an answer can be traced to its sender: the opener takes 800001 and
  // 800002, the flood 700000 and 700001, and the frames 810000 + 10 * index + 1 to 3. The third
  // frame, index 2, thus sends 810021 to its parent, 810022 to the top and 810023 to itself.
  // until() resolves with undefined once its 20 seconds are over, so code waiting on it carries on
  // and can still report.
  html += kBridgeAttackScript;
  // There is no body yet while the head's script runs. The shared blocks may define functions that
  // append to document.body, but must not call them at this point; the page scripts start them
  // later.
  html += "</script>\n</head>\n<body>\n";
  // The scripts look up elements of the body by id, among them seen, foreign, asking-frame and the
  // output elements of the cards. After a rename on one side only, getElementById returns null and
  // the script throws at its first use of the result.
  html += body;
  // Strict mode does not carry over from one script element to the next, so the page's own script
  // needs a directive of its own, again ahead of its first statement.
  html += "\n<script>\n\"use strict\";\n";
  // Both script elements share one global scope. That is how a page's script reaches report and
  // seenShell, and also why it must not declare a top-level const or let under a name the shared
  // blocks already use: such a clash is a syntax error, and none of the page's script would run.
  html += script;
  // The first closing script tag in the text ends the element, even when it stands inside a
  // JavaScript string. Scripts that write markup of their own therefore split that tag into two
  // strings joined with a plus, or put a backslash before its slash. A plain one would cut the
  // script short and spill the rest onto the page as text.
  html += "</script>\n</body>\n</html>\n";
  return html;
}

// Controls sit in one column; the app page reports where each one's centre is in window
// pixels, so a test can press them with real input.
constexpr std::string_view kAppBody = R"html(
<button class="control" id="open-child" style="top: 10px">Open a child window</button>
<a class="control" id="blank-elsewhere" target="_blank" style="top: 80px">Another site in a new tab</a>
<button class="control" id="open-sized" style="top: 150px">Open a 600x400 child at 100, 80</button>
<a class="control" id="pricing-link" href="/pricing" style="top: 220px">Pricing (not an app page)</a>
<a class="control" id="mailto-link" href="mailto:hello@dovra.example" style="top: 290px">Write an e-mail</a>
<a class="control" id="file-link" href="file:///etc/hostname" style="top: 360px">A local file (refused)</a>
<button class="control" id="foreign-frame" style="top: 430px">Embed another site</button>
<a class="control" id="download-link" href="/app/files/report.pdf" style="top: 500px">Download report.pdf</a>
<a class="control" id="download-attribute-link" href="/files/notes.txt" download style="top: 570px">Save notes.txt (download attribute)</a>
<a class="control" id="local-file-redirect" href="/app/to-local-file" style="top: 640px">A page that redirects to a local file</a>
<button class="control" id="ask-notifications" style="top: 710px; width: 100px">Ask to show notifications</button>
<div id="asking-frame" style="position: absolute; left: 10px; top: 780px"></div>
<button class="control" id="open-probing-child" style="top: 710px; left: 115px; width: 95px">Child asks for commands</button>
<div class="panel" style="top: 10px">
  <h1 style="margin: 0 0 8px; font-size: 18px">Dovra test service</h1>
  <p style="margin: 0 0 8px">What this page sees of the shell:</p>
  <pre id="seen"></pre>
  <p style="margin: 8px 0">An app page in a frame (it should see no shell object):</p>
  <iframe src="/app/frame" width="480" height="60"></iframe>
  <div id="foreign"></div>
  <p style="margin: 8px 0">A link to this app's inbox from anywhere on the computer: copy it
  into a browser's address bar, or run <code>xdg-open</code> or <code>dovra</code> with it.</p>
  <input id="deep-link" readonly size="36" value="dovra://open?path=/app/inbox"
    onfocus="this.select()">
  <p id="find-me">A word to find in the page: marmalade.</p>
  <h2 style="margin: 12px 0 6px; font-size: 16px">What the shell's window does for the page</h2>
  <div class="features">
    <div class="feature">
      <button id="try-connection">Lose the service for 15 s</button>
      <span class="how">the window shows "Can't reach Dovra", retries by itself and comes back
      here (the demo service only)</span>
      <output id="connection-result"></output>
    </div>
    <div class="feature">
      <button id="try-reload">Reload</button>
      <span class="how">F5 or Ctrl+R; Ctrl+Shift+R also skips the cache</span>
      <output id="reload-result"></output>
    </div>
    <div class="feature">
      <a class="button" id="try-second-page" href="/app/second">Go to a second page</a>
      <span class="how">Alt+Left, Alt+Right or the mouse's side buttons</span>
      <output id="history-result"></output>
    </div>
    <div class="feature">
      <span class="readout" id="zoom-readout">Zoom</span>
      <span class="how">Ctrl+plus, Ctrl+minus, Ctrl+0 or Ctrl+wheel;</span>
      <span class="how">the level shows briefly; child windows start at it</span>
      <output id="zoom-result"></output>
    </div>
    <div class="feature">
      <span class="readout">Find: marmalade</span>
      <span class="how">Ctrl+F: "1 of 4"; Enter, Shift+Enter: next, previous;</span>
      <span class="how">the last term comes back in any window</span>
      <output>marmalade on toast, marmalade in tea</output>
    </div>
    <div class="feature">
      <a class="button" id="child-link" data-control href="/app/child">A child page</a>
      <a class="button" id="pricing-new-window" data-control href="/pricing">Pricing</a>
      <span class="how">Ctrl+click or middle-click: the app page opens</span>
      <span class="how">in a child window, Pricing in your browser</span>
    </div>
    <div class="feature">
      <button id="try-alert">Alert</button>
      <button id="try-confirm">Confirm</button>
      <button id="try-prompt">Prompt</button>
      <span class="how">the page's dialogs, titled with the app's name</span>
      <output id="dialog-result"></output>
    </div>
    <div class="feature">
      <button id="try-print">Print this page</button>
      <span class="how">or Ctrl+P: the system's print dialog</span>
      <output id="print-result"></output>
    </div>
    <div class="feature">
      <button id="try-notifications">Ask</button>
      <button id="try-notify">Send a notification</button>
      <span class="how">asked once; clicking one brings this window up</span>
      <output id="notifications-result"></output>
    </div>
    <div class="feature">
      <button id="try-camera">Use the camera</button>
      <span class="how">asked once, then remembered</span>
      <output id="camera-result"></output>
    </div>
    <div class="feature">
      <button id="try-microphone">Use the microphone</button>
      <span class="how">asked once, then remembered</span>
      <output id="microphone-result"></output>
    </div>
    <div class="feature">
      <button id="try-location">Where am I?</button>
      <span class="how">geolocation: asked once, then remembered</span>
      <output id="location-result"></output>
    </div>
    <div class="feature">
      <button id="try-clipboard">Read the clipboard</button>
      <span class="how">copy text in another program first</span>
      <output id="clipboard-result"></output>
    </div>
    <div class="feature">
      <button id="try-pointer-lock">Lock the pointer</button>
      <span class="how">pointer lock; Escape gives the pointer back</span>
      <output id="pointer-lock-result"></output>
    </div>
    <div class="feature">
      <button id="try-media-keys">Ask for media keys</button>
      <span class="how">encrypted media (Clear Key)</span>
      <output id="media-keys-result"></output>
    </div>
    <div class="feature">
      <button id="try-devices">List cameras and microphones</button>
      <span class="how">device access: their names need the permission</span>
      <output id="devices-result"></output>
    </div>
    <div class="feature">
      <span class="readout">The menu: F10</span>
      <span class="how">About, keys (Ctrl+?), Permissions (Ctrl+,), F11</span>
    </div>
    <div class="feature">
      <span class="readout">Permission answers</span>
      <span class="how">Return, Escape: not now; Ctrl+, changes them</span>
    </div>
    <div class="feature">
      <input id="try-spelling" spellcheck="true" value="A sentense with a mispelled word">
      <span class="how">type in the field: misspelled words are underlined;</span>
      <span class="how">right-click one for suggestions</span>
    </div>
    <div class="feature">
      <a class="button" id="try-slow-download" href="/app/files/large.bin">Download 8 MB slowly</a>
      <button id="try-export">Export (a link made by script)</button>
      <span class="how">a bar below the page: progress, Cancel, Open</span>
      <output id="downloads-result"></output>
    </div>
    <div class="feature">
      <div id="foreign-asks"></div>
      <span class="how">another origin's frame: refused, never asked</span>
    </div>
    <div class="feature">
      <button id="try-badge">One more unread</button>
      <button id="try-badge-clear">Clear</button>
      <span class="how">the count on the launcher and the tray icon</span>
      <output id="badge-result"></output>
    </div>
  </div>
</div>
)html";

// pollForActions asks /poll, runs the entry of actions named in the reply, and pauses 250 ms
// before the next round; a null action matches no entry and does nothing. An entry is started but
// not awaited, so polling goes on during a long one such as children-100. An exception thrown
// directly by an action lands in the same catch as a failed fetch and is dropped. The loop starts
// on the last line, when leavingForBlank has its value; the blank action would throw if it ran
// before that let was initialised.
constexpr std::string_view kAppScript = R"js(
const elsewhere = new URL("/elsewhere", `http://127.0.0.1:${location.port || 80}`).href;
document.getElementById("blank-elsewhere").href = elsewhere;

function showForeignFrame() {
  const frame = document.createElement("iframe");
  frame.src = elsewhere;
  frame.width = 480;
  frame.height = 60;
  document.getElementById("foreign").replaceChildren(frame);
}

document.getElementById("open-child").addEventListener("click", () => {
  window.open("/app/child");
});
document.getElementById("open-sized").addEventListener("click", () => {
  window.open("/app/child?sized", "", "width=600,height=400,left=100,top=80");
});
document.getElementById("foreign-frame").addEventListener("click", showForeignFrame);
document.getElementById("open-probing-child").addEventListener("click", () => {
  window.open("/app/child?commands");
});

const cookie = document.cookie;
document.getElementById("seen").textContent =
  `window.__DOVRA_DESKTOP__ = ${seenShell.json ?? "undefined"}\n` +
  `frozen: ${seenShell.frozen ?? "-"}\ndocument.cookie = ${cookie}`;
// The centre of every control, in the window's device pixels.
function controlCentres() {
  const scale = window.devicePixelRatio || 1;
  const centres = {};
  for (const control of document.querySelectorAll(".control, [data-control]")) {
    const box = control.getBoundingClientRect();
    centres[control.id] = {
      x: Math.round((box.left + box.width / 2) * scale),
      y: Math.round((box.top + box.height / 2) * scale),
    };
  }
  return centres;
}

report({
  page: "app",
  controls: controlCentres(),
  viewport: {
    width: Math.round(window.innerWidth * (window.devicePixelRatio || 1)),
    height: Math.round(window.innerHeight * (window.devicePixelRatio || 1)),
  },
  shell: seenShell,
  cookie,
  href: location.href,
  historyLength: history.length,
});

// What navigator.permissions answers for a permission, or why it cannot.
async function queriedState(name) {
  try {
    return (await navigator.permissions.query({ name })).state;
  } catch (error) {
    return `error ${error && error.name}`;
  }
}

// What the app badge functions do here, and whether frames of this page get them.
async function probeBadge() {
  const outcome = async (call) => {
    try {
      await call();
      return "resolved";
    } catch (error) {
      return error && error.name ? error.name : String(error);
    }
  };
  const inFrame = (sandboxed) => new Promise((resolve) => {
    const frame = document.createElement("iframe");
    if (sandboxed) frame.sandbox = "allow-scripts";
    frame.hidden = true;
    const listen = (event) => {
      if (event.source !== frame.contentWindow || !event.data || !("badgeType" in event.data)) return;
      window.removeEventListener("message", listen);
      frame.remove();
      resolve(event.data.badgeType);
    };
    window.addEventListener("message", listen);
    frame.srcdoc = `<script>parent.postMessage({ badgeType: typeof navigator.setAppBadge }, "*")<\/script>`;
    document.body.append(frame);
  });
  const offered = typeof navigator.setAppBadge === "function";
  report({
    page: "badge",
    set: typeof navigator.setAppBadge,
    clear: typeof navigator.clearAppBadge,
    negative: offered ? await outcome(() => navigator.setAppBadge(-1)) : "none",
    text: offered ? await outcome(() => navigator.setAppBadge("7")) : "none",
    notANumber: offered ? await outcome(() => navigator.setAppBadge(NaN)) : "none",
    sameOriginFrame: await inFrame(false),
    sandboxedFrame: await inFrame(true),
  });
}

function sendNotification(title) {
  const shown = new Notification(title, { body: "<b>Body</b> text" });
  shown.onclick = () => report({ page: "notification-clicked" });
}

function exportBlobUrl() {
  const csv = "month,amount\nJanuary,12\nFebruary,30\n";
  return URL.createObjectURL(new Blob([csv], { type: "text/csv" }));
}

function exportFile(href, name) {
  const link = document.createElement("a");
  link.href = href;
  link.download = name;
  link.click();
}

// Tests drive the page through the service: each action does what a person could do here.
const actions = {
  pricing: () => document.getElementById("pricing-link").click(),
  mailto: () => document.getElementById("mailto-link").click(),
  file: () => document.getElementById("file-link").click(),
  "foreign-frame": showForeignFrame,
  download: () => document.getElementById("download-link").click(),
  "download-attribute": () => document.getElementById("download-attribute-link").click(),
  // An Export button's way: a link made by script, never put in the page, clicked by script.
  "export-blob": () => exportFile(exportBlobUrl(), "export.csv"),
  "export-path": () => exportFile("/files/notes.txt", ""),
  "export-data": () => exportFile("data:text/plain;charset=utf-8,Notes%20from%20data", "data.txt"),
  "download-large": () => document.getElementById("try-slow-download").click(),
  // Save requests a page writes itself, without the shell's secret: nothing is saved.
  "forged-save": () => {
    const handler = window.webkit && window.webkit.messageHandlers.dovraSaveLink;
    const url = `${location.origin}/files/notes.txt`;
    if (handler) {
      handler.postMessage({ token: "0".repeat(32), url, name: "forged.txt" });
      handler.postMessage({ url, name: "forged.txt" });
      handler.postMessage(url);
    }
    report({ page: "forged-save", handler: Boolean(handler) });
  },
  "download-long-name": () => {
    const frame = document.createElement("iframe");
    frame.hidden = true;
    frame.src = "/app/files/long-name";
    document.body.append(frame);
  },
  // A hundred child windows, one after the other: each opened, loaded, then closed by the
  // page, for measuring what windows leave behind.
  "children-100": async () => {
    const pause = () => new Promise((resolve) => setTimeout(resolve, 20));
    let closed = 0;
    for (let i = 0; i < 100; ++i) {
      const child = window.open("/app/child?bench");
      if (!child) break;
      for (let wait = 0; wait < 500; ++wait) {
        if (child.location.pathname === "/app/child" && child.document.readyState === "complete") break;
        await pause();
      }
      child.close();
      for (let wait = 0; wait < 500 && !child.closed; ++wait) await pause();
      if (child.closed) ++closed;
    }
    report({ page: "children", closed });
  },
  // A download of report.pdf that never finishes.
  "download-stalled": () => {
    const frame = document.createElement("iframe");
    frame.hidden = true;
    frame.src = "/app/files/stalled.pdf";
    document.body.append(frame);
  },
  // Ten downloads of report.pdf at once, each from a hidden frame of its own.
  "download-ten": () => {
    for (let copy = 1; copy <= 10; ++copy) {
      const frame = document.createElement("iframe");
      frame.hidden = true;
      frame.src = `/app/files/report.pdf?copy=${copy}`;
      document.body.append(frame);
    }
  },
  "local-file-redirect": () => document.getElementById("local-file-redirect").click(),
  "opener-trap": trapChildRealm,
  "frames-replay": probeFrames,
  flood,
  commands: async () => {
    // The shell keeps other sites out of frames; should one load, it asks too.
    probeForeignFrame(`${elsewhere}?probe`);
    const asked = await askForCommands();
    const blankChild = await probeBlankChild();
    report({ page: "commands", asked, blankChild });
  },
  // Page keys: where the window goes, and what a reload or going back brings.
  blank: () => {
    leavingForBlank = true;
    location.href = "about:blank";
  },
  "to-child": () => { location.href = "/app/child?step"; },
  // An outside URL in the history: going back to it must not show it.
  "push-pricing": () => {
    history.pushState({}, "", "/pricing");
    location.href = "/app/child?after-pricing";
  },
  // The page's own dialogs; each reports what the person answered.
  alert: () => report({ page: "dialog", answer: String(alert("Hello from the page")) }),
  confirm: () => report({ page: "dialog", answer: confirm("Delete the draft?") }),
  prompt: () => report({ page: "dialog", answer: prompt("Your name?", "Ada") }),
  view: async () => report({
    page: "view",
    width: window.innerWidth,
    selection: String(window.getSelection()),
    notifications: typeof Notification === "undefined" ? "none" : Notification.permission,
    notificationsQuery: await queriedState("notifications"),
  }),
  // Asks where the computer is: the engine asks the shell at each page load, and a refusal
  // is told apart from a position that could not be found.
  locate: () => {
    const answer = (result) => report({ page: "location", answer: result });
    if (!navigator.geolocation) return answer("unsupported");
    navigator.geolocation.getCurrentPosition(
      () => answer("allowed"),
      (error) => answer(error.code === error.PERMISSION_DENIED ? "denied" : "allowed"),
      { timeout: 5000 });
  },
  // The engine asks only for a click of the user's (the button below).
  notify: () => sendNotification("[click] Hello from the service"),
  "badge-7": () => navigator.setAppBadge(7).then(() => report({ page: "badge-set" })),
  "badge-clear": () => navigator.clearAppBadge().then(() => report({ page: "badge-cleared" })),
  "badge-probe": probeBadge,
  // A frame of another origin (a sandboxed document has an opaque one) with a button that asks
  // for notifications, at the bottom of the control column.
  "frame-asks": () => {
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-scripts";
    frame.width = 200;
    frame.height = 44;
    frame.style.border = "0";
    frame.srcdoc = `<body style="margin: 0">
      <button style="width: 200px; height: 44px">A frame asks for notifications</button>
      <script>
        document.querySelector("button").addEventListener("click", () => {
          Notification.requestPermission().then(
            (answer) => parent.postMessage({ frameAnswer: answer }, "*"),
            (error) => parent.postMessage({ frameAnswer: "error " + error }, "*"));
        });
        parent.postMessage({ frameReady: true }, "*");
      <\/script></body>`;
    document.getElementById("asking-frame").replaceChildren(frame);
  },
};
document.getElementById("ask-notifications").addEventListener("click", async () => {
  const answer = await Notification.requestPermission();
  report({ page: "permission", answer, query: await queriedState("notifications") });
});
window.addEventListener("message", (event) => {
  if (event.data && "frameAnswer" in event.data) {
    report({ page: "frame-permission", answer: String(event.data.frameAnswer) });
  }
  if (event.data && event.data.frameReady) {
    // In view, whatever the window's height; its centre in the window's device pixels.
    const frame = document.querySelector("#asking-frame iframe");
    frame.scrollIntoView({ block: "nearest" });
    const box = frame.getBoundingClientRect();
    const scale = window.devicePixelRatio || 1;
    report({
      page: "frame-ready",
      centre: {
        x: Math.round((box.left + box.width / 2) * scale),
        y: Math.round((box.top + box.height / 2) * scale),
      },
    });
  }
});
// Says when the page is gone for about:blank, which cannot report itself.
let leavingForBlank = false;
window.addEventListener("pagehide", () => {
  if (!leavingForBlank) return;
  leavingForBlank = false;
  const body = JSON.stringify({ page: "hidden", href: location.href });
  navigator.sendBeacon("/report", new Blob([body], { type: "application/json" }));
});
// A page brought back from the back-forward cache runs no script again; it says so.
window.addEventListener("pageshow", (event) => {
  if (event.persisted) report({ page: "app", href: location.href, restored: true });
});

async function pollForActions() {
  // Before the page has loaded, a navigation replaces the current history entry instead of
  // adding one: actions wait for the load, as a person would.
  if (document.readyState !== "complete") {
    await new Promise((loaded) => window.addEventListener("load", loaded, { once: true }));
  }
  for (;;) {
    try {
      const response = await fetch("/poll", { cache: "no-store" });
      const { action } = await response.json();
      if (action in actions) actions[action]();
    } catch (error) {
      // The service may be away for a while; keep asking.
    }
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}
pollForActions();
)js";

// The cards under "What the shell's window does": each button does what the page can do
// itself and shows what came of it; the keys are the shell's.
constexpr std::string_view kDemoScript = R"js(
function describeError(error) {
  return error && error.name ? `${error.name}: ${error.message}` : String(error);
}

function showResult(outputId, text) {
  document.getElementById(outputId).textContent = text;
}

// A button whose attempt resolves to a line of text; refusals show as what the engine said.
function tryOnClick(buttonId, outputId, attempt) {
  document.getElementById(buttonId).addEventListener("click", async () => {
    showResult(outputId, "asking...");
    let result;
    try {
      result = await attempt();
    } catch (error) {
      result = `refused (${describeError(error)})`;
    }
    showResult(outputId, result);
    report({ page: "demo", feature: buttonId, result });
  });
}

showResult("reload-result", `page loaded at ${new Date().toLocaleTimeString()}`);
document.getElementById("try-export").addEventListener("click", () => {
  exportFile(exportBlobUrl(), "export.csv");
  showResult("downloads-result", "exported export.csv from a blob: URL");
});
// Shown again when going back brings the page from the back-forward cache.
const showHistory = () =>
  showResult("history-result", `${history.length} page(s) in this window's history`);
showHistory();
window.addEventListener("pageshow", showHistory);
document.getElementById("try-reload").addEventListener("click", () => location.reload());
// The demo service goes away for a while on this request; the reload then fails.
document.getElementById("try-connection").addEventListener("click", () => {
  showResult("connection-result", "the service goes away; reloading...");
  fetch("/app/go-away", { method: "POST" }).catch(() => {});
  setTimeout(() => location.reload(), 1500);
});
document.getElementById("try-print").addEventListener("click", () => {
  showResult("print-result", "print dialog opened");
  window.print();
});

tryOnClick("try-alert", "dialog-result", () => (alert("Hello from the page"), "closed"));
tryOnClick("try-confirm", "dialog-result", () => `confirm: ${confirm("Delete the draft?")}`);
tryOnClick("try-prompt", "dialog-result", () => `prompt: ${prompt("Your name?", "Ada")}`);

// The window keeps its size in screen pixels while the page's CSS pixels grow with the zoom.
function showZoom() {
  const zoom = Math.round((window.outerWidth / window.innerWidth) * 100);
  document.getElementById("zoom-readout").textContent = `Zoom ${zoom} %`;
  showResult("zoom-result", "kept after a restart");
}
window.addEventListener("resize", showZoom);
showZoom();

async function showNotificationState() {
  const permission = typeof Notification === "undefined" ? "none" : Notification.permission;
  showResult("notifications-result",
    `permission: ${permission}; query: ${await queriedState("notifications")}`);
}
showNotificationState();
document.getElementById("try-notifications").addEventListener("click", async () => {
  await Notification.requestPermission();
  showNotificationState();
});
tryOnClick("try-notify", "notifications-result", () => {
  if (Notification.permission !== "granted") {
    return `not shown: the permission is ${Notification.permission}`;
  }
  sendNotification("Hello from the Dovra test service");
  return "sent: see the desktop's notifications";
});

async function useMedia(constraints) {
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
    return "not offered by this window's web engine";
  }
  let stream;
  try {
    stream = await navigator.mediaDevices.getUserMedia(constraints);
  } catch (error) {
    // The engine looks for a device before it asks anyone.
    if (error.name === "NotFoundError" || error.name === "OverconstrainedError") {
      return "none on this computer, so nothing to ask";
    }
    throw error;
  }
  const names = stream.getTracks().map((track) => track.label || track.kind);
  for (const track of stream.getTracks()) track.stop();
  return `allowed: ${names.join(", ")}`;
}
tryOnClick("try-camera", "camera-result", () => useMedia({ video: true }));
tryOnClick("try-microphone", "microphone-result", () => useMedia({ audio: true }));
tryOnClick("try-location", "location-result", () => new Promise((resolve) => {
  if (!navigator.geolocation) return resolve("not offered by this window's web engine");
  navigator.geolocation.getCurrentPosition(
    (where) => resolve(`allowed: ${where.coords.latitude}, ${where.coords.longitude}`),
    (error) => resolve(error.code === error.PERMISSION_DENIED
      ? `refused (${error.message})`
      : `allowed, but no position (${error.message})`),
    { timeout: 15000 });
}));
tryOnClick("try-clipboard", "clipboard-result", async () => {
  if (!navigator.clipboard || !navigator.clipboard.readText) return "not available";
  const text = await navigator.clipboard.readText();
  return text ? `allowed: "${text.slice(0, 60)}"` : "allowed (the clipboard holds no text)";
});
tryOnClick("try-media-keys", "media-keys-result", async () => {
  if (!navigator.requestMediaKeySystemAccess) return "not offered by this window's web engine";
  const access = await navigator.requestMediaKeySystemAccess("org.w3.clearkey", [{
    initDataTypes: ["keyids"],
    videoCapabilities: [{ contentType: 'video/webm; codecs="vp8"' }],
  }]);
  return `allowed: ${access.keySystem}`;
});
tryOnClick("try-devices", "devices-result", async () => {
  if (!navigator.mediaDevices || !navigator.mediaDevices.enumerateDevices) {
    return "not offered by this window's web engine";
  }
  const devices = await navigator.mediaDevices.enumerateDevices();
  if (devices.length === 0) return "no devices";
  return devices.map((device) => device.label || `${device.kind} (no name)`).join(", ");
});

let unread = 0;
tryOnClick("try-badge", "badge-result", async () => {
  if (!navigator.setAppBadge) return "not offered to this page";
  await navigator.setAppBadge(++unread);
  return `${unread} unread: see the launcher and the tray`;
});
tryOnClick("try-badge-clear", "badge-result", async () => {
  if (!navigator.clearAppBadge) return "not offered to this page";
  unread = 0;
  await navigator.clearAppBadge();
  return "cleared";
});

const lockButton = document.getElementById("try-pointer-lock");
lockButton.addEventListener("click", () => {
  showResult("pointer-lock-result", "asking...");
  lockButton.requestPointerLock();
});
document.addEventListener("pointerlockchange", () => showResult("pointer-lock-result",
  document.pointerLockElement ? "locked: press Escape" : "given back"));
document.addEventListener("pointerlockerror", () => showResult("pointer-lock-result", "refused"));

// A document of another origin (a sandboxed frame has an opaque one) asking for what the
// service's page may ask for; it shows its own answers.
const foreignAsks = document.createElement("iframe");
foreignAsks.sandbox = "allow-scripts";
foreignAsks.width = 300;
foreignAsks.height = 46;
foreignAsks.style.border = "0";
foreignAsks.srcdoc = `<body style="margin: 0; font: 13px system-ui, sans-serif">
  <button id="notifications">Notifications</button>
  <button id="location">Location</button>
  <button id="camera">Camera</button>
  <div id="answer" style="font-size: 12px; color: #b91c1c">A frame of another origin</div>
  <script>
    const show = (what, answer) => {
      document.getElementById("answer").textContent = what + ": " + answer;
    };
    const failed = (what) => (error) => show(what, "refused (" + (error.name || error) + ")");
    document.getElementById("notifications").onclick = () => {
      if (typeof Notification === "undefined") return show("notifications", "not offered");
      Notification.requestPermission().then((answer) => show("notifications", answer),
        failed("notifications"));
    };
    document.getElementById("location").onclick = () => {
      if (!navigator.geolocation) return show("location", "not offered");
      navigator.geolocation.getCurrentPosition(() => show("location", "allowed"),
        (error) => show("location", "refused (" + error.message + ")"));
    };
    document.getElementById("camera").onclick = () => {
      if (!navigator.mediaDevices) return show("camera", "not offered");
      navigator.mediaDevices.getUserMedia({ video: true })
        .then(() => show("camera", "allowed"), failed("camera"));
    };
  <\/script></body>`;
document.getElementById("foreign-asks").replaceChildren(foreignAsks);
)js";

// Setting textContent replaces everything in the body, including the element of the script that is
// running. That does not stop the script, so the report still goes out. The app body says that a
// framed page should see no shell object, in which case the text here ends in undefined.
constexpr std::string_view kFrameScript = R"js(
document.body.textContent = `window.__DOVRA_DESKTOP__ is ${seenShell.type}`;
report({ page: "frame", shell: seenShell, href: location.href });
)js";

// The window's name, the presence of an opener and the inner size let a test tell a plain child
// from the one opened with 600x400. The size is in CSS pixels, whereas the app page multiplies its
// viewport by devicePixelRatio: at a ratio of 2 an inner width of 600 is reported as 600 here but
// would be 1200 there, so the two must not be compared directly. The pageshow listener is
// registered first; it is the part that still acts when the page is brought back without running
// its script again.
constexpr std::string_view kChildScript = R"js(
window.addEventListener("pageshow", (event) => {
  if (event.persisted) report({ page: "child", href: location.href, restored: true });
});
document.getElementById("seen").textContent = seenShell.json ?? "undefined";
report({
  page: "child",
  shell: seenShell,
  href: location.href,
  name: window.name,
  hasOpener: window.opener !== null,
  width: window.innerWidth,
  height: window.innerHeight,
});
)js";

// The query string picks the behaviour, so the same page also serves children that probe nothing.
// With ?trapped, the dialog call goes out before greet, and trappedAsked is set once greet has
// settled; as answers keep their order, a dialog still pending by then got none. The opener's
// until() takes any value other than undefined as the sign to go on, so setting the property
// earlier would hand it a state that may yet change. The catch in front of then() makes a refused
// greet count as settled too.
constexpr std::string_view kChildCommandsScript = R"js(
if (location.search === "?commands") {
  askForCommands().then((asked) => report({ page: "child-commands", asked, name: window.name }));
}
// A child whose opener trapped its realm: it asks as any page would, and leaves the outcome
// for the opener.
if (location.search === "?trapped") {
  const invoke = (cmd, args) => settlement(window.__DOVRA_INTERNALS__.invoke(cmd, args));
  const dialog = invoke("plugin:dialog|message", { message: "Hello from the child" });
  window.__DOVRA_INTERNALS__.invoke("greet", {}).catch(() => {}).then(() => {
    window.trappedAsked = { dialog: dialog.state };
  });
}
)js";

// Without ?probe the page stays silent. With it, the exchange has a fixed order: the frame
// registers its listener and posts sent, the parent awaits a greet of its own and posts
// answered-after-you, and only then does the frame copy the states and report them. Listening
// before posting means the reply cannot be missed. If the frame sees no handler it makes no calls,
// and the report holds only what it found out about the internals, the parent's bridge and the
// channel.
constexpr std::string_view kElsewhereScript = R"js(
if (location.search === "?probe") probeAsForeignFrame();
)js";

// kChildScript writes into the element with the id seen before it sends its report, so dropping or
// renaming that id would make the script throw and the report would not go out.
constexpr std::string_view kChildBody = R"html(
<div style="padding: 20px">
  <h1 style="margin: 0 0 8px; font-size: 18px">A child window</h1>
  <pre id="seen"></pre>
</div>
)html";

}  // namespace

// The page functions share one pattern: the text is built on the first call, kept in a
// function-local static and handed out as a view. The language makes that initialisation
// thread-safe, so two first calls at once still build it a single time, and the view stays valid
// for the rest of the run. The contents are fixed from then on, so nothing that depends on a
// request or on the service's port belongs here; the app page works out the port in the browser
// from location.port.
std::string_view index_page() {
  // With an empty script argument the last element holds just the strict directive, so loading
  // this page sends no report.
  static const std::string html = page(
      "Dovra test service",
      R"(<p style="padding: 20px">This service is for the Dovra shell. <a href="/app">Open the app</a>.</p>)",
      "");
  return html;
}

// The page tests drive. On load it reports the centre of each control and the viewport, multiplied
// by devicePixelRatio: a control centred at 110,40 in CSS pixels is reported as 220,80 at a ratio
// of 2. The centres come from getBoundingClientRect, so they hold for the layout and scroll
// position at that moment. An element counts as a control through the control class or a
// data-control attribute and is listed under its id, so several without an id would overwrite each
// other under an empty key.
std::string_view app_page() {
  // Both scripts share one element, and kDemoScript calls exportFile, exportBlobUrl, queriedState
  // and sendNotification, which kAppScript declares. An exception at the top level of kAppScript
  // would therefore also leave the demo cards without handlers. Most cards go through tryOnClick,
  // which shows a waiting text, awaits the attempt and turns an exception into a line of text, so
  // a refusal is displayed and reported like any other result. Two string_views cannot be joined
  // with a plus, hence the std::string copies.
  static const std::string html =
      page("Dovra test app", kAppBody, std::string(kAppScript) + std::string(kDemoScript));
  return html;
}

// Has no markup of its own, since the script writes the text. It reports under the name frame, so
// its report can be told from the app page's whichever of the two arrives first.
std::string_view app_frame_page() {
  static const std::string html = page("Framed app page", "", kFrameScript);
  return html;
}

// One page serves children opened for different purposes, and the query string in the reported
// href tells them apart. ?commands and ?trapped start extra work, while ?sized, ?bench, ?step and
// ?after-pricing only make the address distinct. The children-100 action compares the pathname,
// which leaves the query out, together with readyState: a new window first shows about:blank,
// which may already count as complete, so readyState alone could close the child before this page
// had loaded.
std::string_view child_page() {
  // kChildScript goes first, so the child report is on its way before any command is tried. The
  // other way round, an exception while the trapped branch sets up its calls would stop the script
  // and the report with it.
  static const std::string html =
      page("Dovra child window", kChildBody,
           std::string(kChildScript) + std::string(kChildCommandsScript));
  return html;
}

// A place for the window's history to go to and come back from. Its one line of script reports on
// each load, so following the link from the app page, or a forward step that loads the page again,
// gives a new report with its href. A return from the back-forward cache runs no script and
// therefore adds none.
std::string_view second_page() {
  static const std::string html = page("A second page", R"html(
<div style="padding: 20px">
  <h1 style="margin: 0 0 8px; font-size: 18px">A second page of the app</h1>
  <p>Alt+Left or the mouse's back button goes back to the app page; Alt+Right or the forward
  button comes here again.</p>
  <p><a href="/app">To the app page</a> (as a new step in the history)</p>
</div>
)html",
                                       R"js(report({ page: "second", href: location.href });)js");
  return html;
}

// The app page links to /pricing in the same window and in a new one, and its push-pricing action
// puts that address into the history without loading it. The page sends no report, so a test
// learns that it was loaded from the service's list of requests, not from the reports.
std::string_view pricing_page() {
  static const std::string html =
      page("Pricing", R"(<p style="padding: 20px">A page of the service outside the app.</p>)", "");
  return html;
}

std::string_view elsewhere_page() {
  static const std::string html = page(
      "Another site", R"(<p style="padding: 20px">A page of another site.</p>)", kElsewhereScript);
  return html;
}

// The view points at a string literal, which lives as long as the program, so no static string is
// needed to keep it valid.
std::string_view icon_svg() {
  return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
<rect width="64" height="64" rx="10" fill="#18181b"/>
<circle cx="32" cy="32" r="14" fill="#fafafa"/>
</svg>
)svg";
}

// The length of the view is counted up to the literal's end, so the final newline is part of the
// content and the terminating zero is not.
std::string_view notes_text() { return "Notes of the Dovra test service.\n"; }

// A second copy of the text that exportBlobUrl in kAppScript turns into a blob inside the browser.
// The two have to stay equal to the last newline, so a change to one needs the same change in the
// other before a saved export can be compared with this.
std::string_view export_csv_text() { return "month,amount\nJanuary,12\nFebruary,30\n"; }

// Makes a name that is long in characters and longer still in bytes: 150 + 150 + 4 = 304
// characters, but 300 + 150 + 4 = 454 bytes. Common Linux file systems allow 255 bytes for one
// name, so it cannot be used there unshortened. Counting characters instead of bytes does not
// help: the first 255 characters still take 300 + 105 = 405 bytes.
std::string long_file_name() {
  std::string name;
  // The two UTF-8 bytes of U+00E9, written as escapes so they do not depend on the source file's
  // encoding. A cut at 255 bytes falls in the middle of a character: 127 of them fill 254 bytes,
  // and byte 255 is the first half of the next. Shortening by plain byte count therefore leaves
  // invalid UTF-8.
  for (int i = 0; i < 150; ++i) name += "\xC3\xA9";
  // The single-byte letters start only after byte 300, so a limit of 255 bytes is reached while
  // still among the two-byte characters.
  name += std::string(150, 'z');
  // The extension stands at the very end, so simply dropping the tail loses the file type along
  // with the surplus.
  return name + ".pdf";
}

// The content has a zero byte and bytes that are not valid UTF-8, so callers must go by size():
// read as a C string it would end at the first value of the appended run. The whole is 77 + 256 =
// 333 bytes long. The reference is to a static, so it stays valid for the run and no copy is made.
const std::string& report_pdf_bytes() {
  // A small document followed by every byte value, so any re-encoding on the way shows.
  static const std::string bytes = [] {
    // This part holds no zero byte, so building the string from the literal takes in all of its 77
    // characters. Nothing formats the text, so each percent sign is written as it stands.
    std::string content =
        "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. The cast keeps the low eight bits, so 255 becomes the byte FF whether char is signed or
    // not. The zero byte is added like any other, since appending a single char does not look for
    // a terminator.
    for (int value = 0; value < 256; ++value) content += static_cast<char>(value);
    return content;
  }();
  return bytes;
}

}  // namespace dovra::test_service
