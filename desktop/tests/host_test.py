#!/usr/bin/env python3
"""The desktop host as a user gets it: a real window under Xvfb, the embedded pages, the page
flags, the IPC commands, and the native HTTP client with its cookie jar, against a small
loopback fake and, once it has the routes, the real service.

Every host run that drives the page uses the host's test facility (VORNIC_DESKTOP_TEST_SCRIPT):
the script runs in the page, the host prints its result and exits. Prints, as its last line,
"host: N passed, M failed, K skipped".
"""

import errno
import http.server
import json
import os
import platform
import secrets
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD = REPO / os.environ.get("BUILD_DIR", "build")
HOST = BUILD / "bin" / "vornic-desktop"
SERVICE = Path(os.environ.get("VORNIC_SERVICE_BINARY", BUILD / "bin" / "vornic-service"))
NATIVE_FETCH_TS = REPO / "desktop" / "bridge" / "native-fetch.ts"
ARTIFACTS = REPO / "artifacts"
REFUSAL = "url not allowed on the configured scope: "
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


# --- Processes the tests start ---------------------------------------------------------------


class Xvfb:
    """An X server on a display number the server picks itself (free by construction)."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(write_end,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write_end)
        number = b""
        deadline = time.time() + 15
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.time()))
            if not ready:
                self.stop()
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                self.stop()
                raise RuntimeError("Xvfb exited before naming its display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def offline_prefix():
    """A command prefix that runs the host in a network namespace of its own (no network at all),
    or [] where this machine does not allow one."""
    for prefix in (["unshare", "-n"], ["unshare", "-rn"]):
        try:
            if subprocess.run(prefix + ["true"], capture_output=True, timeout=10).returncode == 0:
                return prefix
        except (OSError, subprocess.TimeoutExpired):
            pass
    return []


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """A loopback fake's request handler: keep-alive, no access log, and one way to answer."""

    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class FakeService:
    """Loopback HTTP server standing in for the service's public origin."""

    def __init__(self):
        fake = self
        self.reports = []
        self.requests = []
        self.stopping = threading.Event()

        class Handler(QuietHandler):
            def do_GET(self):
                fake.requests.append(("GET", self.path))
                path, _, query = self.path.partition("?")
                if path == "/api/set-cookie":
                    self.reply(200, b'{"ok":true}', [
                        ("Content-Type", "application/json"),
                        ("Set-Cookie", "vornic_session=jar-test; Path=/; HttpOnly; Max-Age=3600"),
                    ])
                elif path == "/api/whoami":
                    cookie = self.headers.get("Cookie", "")
                    self.reply(200, json.dumps({"cookie": cookie}).encode(), [("Content-Type", "application/json")])
                elif path == "/api/stream":
                    self.send_response(200)
                    self.send_header("Content-Type", "text/plain")
                    self.send_header("Transfer-Encoding", "chunked")
                    self.send_header("X-Stream", "yes")
                    self.end_headers()
                    for i, part in enumerate([b"one,", b"two,", b"three"]):
                        if i:
                            fake.stopping.wait(0.2)
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                        self.wfile.flush()
                    self.wfile.write(b"0\r\n\r\n")
                elif path == "/api/slow":
                    fake.stopping.wait(5)
                    self.reply(200, b"late")
                elif path == "/api/redirect-out":
                    target = "http://localhost:%d/api/whoami" % fake.port
                    self.reply(302, b"", [("Location", target)])
                elif path == "/frame.html":
                    page = (
                        b"<script>"
                        b"const h = window.webkit && window.webkit.messageHandlers"
                        b" && window.webkit.messageHandlers.vornicIpc;"
                        b"const report = (x) => fetch('/report?' + encodeURIComponent(x));"
                        b"const bridge = typeof window.__VORNIC_IPC__;"
                        b"if (!h) report('no-handler;' + bridge);"
                        b"else h.postMessage(JSON.stringify({command: 'get_desktop_device_info'}))"
                        b".then(r => report('answered;' + bridge), e => report('refused;' + bridge));"
                        b"</script>"
                    )
                    self.reply(200, page, [("Content-Type", "text/html")])
                elif path == "/report":
                    fake.reports.append(urllib.request.unquote(query))
                    self.reply(204)
                else:
                    self.reply(404, b"{}", [("Content-Type", "application/json")])

            def do_POST(self):
                fake.requests.append(("POST", self.path))
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if self.path == "/api/echo":
                    self.reply(200, body, [
                        ("Content-Type", "application/octet-stream"),
                        ("X-Method", self.command),
                        ("X-Content-Type", self.headers.get("Content-Type", "")),
                    ])
                else:
                    self.reply(404, b"{}")

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                # A client that aborts mid-answer (the abort tests) is expected.
                if not isinstance(sys.exc_info()[1], ConnectionError):
                    super().handle_error(request, client_address)

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.origin = "http://127.0.0.1:%d" % self.port
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.server.shutdown()
        self.server.server_close()


