"""A small W3C WebDriver client: only what the desktop tests and benchmarks use.

Standard library only, so the tests run wherever python3 does.
"""

import base64
import json
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    def __init__(self, error, message, status):
        super().__init__(f"{error}: {message} (HTTP {status})")
        self.error = error
        self.message = message
        self.status = status


class ScriptError(Exception):
    """A page script threw; the value is what it threw."""


def request(base, method, path, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json; charset=utf-8"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            payload = json.loads(resp.read() or b"{}")
    except urllib.error.HTTPError as e:
        raw = e.read()
        try:
            value = json.loads(raw).get("value", {})
        except ValueError:
            value = {"error": "unknown error", "message": raw.decode(errors="replace")}
        raise WebDriverError(value.get("error", "unknown error"), value.get("message", ""), e.code) from None
    return payload.get("value")


class Session:
    """One automation session, bound to one running program."""

    def __init__(self, base, session_id):
        self.base = base
        self.id = session_id

    @classmethod
    def create(cls, base, binary, args, timeout=60):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)},
            "timeouts": {"script": 30000},
        }}}
        value = request(base, "POST", "/session", caps, timeout=timeout)
        return cls(base, value["sessionId"])

    def _call(self, method, path, body=None, timeout=60):
        return request(self.base, method, f"/session/{self.id}{path}", body, timeout)

    # Scripts. The async form hands the script a callback as its last
    # argument; `run` wraps a promise-returning body so a rejection comes
    # back as {"rejected": value} instead of a driver error, because a
    # rejection's exact value is often what a test is about.

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout)

    def run(self, body, *args, timeout=60):
        script = ("const done = arguments[arguments.length - 1];"
                  "const args = Array.prototype.slice.call(arguments, 0, -1);"
                  "Promise.resolve().then(() => (async (...args) => {" + body + "})(...args)).then("
                  "  (v) => done({resolved: v === undefined ? null : v, type: typeof v}),"
                  "  (e) => done({rejected: (e instanceof Error) ? ('Error: ' + e.message) : e,"
                  "               type: typeof e}));")
        return self.execute_async(script, *args, timeout=timeout)

    def call(self, method, *args, timeout=60):
        """Calls a bound method from the page; returns the run() record."""
        return self.run("return window.brindlemoor[" + json.dumps(method) + "](...args);", *args, timeout=timeout)

    # Navigation, elements and frames.

    def url(self):
        return self._call("GET", "/url")

    def find(self, css):
        value = self._call("POST", "/element", {"using": "css selector", "value": css})
        return value[ELEMENT_KEY]

    def click(self, element):
        self._call("POST", f"/element/{element}/click", {})

    def type(self, element, text):
        self._call("POST", f"/element/{element}/value", {"text": text})

    def clear(self, element):
        self._call("POST", f"/element/{element}/clear", {})

    def switch_to_frame(self, element):
        self._call("POST", "/frame", {"id": {ELEMENT_KEY: element}})

    def switch_to_top(self):
        self._call("POST", "/frame", {"id": None})

    def screenshot_png(self):
        return base64.b64decode(self._call("GET", "/screenshot"))

    def delete(self):
        self._call("DELETE", "", timeout=20)
