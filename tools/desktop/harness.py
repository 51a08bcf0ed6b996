"""Runs the real desktop program under a private X server for tests and benchmarks.

A Desktop is Xvfb plus openbox (maximise and minimise need a window manager)
and a private session bus, on a display Xvfb picks itself. A Profile is one
user's folders: data, sealing key, configuration, runtime and temporary
folders, plus a stub browser that records the addresses it is asked to open.
A Program is one running copy of the binary, started through WebKit's own
WebDriver so the test drives the real window and page.

Everything started here is stopped by its process id, including the
processes the program starts itself, even when a test fails half-way.
"""

import contextlib
import ctypes
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402

WINDOW_TITLE = "Brindlemoor"
_PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Makes processes orphaned below us our children, so none outlives us."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def _children_table():
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and brackets; the fields after it don't.
        rest = stat[stat.rfind(")") + 2:].split()
        table.setdefault(int(rest[1]), []).append(int(name))
    return table


def descendants(pid):
    table = _children_table()
    out, todo = [], [pid]
    while todo:
        for child in table.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def process_state(pid):
    """The one-letter state of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rfind(")") + 2:].split()[0]


def alive(pid):
    state = process_state(pid)
    return state is not None and state not in ("Z", "X")


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def exe_name(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return None


def stop_tree(pid, grace=2.0):
    """Stops a process and everything below it, politely first."""
    tree = [pid] + descendants(pid)
    for p in tree:
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.kill(p, signal.SIGTERM)
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline and any(alive(p) for p in tree):
        time.sleep(0.05)
    for p in tree + descendants(pid):
        if alive(p):
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.kill(p, signal.SIGKILL)
    reap()


def reap():
    """Collects exited children, including orphans adopted as subreaper."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


_NO_SANDBOX = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"
_sandbox = None


def _sandbox_works():
    """Whether WebKit's bubblewrap sandbox can make its namespaces here.

    Some containers can't; only then do the tests run WebKit unsandboxed,
    and they say so.
    """
    global _sandbox
    if _sandbox is None:
        probe = ["bwrap", "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-net", "--ro-bind", "/", "/",
                 "true"]
        _sandbox = shutil.which("bwrap") is None or subprocess.run(probe, capture_output=True).returncode == 0
        if not _sandbox:
            print(f"desktop harness: bubblewrap can't run here; {_NO_SANDBOX}=1 for this run", file=sys.stderr)
    return _sandbox


def guarded(argv):
    """The command, set to be killed if we die first (a runner's time-out kills hard)."""
    if shutil.which("setpriv"):
        return ["setpriv", "--pdeathsig", "KILL", "--"] + list(argv)
    return list(argv)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, interval=0.02, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:.1f}s waiting for {what}")
        time.sleep(interval)