def transpile_native_fetch():
    """native-fetch.ts as a script that defines `nativeFetch`, or None without TypeScript."""
    candidates = [os.environ.get("VORNIC_TYPESCRIPT", ""), str(REPO / "console" / "node_modules" / "typescript")]
    node = shutil.which("node")
    for ts in candidates:
        if not ts or not node or not os.path.isfile(os.path.join(ts, "package.json")):
            continue
        program = (
            "const ts = require(process.argv[1]);"
            "const src = require('fs').readFileSync(process.argv[2], 'utf8');"
            "const out = ts.transpileModule(src, {compilerOptions: {module: ts.ModuleKind.CommonJS,"
            " target: ts.ScriptTarget.ES2020}});"
            "process.stdout.write(out.outputText);"
        )
        done = subprocess.run([node, "-e", program, ts, str(NATIVE_FETCH_TS)], capture_output=True, text=True)
        if done.returncode == 0:
            return (
                "const nativeFetch = (function () { const exports = {}; const module = { exports };\n"
                + done.stdout
                + "\nreturn exports.nativeFetch; })();\n"
            )
    return None


# --- Driving the host ------------------------------------------------------------------------

PRELUDE = r"""
const ipc = window.__VORNIC_IPC__;
async function settle(promise) {
  try { return { value: await promise }; }
  catch (e) { return { error: typeof e === 'string' ? e : String(e && e.message), type: typeof e,
                       name: e && typeof e === 'object' ? e.name : null }; }
}
async function ipcFetch(method, url, options = {}) {
  const head = await ipc.invoke('http_fetch', {
    method, url, headers: options.headers || [], body: options.body ? btoa(options.body) : null,
    maxRedirections: 20, connectTimeout: 5000 });
  let text = '';
  let chunks = 0;
  for (;;) {
    const part = await ipc.invoke('http_fetch_read_body', { rid: head.rid });
    if (part.chunk) { chunks += 1; text += atob(part.chunk); }
    if (part.done) break;
  }
  return { status: head.status, statusText: head.statusText, url: head.url, headers: head.headers,
           text, chunks };
}
async function waitFor(test, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = test();
    if (value || Date.now() > end) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
"""


class HostRun:
    """One run of the host with a test script; `result` is what the script returned."""

    def __init__(self, result, stdout, stderr, returncode):
        self.result = result
        self.stdout = stdout
        self.stderr = stderr
        self.returncode = returncode


