/*
 * Builds the page's bridge script by filling a JavaScript template's placeholders with the
 * JSON-encoded token and method list, the handler name and the drag property. It also builds the
 * one-line script that hands an event to the page. Both embed the token as a JSON string. Every
 * call the page posts carries it in field t, and the page-side __bmEmit drops any event whose
 * token differs.
 */
#include "shell/bridge_script.h"

#include "base/json.h"

namespace bm::shell {

namespace {

// Runs once and stops early when the handler is missing or the page is in a frame. Each call posts
// {m, a, t} and parses the reply as JSON, returning v when ok and throwing e otherwise. on()
// returns an unsubscribe function. Emitted callbacks run over a copy of the set, and a throwing
// callback is logged without stopping the rest. A drag starts only after 4 pixels of travel (|dx|
// + |dy|) from a single left press.
constexpr const char* kTemplate = R"JS((() => {
  "use strict";
  const token = __TOKEN__;
  const methods = __METHODS__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__HANDLER__;
  if (!handler || window.top !== window) return;
  const post = (m, a) => handler.postMessage({ m, a, t: token });
  const call = (m, args) =>
    post(m, args).then((reply) => {
      const r = JSON.parse(reply);
      if (r.ok) return r.v;
      throw r.e;
    });
  const subscribers = new Map();
  const api = {};
  for (const m of methods) api[m] = (...args) => call(m, args);
  api.on = (name, callback) => {
    if (typeof callback !== "function") return () => {};
    const set = subscribers.get(name) || new Set();
    const entry = { callback };
    set.add(entry);
    subscribers.set(name, set);
    return () => set.delete(entry);
  };
  const runtime = (op, ...args) => call("__runtime", [op, ...args]);
  api.runtime = Object.freeze({
    minimise: () => { runtime("minimise").catch(() => {}); },
    toggleMaximise: () => { runtime("toggleMaximise").catch(() => {}); },
    isMaximised: () => runtime("isMaximised"),
    quit: () => { runtime("quit").catch(() => {}); },
    setTheme: (theme) => { runtime("setTheme", String(theme)).catch(() => {}); },
    openURL: (url) => { runtime("openURL", String(url)).catch(() => {}); },
    openDownloads: () => { runtime("openDownloads").catch(() => {}); },
  });
  Object.defineProperty(window, "__bmEmit", {
    value: (t, name, values) => {
      if (t !== token) return;
      const set = subscribers.get(name);
      if (!set) return;
      for (const { callback } of Array.from(set)) {
        try { callback(...values); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, "brindlemoor", { value: Object.freeze(api), enumerable: true });

  // Window dragging: an element whose __DRAG__ property is "drag" moves the
  // window; "no-drag" on the way up stops the walk (buttons in a title bar).
  const dragState = (el) => {
    for (; el && el.nodeType === 1; el = el.parentElement) {
      const v = getComputedStyle(el).getPropertyValue("__DRAG__").trim();
      if (v === "drag") return true;
      if (v === "no-drag") return false;
    }
    return false;
  };
  // The move starts once the pointer has travelled a little, so that a
  // double-click still reaches the page (it toggles maximise).
  let pressed = null;
  window.addEventListener("mousedown", (e) => {
    pressed = e.button === 0 && e.detail === 1 && dragState(e.target) ? { x: e.screenX, y: e.screenY } : null;
  }, true);
  window.addEventListener("mousemove", (e) => {
    if (!pressed || !(e.buttons & 1)) { pressed = null; return; }
    if (Math.abs(e.screenX - pressed.x) + Math.abs(e.screenY - pressed.y) < 4) return;
    pressed = null;
    runtime("startDrag").catch(() => {});
  }, true);
  window.addEventListener("mouseup", () => { pressed = null; }, true);
  window.addEventListener("dblclick", (e) => {
    if (e.button === 0 && dragState(e.target)) runtime("toggleMaximise").catch(() => {});
  }, true);
  const ready = () => post("__domReady", []).catch(() => {});
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", ready, { once: true });
  else ready();
})();
)JS";

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

}  // namespace

std::string bridgeScript(const std::string& token, const std::vector<std::string>& methods) {
  std::string s = kTemplate;
  // JSON encoding turns the token into a string literal and the method names into an array literal
  // in the script.
  replaceAll(s, "__TOKEN__", dumpJson(Json(token)));
  replaceAll(s, "__METHODS__", dumpJson(Json(methods)));
  replaceAll(s, "__HANDLER__", kHandlerName);
  replaceAll(s, "__DRAG__", kDragProperty);
  return s;
}

// Evaluates to nothing when the bridge was never installed, e.g. in a frame the script left early.
// valuesJson is pasted verbatim and spread as the callbacks' arguments, so it is expected to be a
// JSON array.
std::string emitScript(const std::string& token, const std::string& name, const std::string& valuesJson) {
  return "window.__bmEmit && window.__bmEmit(" + dumpJson(Json(token)) + ", " + dumpJson(Json(name)) + ", " +
         valuesJson + ");";
}

}  // namespace bm::shell