class ClientListWatcher:
    """Timestamps every change of the window manager's client list.

    The window manager lists a window once it has mapped it, so the first
    time a window id shows up is when it appeared on screen. One xprop
    process listens for the changes; polling would cost the program CPU
    while it starts on a small machine.
    """

    def __init__(self, env):
        self._proc = subprocess.Popen(
            guarded(["stdbuf", "-oL", "xprop", "-root", "-spy", "_NET_CLIENT_LIST"]),
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._lock = threading.Lock()
        self._appearances = []
        self._current = set()
        self._changed = threading.Condition(self._lock)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        for line in self._proc.stdout:
            now = time.time()
            ids = set()
            if "#" in line:
                for part in line.split("#", 1)[1].split(","):
                    part = part.strip()
                    if part.startswith("0x"):
                        ids.add(int(part, 16))
            with self._changed:
                # X reuses window ids, so an appearance is an event, not a
                # property of the id.
                for wid in sorted(ids - self._current):
                    self._appearances.append((wid, now))
                self._current = ids
                self._changed.notify_all()

    def current(self):
        with self._lock:
            return set(self._current)

    def mark(self):
        """A point to wait for new windows from."""
        with self._lock:
            return len(self._appearances)

    def wait_new(self, mark, timeout):
        """Waits for a window to appear after `mark`; returns (id, wall time it appeared)."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while len(self._appearances) <= mark:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no new window appeared")
                self._changed.wait(left)
            return self._appearances[mark]

    def wait_gone(self, wid, timeout):
        deadline = time.monotonic() + timeout
        with self._changed:
            while wid in self._current:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"window {wid:#x} is still listed")
                self._changed.wait(left)

    def close(self):
        stop_tree(self._proc.pid, grace=0.5)
        self._proc.wait()


class Desktop:
    """Xvfb + openbox + a session bus, all private to one run."""

    def __init__(self, width=1920, height=1080, workdir=None):
        become_subreaper()
        self.size = (width, height)
        self._stack = contextlib.ExitStack()
        self.workdir = workdir or self._stack.enter_context(tempfile.TemporaryDirectory(prefix="bm-desktop-"))
        self._procs = []
        self.programs = set()
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _spawn(self, argv, **kw):
        proc = subprocess.Popen(guarded(argv), start_new_session=True, **kw)
        self._procs.append(proc)
        return proc

    def _start(self):
        width, height = self.size
        r, w = os.pipe()
        try:
            self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24",
                         "-nolisten", "tcp", "-noreset"], pass_fds=[w],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(w)
            w = None
            number = b""
            deadline = time.monotonic() + 20
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([r], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not start")
                chunk = os.read(r, 16)
                if not chunk:
                    raise RuntimeError("Xvfb exited at start")
                number += chunk
        finally:
            os.close(r)
            if w is not None:
                os.close(w)
        self.display = ":" + number.decode().strip()
        self.env = {"DISPLAY": self.display}

        bus = os.path.join(self.workdir, "bus")
        self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={bus}"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(bus), 10, what="the session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"

        self._spawn(["openbox", "--sm-disable"], env=self.base_env(),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(["wmctrl", "-m"], env=self.base_env(), capture_output=True).returncode == 0,
                 10, interval=0.05, what="the window manager")
        self.clients = ClientListWatcher(self.base_env())
        self._stack.callback(self.clients.close)

    def base_env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        }
        if os.environ.get(_NO_SANDBOX) or not _sandbox_works():
            env[_NO_SANDBOX] = "1"
        env.update(getattr(self, "env", {}))
        return env

    def x(self, *argv, check=True):
        """Runs an X tool (xdotool, wmctrl, xprop...) on this display."""
        r = subprocess.run(list(argv), env=self.base_env(), capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed: {r.stderr.strip()}")
        return r.stdout

    def geometry(self, wid):
        """(x, y, w, h) of a window as the window manager placed it."""
        out = self.x("xdotool", "getwindowgeometry", str(wid))
        pos = out.split("Position:")[1].split()[0]
        size = out.split("Geometry:")[1].split()[0]
        x, y = (int(v) for v in pos.split(","))
        w, h = (int(v) for v in size.split("x"))
        return x, y, w, h

    def wm_list(self):
        """wmctrl -lG as {id: (x, y, w, h, title)}."""
        out = {}
        for line in self.x("wmctrl", "-lG").splitlines():
            parts = line.split(None, 7)
            if len(parts) < 8:
                parts.append("")
            out[int(parts[0], 16)] = tuple(int(v) for v in parts[2:6]) + (parts[7],)
        return out

    def net_state(self, wid):
        out = self.x("xprop", "-id", str(wid), "_NET_WM_STATE", check=False)
        return set(s.strip() for s in out.split("=", 1)[1].split(",")) if "=" in out else set()

    def visible_windows(self, title=WINDOW_TITLE):
        out = self.x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$", check=False)
        return [int(v) for v in out.split()]

    def screenshot(self, path):
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=self.base_env(), capture_output=True, timeout=30, check=True)
        subprocess.run(["convert", "xwd:-", f"png:{path}"], input=xwd.stdout, capture_output=True, timeout=60, check=True)
        return path

    def close(self):
        for program in list(self.programs):
            with contextlib.suppress(Exception):
                program.kill()
        with contextlib.suppress(Exception):
            self._stack.close()
        for proc in reversed(self._procs):
            stop_tree(proc.pid, grace=1.0)
            with contextlib.suppress(Exception):
                proc.wait(timeout=5)
        self._procs.clear()
        reap()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


STUB_BROWSER = """#!/bin/sh
# Records the arguments it was started with, one JSON list a line.
exec python3 -c 'import json, sys; open(sys.argv[1], "a").write(json.dumps(sys.argv[2:]) + "\\n")' {record} "$@"
"""


class Profile:
    """One user's folders, and the environment that points the program at them."""

    # Short names: the instance socket lives in the runtime folder, and a
    # socket path has room for about 107 bytes.
    FOLDERS = {"LOCALAPPDATA": "local", "XDG_DATA_HOME": "data", "XDG_CONFIG_HOME": "config",
               "XDG_RUNTIME_DIR": "run", "TMPDIR": "tmp", "HOME": "home"}

    def __init__(self, desktop, parent, name):
        self.desktop = desktop
        self.root = os.path.join(parent, name)
        os.makedirs(self.root)
        self.dirs = {}
        for var, folder in self.FOLDERS.items():
            path = os.path.join(self.root, folder)
            os.makedirs(path, mode=0o700)
            os.chmod(path, 0o700)
            self.dirs[var] = path
        self.data_dir = os.path.join(self.dirs["LOCALAPPDATA"], "Brindlemoor")
        self.window_file = os.path.join(self.data_dir, "window.json")
        self.store_dir = os.path.join(self.data_dir, "workspaces")
        self.browser_record = os.path.join(self.root, "browser-argv.jsonl")
        self._register_stub_browser()

    def _register_stub_browser(self):
        apps = os.path.join(self.dirs["XDG_DATA_HOME"], "applications")
        os.makedirs(apps)
        stub = os.path.join(self.root, "stub-browser")
        with open(stub, "w") as f:
            f.write(STUB_BROWSER.format(record=self.browser_record))
        os.chmod(stub, 0o755)
        # The browser opens web links and the exported pages the program writes.
        types = [f"x-scheme-handler/{s}" for s in ("http", "https", "mailto", "tel")] + ["text/html"]
        with open(os.path.join(apps, "bm-stub-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Stub browser\n"
                    f"Exec={stub} %u\nNoDisplay=true\n"
                    "MimeType=" + "".join(f"{t};" for t in types) + "\n")
        with open(os.path.join(self.dirs["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for t in types:
                f.write(f"{t}=bm-stub-browser.desktop\n")

    def env(self):
        env = self.desktop.base_env()
        env.update(self.dirs)
        env["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        return env

    def browser_calls(self):
        try:
            with open(self.browser_record) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def write_window_record(self, record):
        os.makedirs(self.data_dir, exist_ok=True)
        with open(self.window_file, "w") as f:
            json.dump(record, f)

    def read_window_record(self):
        with open(self.window_file) as f:
            return json.load(f)


class Program:
    """One copy of the program, started by WebKitWebDriver with a profile's environment."""

    def __init__(self, desktop, profile, binary, args=("--automation",)):
        self.desktop = desktop
        self.profile = profile
        self.binary = os.path.abspath(binary)
        self.session = None
        self.pid = None
        self.window = None
        self.shown_at = None
        self._driver = None
        self.log_path = os.path.join(profile.root, "program.log")
        desktop.programs.add(self)
        try:
            self._start(args)
        except BaseException:
            self.kill()
            raise

    def _start(self, args):
        env = self.profile.env()
        for attempt in range(3):
            port = free_port()
            # The program's own output lands here too: it is the driver's child.
            with open(self.log_path, "ab") as log:
                self._driver = subprocess.Popen(guarded(["WebKitWebDriver", f"--port={port}"]), env=env,
                                                start_new_session=True, stdout=log, stderr=subprocess.STDOUT)
            self.base = f"http://127.0.0.1:{port}"
            try:
                wait_for(self._driver_ready, 10, interval=0.02, what="WebKitWebDriver")
                break
            except TimeoutError:
                stop_tree(self._driver.pid)
                if attempt == 2:
                    raise
        mark = self.desktop.clients.mark()
        self.started_at = time.time()
        self.session = self._create_session(args)
        self.window, self.shown_at = self.desktop.clients.wait_new(mark, 30)
        self.pid = wait_for(self._find_pid, 10, what="the program's process")

    def _create_session(self, args):
        # The driver waits a long time for a program that never comes up;
        # one that exits at start is reported at once, with what it said.
        result = {}

        def create():
            try:
                result["session"] = webdriver.Session.create(self.base, self.binary, args)
            except Exception as e:  # handed to the waiting thread
                result["error"] = e

        thread = threading.Thread(target=create, daemon=True)
        thread.start()
        seen = None
        while thread.is_alive():
            thread.join(0.05)
            pid = self._find_pid()
            if pid:
                seen = pid
            elif seen and not alive(seen):
                raise RuntimeError("the program exited at start:\n" + self.log_tail())
        if "error" in result:
            raise RuntimeError(f"no session: {result['error']}\n" + self.log_tail())
        return result["session"]

    def log_tail(self, lines=40):
        try:
            with open(self.log_path, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def _driver_ready(self):
        if self._driver.poll() is not None:
            raise RuntimeError("WebKitWebDriver exited")
        try:
            return webdriver.request(self.base, "GET", "/status", timeout=1).get("ready")
        except OSError:
            return False

    def _find_pid(self):
        target = os.path.basename(self.binary)
        for pid in descendants(self._driver.pid):
            if exe_name(pid) == target:
                return pid
        return None

    def exited(self):
        return not alive(self.pid)

    def wait_exit(self, timeout):
        """Seconds until the program ended, or TimeoutError."""
        t0 = time.monotonic()
        wait_for(self.exited, timeout, interval=0.02, what="the program to exit")
        return time.monotonic() - t0

    def webkit_children(self):
        """(pid, name) of the WebKit processes the program runs."""
        if self.exited():
            return []
        return [(p, exe_name(p)) for p in descendants(self.pid)]

    def kill(self):
        self.desktop.programs.discard(self)
        # No session delete: the driver can't close a window it didn't make,
        # and a test that is done needs no polite ending.
        self.session = None
        if self._driver is not None:
            stop_tree(self._driver.pid, grace=0.3)
            with contextlib.suppress(Exception):
                self._driver.wait(timeout=5)
            self._driver = None
        reap()
        # The next program may get the same window id; it must not be
        # mistaken for this one.
        if self.window is not None:
            self.desktop.clients.wait_gone(self.window, 10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