class HostTestCase(unittest.TestCase):
    xvfb = None
    fake = None
    native_fetch = None
    offline = []

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tmp = Path(tempfile.mkdtemp(prefix="vornic-desktop-test-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)

    @classmethod
    def host_env(cls, data_dir, public_url=None, extra=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("VORNIC_") and k not in (
                   "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "HOSTNAME", "COMPUTERNAME",
                   "PUBLIC_APP_URL")}
        env.update({
            "DISPLAY": HostTestCase.xvfb.display,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "VORNIC_DESKTOP_DATA_DIR": str(data_dir),
            # Nothing listens there unless a test says otherwise.
            "PUBLIC_APP_URL": public_url or "http://127.0.0.1:%d" % free_port(),
        })
        env.update(extra or {})
        return env

    @classmethod
    def run_host(cls, body, data_dir, public_url=None, extra=None, offline=False, with_native_fetch=False):
        script = PRELUDE + (HostTestCase.native_fetch or "" if with_native_fetch else "") + body
        script_file = cls.tmp / ("script-%s.js" % secrets.token_hex(4))
        script_file.write_text(script)
        env = cls.host_env(data_dir, public_url, dict(extra or {}, VORNIC_DESKTOP_TEST_SCRIPT=str(script_file)))
        command = (HostTestCase.offline if offline else []) + [str(HOST)]
        done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
        result = None
        for line in done.stdout.splitlines():
            if line.startswith("VORNIC_TEST_RESULT "):
                result = json.loads(line[len("VORNIC_TEST_RESULT "):])
            elif line.startswith("VORNIC_TEST_ERROR "):
                raise AssertionError("script failed in the page: %s\n%s" % (line, done.stderr[-2000:]))
        if done.returncode != 0 or result is None:
            raise AssertionError("host run failed (exit %d)\nstdout: %s\nstderr: %s"
                                 % (done.returncode, done.stdout[-2000:], done.stderr[-2000:]))
        return HostRun(result, done.stdout, done.stderr, done.returncode)


def command_output(*args, timeout=20):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout,
                          env=dict(os.environ, DISPLAY=HostTestCase.xvfb.display)).stdout


# --- The window --------------------------------------------------------------------------------


class Window(HostTestCase):
    """The one window, started with no network at all, driven from outside like a user would."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.data = cls.tmp / "window"
        cls.proc = subprocess.Popen(HostTestCase.offline + [str(HOST)], env=cls.host_env(cls.data),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        found = command_output("xdotool", "search", "--sync", "--onlyvisible", "--name", "^Vornic$",
                               timeout=30).split()
        cls.window = found[0] if found else None
        cls.exit_status = None

    @classmethod
    def tearDownClass(cls):
        if cls.proc.poll() is None:
            cls.proc.kill()
        cls.proc.communicate()
        super().tearDownClass()

    def geometry(self):
        info = command_output("xwininfo", "-id", self.window)
        values = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
        return int(values["Width"]), int(values["Height"])

    def wait_geometry(self, test):
        end = time.time() + 5
        while time.time() < end:
            if test(*self.geometry()):
                break
            time.sleep(0.1)
        return self.geometry()

    def test_1_window_is_titled_vornic_at_1360_by_860(self):
        self.assertIsNotNone(self.window, "no visible window named Vornic")
        self.assertEqual(command_output("xdotool", "getwindowname", self.window).strip(), "Vornic")
        self.assertEqual(self.wait_geometry(lambda w, h: (w, h) == (1360, 860)), (1360, 860))

    def test_2_sign_in_page_shows_without_network(self):
        self.assertIsNotNone(self.window)
        shot = self.tmp / "sign-in.png"
        # The page paints shortly after the window maps; retry until it is not blank.
        colours = 0
        for _ in range(50):
            subprocess.run(["import", "-window", self.window, str(shot)], capture_output=True, timeout=20,
                           env=dict(os.environ, DISPLAY=self.xvfb.display))
            out = subprocess.run([CONVERT, str(shot), "-format", "%k", "info:"], capture_output=True,
                                 text=True, timeout=20).stdout.strip()
            colours = int(out or 0)
            if colours > 50:
                break
            time.sleep(0.2)
        if ARTIFACTS.is_dir():
            shutil.copy(shot, ARTIFACTS / "desktop-sign-in.png")
        self.assertGreater(colours, 50, "the window shows a blank page")

    def test_3_window_cannot_shrink_below_1024_by_680(self):
        self.assertIsNotNone(self.window)
        hints = command_output("xwininfo", "-id", self.window, "-size")
        self.assertIn("minimum size: 1024 by 680", hints)
        command_output("xdotool", "windowsize", self.window, "800", "500")
        time.sleep(0.5)
        self.assertEqual(self.wait_geometry(lambda w, h: w >= 1024 and h >= 680), (1024, 680))
        command_output("xdotool", "windowsize", self.window, "1200", "700")
        self.assertEqual(self.wait_geometry(lambda w, h: (w, h) == (1200, 700)), (1200, 700))

    def test_4_terminating_closes_cleanly_and_leaves_a_private_jar(self):
        self.proc.terminate()
        self.assertEqual(self.proc.wait(15), 0)
        jar = self.data / ".cookies"
        self.assertTrue(jar.is_file())
        self.assertEqual(stat.S_IMODE(jar.stat().st_mode), 0o600)


# --- The page ----------------------------------------------------------------------------------

PAGE_SCRIPT = r"""
const out = {};
out.fixture = !!document.querySelector('meta[name="vornic-fixture"]');
out.bridgeAtParse = window.__bridgeAtParse ?? null;
out.moduleLoaded = window.__moduleLoaded === true;
out.href = location.href;
out.secure = window.isSecureContext;
out.flags = [window.isDesktopApp, window.isLinuxDesktop];
out.namespace = window.__VORNIC__;
out.bridgeFrozen = Object.isFrozen(window.__VORNIC_IPC__);
out.heading = await waitFor(() => {
  const text = document.body ? document.body.innerText : '';
  return text.includes('Sign in to Vornic') ? 'Sign in to Vornic' : null;
});
const infoText = await ipc.invoke('get_desktop_device_info', {});
out.info = infoText;
out.infoKeys = Object.keys(infoText);
out.unknown = await settle(ipc.invoke('open_shell', { cmd: 'ls' }));
out.secureStorage = await settle(ipc.invoke('biometric_set_data', { name: 'k', data: 'v' }));
out.refused = [];
for (const url of ['https://example.com/api/auth/me', 'http://127.0.0.1:1/api/auth/me',
                   'vornic://localhost/api/auth/me']) {
  out.refused.push([url, await settle(ipc.invoke('http_fetch', {
    method: 'GET', url, headers: [], body: null, maxRedirections: 20, connectTimeout: null }))]);
}
out.biometricStatus = await ipc.invoke('biometric_status', {});
out.biometricUnlock = await settle(ipc.invoke('biometric_authenticate', { reason: 'Unlock Vornic' }));
const missing = await fetch('/settings/no-such-page');
const index = await fetch('/index.html');
out.missing = { status: missing.status, type: missing.headers.get('content-type'),
                sameAsIndex: (await missing.text()) === (await index.text()) };
const login = await fetch('/login');
out.login = { status: login.status, type: login.headers.get('content-type') };
return out;
"""


class Page(HostTestCase):
    """One run of the host, offline, with neither HOSTNAME nor COMPUTERNAME set."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.page = cls.run_host(PAGE_SCRIPT, cls.tmp / "page", offline=True).result

    def test_first_page_is_the_embedded_sign_in_page(self):
        self.assertEqual(self.page["href"], "vornic://localhost/login")
        self.assertEqual(self.page["heading"], "Sign in to Vornic")
        self.assertTrue(self.page["secure"], "the host's own origin is a secure context")

    def test_page_flags_are_true(self):
        self.assertEqual(self.page["flags"], [True, True])

    def test_bridge_and_namespace_exist_before_page_scripts(self):
        self.assertEqual(self.page["namespace"], {"version": "1.0.0", "platform": "linux"})
        self.assertTrue(self.page["bridgeFrozen"])
        if self.page["fixture"]:
            self.assertEqual(self.page["bridgeAtParse"], "object")
            self.assertTrue(self.page["moduleLoaded"], "module scripts of the host's origin run")

    def test_device_info_record(self):
        arch = {"amd64": "x86_64", "arm64": "aarch64"}.get(platform.machine().lower(), platform.machine())
        self.assertEqual(self.page["info"], {"arch": arch, "hostname": "Desktop Workstation",
                                             "isDesktop": True, "platform": "linux"})
        self.assertEqual(self.page["infoKeys"], ["arch", "hostname", "isDesktop", "platform"])

    def test_unknown_commands_are_refused(self):
        self.assertEqual(self.page["unknown"], {"error": "command open_shell not found", "type": "string",
                                                "name": None})
        self.assertEqual(self.page["secureStorage"]["error"], "command biometric_set_data not found")

    def test_fetch_outside_the_allow_list_is_refused_with_the_exact_text(self):
        for url, outcome in self.page["refused"]:
            self.assertEqual(outcome.get("error"), REFUSAL + url)

    def test_biometric_prompt_is_not_available_on_linux(self):
        self.assertEqual(self.page["biometricStatus"]["isAvailable"], False)
        self.assertEqual(self.page["biometricStatus"]["biometryType"], "none")
        self.assertIn("not available", self.page["biometricUnlock"]["error"])

    def test_unknown_paths_get_the_index_page_and_types_follow_the_file(self):
        self.assertEqual(self.page["missing"], {"status": 200, "type": "text/html; charset=utf-8",
                                                "sameAsIndex": True})
        self.assertEqual(self.page["login"], {"status": 200, "type": "text/html; charset=utf-8"})


class Environment(HostTestCase):
    def test_empty_hostname_and_the_biometric_test_backend(self):
        body = r"""
        return { info: await ipc.invoke('get_desktop_device_info'),
                 status: await ipc.invoke('biometric_status'),
                 unlock: await settle(ipc.invoke('biometric_authenticate', { reason: 'Unlock Vornic' })) };
        """
        result = self.run_host(body, self.tmp / "env", offline=True,
                               extra={"HOSTNAME": "", "COMPUTERNAME": "ignored",
                                      "VORNIC_DESKTOP_BIOMETRIC": "success"}).result
        self.assertEqual(result["info"]["hostname"], "")
        self.assertEqual(result["status"], {"isAvailable": True, "biometryType": "fingerprint"})
        self.assertEqual(result["unlock"], {"value": None})

    def test_downloads_land_in_the_download_directory_without_overwriting(self):
        home = self.tmp / "home"
        body = r"""
        for (const text of ['first', 'second']) {
          const link = document.createElement('a');
          link.href = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
          link.download = 'contacts.csv';
          document.body.append(link);
          link.click();
          await sleep(300);
        }
        await sleep(700);
        return true;
        """
        self.run_host(body, self.tmp / "downloads", extra={
            "HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config")})
        saved = {p.name: p.read_text() for p in (home / "Downloads").iterdir()}
        self.assertEqual(saved, {"contacts.csv": "first", "contacts (1).csv": "second"})

    def test_bad_settings_stop_the_host_with_a_message(self):
        for extra, message in [({"PUBLIC_APP_URL": "localhost:8080"}, "PUBLIC_APP_URL"),
                               ({"VORNIC_DESKTOP_BIOMETRIC": "maybe"}, "VORNIC_DESKTOP_BIOMETRIC")]:
            done = subprocess.run([str(HOST)], env=self.host_env(self.tmp / "bad", extra=extra),
                                  capture_output=True, text=True, timeout=30)
            self.assertEqual(done.returncode, 1)
            self.assertIn(message, done.stderr)


# --- The native HTTP client --------------------------------------------------------------------

CLIENT_SCRIPT = r"""
const origin = '@ORIGIN@';
const out = {};
out.stream = await ipcFetch('GET', origin + '/api/stream');
out.echo = await ipcFetch('POST', origin + '/api/echo', {
  headers: [['Content-Type', 'application/json']], body: '{"hello":"host"}' });
out.redirectOut = await settle(ipcFetch('GET', origin + '/api/redirect-out'));
const frame = document.createElement('iframe');
frame.src = origin + '/frame.html';
document.body.append(frame);
await new Promise((resolve) => { frame.onload = resolve; setTimeout(resolve, 5000); });
await sleep(500);
if (typeof nativeFetch === 'function') {
  const nf = {};
  const res = await nativeFetch(origin + '/api/echo', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ a: 1 }) });
  nf.echo = { ok: res.ok, status: res.status, statusText: res.statusText, url: res.url,
              method: res.headers.get('x-method'), type: res.headers.get('x-content-type'),
              body: await res.json() };
  const streamed = await nativeFetch(origin + '/api/stream');
  const reader = streamed.body.getReader();
  const decoder = new TextDecoder();
  const parts = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    parts.push(decoder.decode(value));
  }
  nf.stream = { header: streamed.headers.get('x-stream'), parts };
  nf.refused = await settle(nativeFetch('https://example.com/api/auth/me'));
  const early = new AbortController();
  const started = Date.now();
  const pending = settle(nativeFetch(origin + '/api/slow', { signal: early.signal }));
  await sleep(200);
  early.abort();
  nf.abortBeforeHeaders = Object.assign(await pending, { ms: Date.now() - started });
  const late = new AbortController();
  const body = await nativeFetch(origin + '/api/stream', { signal: late.signal });
  const lateReader = body.body.getReader();
  const first = await lateReader.read();
  late.abort();
  nf.abortMidBody = { first: decoder.decode(first.value), rest: await settle(lateReader.read()) };
  out.nativeFetch = nf;
}
return out;
"""


class NativeClient(HostTestCase):
    """The client against the loopback fake, in one run of the host."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        fake = HostTestCase.fake
        fake.reports.clear()
        script = CLIENT_SCRIPT.replace("@ORIGIN@", fake.origin)
        cls.result = cls.run_host(script, cls.tmp / "client", public_url=fake.origin,
                                  with_native_fetch=True).result

    def test_headers_arrive_and_the_body_streams_in_parts(self):
        stream = self.result["stream"]
        self.assertEqual((stream["status"], stream["statusText"]), (200, "OK"))
        self.assertIn(["X-Stream", "yes"], stream["headers"])
        self.assertEqual(stream["text"], "one,two,three")
        self.assertGreaterEqual(stream["chunks"], 2)

    def test_method_headers_and_body_reach_the_service(self):
        echo = self.result["echo"]
        self.assertEqual(echo["text"], '{"hello":"host"}')
        self.assertIn(["X-Method", "POST"], echo["headers"])
        self.assertIn(["X-Content-Type", "application/json"], echo["headers"])

    def test_redirect_out_of_the_allow_list_is_refused(self):
        target = "http://localhost:%d/api/whoami" % self.fake.port
        self.assertEqual(self.result["redirectOut"]["error"], REFUSAL + target)

    def test_a_frame_of_another_site_cannot_reach_the_bridge(self):
        self.assertEqual(self.fake.reports, ["no-handler;undefined"])

    def native_fetch_result(self):
        if "nativeFetch" not in self.result:
            self.skipTest("TypeScript is not installed (console/node_modules), native-fetch.ts not run")
        return self.result["nativeFetch"]

    def test_native_fetch_answers_a_standard_response(self):
        echo = self.native_fetch_result()["echo"]
        self.assertEqual(echo, {"ok": True, "status": 200, "statusText": "OK",
                                "url": self.fake.origin + "/api/echo", "method": "POST",
                                "type": "application/json", "body": {"a": 1}})

    def test_native_fetch_body_is_a_stream(self):
        stream = self.native_fetch_result()["stream"]
        self.assertEqual(stream["header"], "yes")
        self.assertEqual("".join(stream["parts"]), "one,two,three")
        self.assertGreaterEqual(len(stream["parts"]), 2)

    def test_native_fetch_refusal_and_aborts(self):
        nf = self.native_fetch_result()
        self.assertEqual(nf["refused"]["error"], REFUSAL + "https://example.com/api/auth/me")
        self.assertEqual(nf["refused"]["name"], "TypeError")
        self.assertEqual(nf["abortBeforeHeaders"]["name"], "AbortError")
        self.assertLess(nf["abortBeforeHeaders"]["ms"], 4000)  # not the 5 s the fake waits
        self.assertEqual(nf["abortMidBody"]["first"], "one,")
        self.assertEqual(nf["abortMidBody"]["rest"]["name"], "AbortError")


class CookieJar(HostTestCase):
    """The jar across runs of the host, against the loopback fake."""

    WHOAMI = "return JSON.parse((await ipcFetch('GET', '@ORIGIN@/api/whoami')).text).cookie;"

    def run_fake(self, body, data):
        fake = HostTestCase.fake
        return self.run_host(body.replace("@ORIGIN@", fake.origin), data, public_url=fake.origin).result

    def test_cookies_survive_a_restart_and_a_broken_jar_starts_empty(self):
        data = self.tmp / "jar"
        self.assertEqual(self.run_fake("return (await ipcFetch('GET', '@ORIGIN@/api/set-cookie')).status;", data), 200)
        jar = data / ".cookies"
        self.assertIn("vornic_session\tjar-test", jar.read_text())
        self.assertEqual(stat.S_IMODE(jar.stat().st_mode), 0o600)

        self.assertEqual(self.run_fake(self.WHOAMI, data), "vornic_session=jar-test")

        jar.write_bytes(b"\x00\x01\xff garbage\n{]\n")
        self.assertEqual(self.run_fake(self.WHOAMI, data), "")
        self.assertNotIn("garbage", jar.read_text(errors="replace"))  # written back clean

        jar.unlink()
        self.assertEqual(self.run_fake(self.WHOAMI, data), "")
        self.assertTrue(jar.is_file())


# --- Against the real service ------------------------------------------------------------------


class ServiceSession(HostTestCase):
    """Sign in through the host against the real service, restart, and still be signed in."""

    @classmethod
    def service_origin(cls):
        """(origin, port) the service is started on."""
        port = free_port()
        return "http://127.0.0.1:%d" % port, port

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.service = None
        if not SERVICE.exists():
            raise unittest.SkipTest("the service binary %s is not built" % SERVICE)
        cls.origin, port = cls.service_origin()
        static = cls.tmp / "static"
        static.mkdir()
        env = dict(os.environ, PORT=str(port), BIND_ADDRESS="127.0.0.1", DB=str(cls.tmp / "service.db"),
                   VORNIC_STATIC_DIR=str(static), SESSION_SECRET=secrets.token_hex(32),
                   PUBLIC_APP_URL=cls.origin, **cls.extra_service_env())
        cls.service_log = open(cls.tmp / "service.log", "w")
        cls.service = subprocess.Popen([str(SERVICE)], env=env, stdout=cls.service_log, stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if cls.service.poll() is not None or time.time() > deadline:
                    cls.stop_service()
                    raise unittest.SkipTest("the service did not start (see its log)")
                time.sleep(0.1)
        for path in ("/api/auth/login", "/api/auth/me", "/api/auth/register"):
            method = "GET" if path.endswith("/me") else "POST"
            if cls.call(method, path, {} if method == "POST" else None)[0] == 404:
                cls.stop_service()
                raise unittest.SkipTest("the service has no %s route yet" % path)
        cls.email = "owner-%s@example.test" % secrets.token_hex(4)
        cls.password = "Desktop-Test-" + secrets.token_hex(6)
        status, body = cls.call("POST", "/api/auth/register", {
            "name": "Desktop Owner", "email": cls.email, "workspaceName": "Desktop Test Co",
            "password": cls.password})
        if status // 100 != 2:
            cls.stop_service()
            raise AssertionError("registration failed: %s %s" % (status, body))

    @classmethod
    def extra_service_env(cls):
        return {}

    @classmethod
    def stop_service(cls):
        if cls.service and cls.service.poll() is None:
            cls.service.terminate()
            try:
                cls.service.wait(10)
            except subprocess.TimeoutExpired:
                cls.service.kill()
                cls.service.wait()
        if getattr(cls, "service_log", None):
            cls.service_log.close()

    @classmethod
    def tearDownClass(cls):
        cls.stop_service()
        super().tearDownClass()

    @classmethod
    def call(cls, method, path, payload=None):
        data = json.dumps(payload).encode() if payload is not None else None
        request = urllib.request.Request(cls.origin + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=10) as response:
                return response.status, response.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    ME = r"""
    const me = (typeof nativeFetch === 'function')
      ? await (await nativeFetch('@ORIGIN@/api/auth/me')).json()
      : JSON.parse((await ipcFetch('GET', '@ORIGIN@/api/auth/me')).text);
    return { authenticated: me.authenticated, email: me.user ? me.user.email : null };
    """

    def run_service(self, body, data):
        return self.run_host(body.replace("@ORIGIN@", self.origin), data, public_url=self.origin,
                             with_native_fetch=True).result

    def test_signed_in_through_the_jar_after_a_restart(self):
        data = self.tmp / "session"
        login = r"""
        const answer = await ipcFetch('POST', '@ORIGIN@/api/auth/login', {
          headers: [['Content-Type', 'application/json']],
          body: JSON.stringify({ email: '@EMAIL@', password: '@PASSWORD@', twoFactorCode: '' }) });
        const me = JSON.parse((await ipcFetch('GET', '@ORIGIN@/api/auth/me')).text);
        return { status: answer.status, success: JSON.parse(answer.text).success,
                 authenticated: me.authenticated };
        """.replace("@EMAIL@", self.email).replace("@PASSWORD@", self.password)
        self.assertEqual(self.run_service(login, data), {"status": 200, "success": True, "authenticated": True})

        self.assertEqual(self.run_service(self.ME, data), {"authenticated": True, "email": self.email})

        (data / ".cookies").write_text("this is not a cookie jar\n\x01\x02\n")
        self.assertEqual(self.run_service(self.ME, data), {"authenticated": False, "email": None})


class ConsoleSignIn(ServiceSession):
    """The same through the console's own sign-in screen, as a user does it. The console sends
    its calls to the public origin it was built with (PUBLIC_APP_URL at build time, by default
    http://localhost:8080), so the service is started there; skipped when that port is taken."""

    @classmethod
    def service_origin(cls):
        origin = os.environ.get("PUBLIC_APP_URL") or "http://localhost:8080"
        parsed = urllib.parse.urlsplit(origin)
        if parsed.scheme != "http" or parsed.hostname not in ("localhost", "127.0.0.1"):
            raise unittest.SkipTest("the console's public origin %s is not on this machine" % origin)
        port = parsed.port or 80
        # "localhost" may reach either loopback address: both must be free.
        for family, address in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            try:
                with socket.socket(family) as probe:
                    # Connections of an earlier run in TIME-WAIT do not count; a listener does.
                    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    probe.bind((address, port))
            except OSError as e:
                if e.errno == errno.EADDRINUSE:
                    raise unittest.SkipTest("port %d, the console's public origin, is in use" % port)
        return origin.rstrip("/"), port

    # Skip the inherited test; this class has its own.
    test_signed_in_through_the_jar_after_a_restart = None

    SIGN_IN = r"""
    if (document.querySelector('meta[name="vornic-fixture"]')) return { fixture: true };
    const email = await waitFor(() => document.querySelector('input[type=email]'));
    const password = document.querySelector('input[type=password]');
    const type = (input, value) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    type(email, '@EMAIL@');
    type(password, '@PASSWORD@');
    [...document.querySelectorAll('button')].find((b) => /Sign In to Workspace/.test(b.textContent)).click();
    await waitFor(() => location.pathname !== '/login');
    return { path: location.pathname };
    """

    AFTER_START = r"""
    if (document.querySelector('meta[name="vornic-fixture"]')) return { fixture: true };
    await waitFor(() => location.pathname !== '/login', 5000);
    return { path: location.pathname, cached: localStorage.getItem('vornic_custom_user_profile') !== null };
    """

    def run_console(self, script, data):
        """Runs a script that signs in with this class's account; skipped on fixture pages."""
        result = self.run_service(script.replace("@EMAIL@", self.email).replace("@PASSWORD@", self.password), data)
        if result.get("fixture"):
            self.skipTest("the console is not embedded (test fixture pages)")
        return result

    def test_signed_in_on_the_sign_in_screen_stays_signed_in_after_a_restart(self):
        data = self.tmp / "console"
        self.assertEqual(self.run_console(self.SIGN_IN, data), {"path": "/dashboard"})

        self.assertEqual(self.run_service(self.AFTER_START, data), {"path": "/inbox", "cached": True})

        (data / ".cookies").write_bytes(b"\x00corrupt\n")
        self.assertEqual(self.run_service(self.AFTER_START, data), {"path": "/login", "cached": False})


class FakeAccounts:
    """Arattai's accounts server on loopback: the consent page agrees at once and sends the
    browser back with a code; the token endpoint exchanges that code."""

    CODE = "desktop-consent-code"

    def __init__(self):
        fake = self
        self.calls = []

        class Handler(QuietHandler):
            def do_GET(self):
                path, _, query = self.path.partition("?")
                fake.calls.append(("GET", path, query))
                params = dict(urllib.parse.parse_qsl(query))
                if path == "/oauth/v2/auth" and params.get("redirect_uri"):
                    back = params["redirect_uri"] + "?" + urllib.parse.urlencode(
                        {"code": fake.CODE, "state": params.get("state", "")})
                    self.reply(302, b"", [("Location", back)])
                else:
                    self.reply(404, b'{"error":"not_found"}', [("Content-Type", "application/json")])

            def do_POST(self):
                path = self.path.partition("?")[0]
                body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
                fake.calls.append(("POST", path, body))
                form = dict(urllib.parse.parse_qsl(body))
                if path == "/oauth/v2/token" and form.get("code") == fake.CODE:
                    answer = {"access_token": "desktop-access", "refresh_token": "desktop-refresh",
                              "expires_in": 3600}
                    self.reply(200, json.dumps(answer).encode(), [("Content-Type", "application/json")])
                else:
                    self.reply(400, b'{"error":"invalid_code"}', [("Content-Type", "application/json")])

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class ConsoleArattaiAuthorization(ConsoleSignIn):
    """Arattai's OAuth consent from inside the host: the consent page is on another site, and it
    sends the user back to the service's address, where the host must show its own console
    (which holds the session) for the code to be exchanged."""

    accounts = None

    @classmethod
    def extra_service_env(cls):
        cls.accounts = FakeAccounts()
        return {"ARATTAI_ACCOUNTS_URL": cls.accounts.origin, "ARATTAI_API_URL": cls.accounts.origin,
                "ARATTAI_CREDENTIALS_KEY": secrets.token_hex(32), "VORNIC_ALLOW_PRIVATE_PEERS": "1"}

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if cls.accounts:
            cls.accounts.stop()

    test_signed_in_on_the_sign_in_screen_stays_signed_in_after_a_restart = None

    # Runs again on each of the host's pages the round trip passes through; `location` tells where.
    ROUND_TRIP = r"""
    if (document.querySelector('meta[name="vornic-fixture"]')) return { fixture: true };
    const type = (input, value) => {
      const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new Event('change', { bubbles: true }));
    };
    const field = (text) => {
      const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith(text));
      return label && (label.control || label.querySelector('input, select, textarea'));
    };
    const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.includes(text));
    const CONTINUE = 'VORNIC_TEST_CONTINUE';
    if (location.pathname === '/login') {
      const email = await waitFor(() => document.querySelector('input[type=email]'));
      type(email, '@EMAIL@');
      type(document.querySelector('input[type=password]'), '@PASSWORD@');
      button('Sign In to Workspace').click();
      await waitFor(() => location.pathname !== '/login');
      location.assign('/onboarding');
      return CONTINUE;
    }
    if (location.pathname === '/onboarding' && !location.search.includes('oauth=connected')) {
      // Step 1 (its answer may load the page afresh: the script then starts again there).
      const next = await waitFor(() => field('Arattai Client ID (App ID)') || button('Submit Company Details & Continue'));
      if (next instanceof HTMLButtonElement) {
        // Prefilled from the registration once the workspace has loaded.
        await waitFor(() => { const name = field('Company / Organization Name'); return name && name.value; });
        next.click();
      }
      await waitFor(() => field('Arattai Client ID (App ID)'));
      type(field('Arattai Business Phone Number (E.164 Format)'), '+91 91234 56789');
      type(field('Arattai Client ID (App ID)'), 'ArattaiBusiness.1000.DESKTOP');
      type(field('Arattai Client Secret'), 'desktop-client-secret-0123456789');
      await sleep(100);
      button('Authorize with Arattai (OAuth 2.0)').click();
      return CONTINUE;
    }
    if (location.pathname === '/settings/arattai') return CONTINUE;
    const summary = await waitFor(() => {
      const list = document.querySelector('.summary-list');
      return list && list.textContent.includes('Outbound OAuth 2.0') ? list : null;
    });
    return { page: location.href, summary: summary ? summary.textContent : document.body.textContent.slice(0, 400) };
    """

    def test_consent_on_another_site_comes_back_to_the_host_and_connects(self):
        data = self.tmp / "oauth"
        result = self.run_console(self.ROUND_TRIP, data)
        self.assertEqual(result["page"], "vornic://localhost/onboarding?step=3&oauth=connected")
        self.assertIn("Outbound OAuth 2.0:Active & Auto-Refreshing", result["summary"])
        consent = [c for c in self.accounts.calls if c[1] == "/oauth/v2/auth"]
        self.assertEqual(len(consent), 1)
        params = dict(urllib.parse.parse_qsl(consent[0][2]))
        self.assertEqual(params["redirect_uri"], self.origin + "/settings/arattai")
        self.assertTrue(params["state"].startswith("onboarding."))
        exchange = [dict(urllib.parse.parse_qsl(c[2])) for c in self.accounts.calls if c[1] == "/oauth/v2/token"]
        self.assertEqual([(e["code"], e["client_secret"]) for e in exchange],
                         [(FakeAccounts.CODE, "desktop-client-secret-0123456789")])


# --- Running -----------------------------------------------------------------------------------


def main():
    if not HOST.exists():
        print("host binary %s is missing (run make build)" % HOST)
        print("host: 0 passed, 1 failed, 0 skipped")
        return 1
    HostTestCase.xvfb = Xvfb()
    HostTestCase.fake = FakeService()
    HostTestCase.offline = offline_prefix()
    HostTestCase.native_fetch = transpile_native_fetch()
    if not HostTestCase.offline:
        print("note: no network namespace available here; offline runs use the normal network")
    if HostTestCase.native_fetch is None:
        print("note: TypeScript not found; the native-fetch.ts checks are skipped")
    try:
        suite = unittest.TestSuite()
        loader = unittest.TestLoader()
        for case in (Window, Page, Environment, NativeClient, CookieJar, ServiceSession, ConsoleSignIn,
                     ConsoleArattaiAuthorization):
            suite.addTests(loader.loadTestsFromTestCase(case))
        result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    finally:
        HostTestCase.fake.stop()
        HostTestCase.xvfb.stop()
    skipped = len(result.skipped)
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    passed = result.testsRun - failed - skipped
    print("host: %d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
