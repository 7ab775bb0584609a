#!/usr/bin/env python3
"""Cold start of the shell to the web application's "/app" load event (through
the embedded start page), side by side with WebKitGTK's MiniBrowser loading
"/app" directly; and the resident memory of each whole process tree once its
pages are up (the shell: main window on "/app" and the quick window on
"/app/quick"). Runs the two alternately, so both see the same machine load, and
prints the medians and their ratios.

    bench/windows_startup.py <shell executable> [runs]

The shell must come from the end-to-end configuration (web origin
http://127.0.0.1:47811). Needs a display (tests/run-under-x.sh gives one)."""

import http.server
import os
import queue
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PORT = 47811
ORIGIN = f"http://127.0.0.1:{PORT}"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>%s</title></head>
<body><h1>%s</h1><script>
window.addEventListener("load", () => fetch("/loaded?path=" + encodeURIComponent(location.pathname),
                                            { method: "POST", cache: "no-store" }));
</script></body></html>"""

loads = queue.Queue()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/api/health":
            self.answer(200, "application/json", b'{"status":"ok"}')
        elif path in ("/app", "/app/quick"):
            self.answer(200, "text/html; charset=utf-8", (PAGE % (path, path)).encode())
        else:
            self.answer(404, "text/plain", b"not found")

    def do_POST(self):
        if self.path.startswith("/loaded?path="):
            loads.put((time.monotonic(), self.path.split("=", 1)[1].replace("%2F", "/")))
        self.answer(204, "text/plain", b"")

    def answer(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def tree_rss_kib(root):
    """Sum of VmRSS over the process and all its descendants, and their count."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    total, count, stack = 0, 0, [root]
    while stack:
        pid = stack.pop()
        count += 1
        stack.extend(children.get(pid, []))
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total, count


def measure(command, wanted, env):
    while not loads.empty():
        loads.get()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    seen, app_time = set(), None
    try:
        deadline = start + 60
        while not wanted <= seen:
            at, path = loads.get(timeout=max(0.1, deadline - time.monotonic()))
            seen.add(path)
            if path == "/app" and app_time is None:
                app_time = at - start
        # Let the pages settle (first paint, idle work) before reading memory.
        time.sleep(2)
        rss, processes = tree_rss_kib(process.pid)
    finally:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    return app_time, rss, processes


def main():
    shell = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    home = tempfile.mkdtemp(prefix="kestrafel-bench.")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_CACHE_HOME=f"{home}/.cache",
               XDG_DATA_HOME=f"{home}/.local/share")
    results = {"shell": [], "MiniBrowser": []}
    # One warm-up of each (page cache of the libraries), not counted.
    measure([shell], {"/app", "/app/quick"}, env)
    measure([MINIBROWSER, ORIGIN + "/app"], {"/app"}, env)
    for _ in range(runs):
        results["shell"].append(measure([shell], {"/app", "/app/quick"}, env))
        results["MiniBrowser"].append(measure([MINIBROWSER, ORIGIN + "/app"], {"/app"}, env))
    server.shutdown()

    t = {name: statistics.median(r[0] for r in rs) for name, rs in results.items()}
    m = {name: statistics.median(r[1] for r in rs) / 1024 for name, rs in results.items()}
    n = {name: max(r[2] for r in rs) for name, rs in results.items()}
    print(f"runs: {runs} each, alternating; processes in the tree: shell {n['shell']}, "
          f"MiniBrowser {n['MiniBrowser']}")
    print(f"cold start to /app load  shell {t['shell']:.3f} s   MiniBrowser {t['MiniBrowser']:.3f} s   "
          f"ratio {t['shell'] / t['MiniBrowser']:.2f} (goal <= 1.15)")
    print(f"process tree RSS         shell {m['shell']:.0f} MB   MiniBrowser {m['MiniBrowser']:.0f} MB   "
          f"ratio {m['shell'] / m['MiniBrowser']:.2f} (goal <= 1.2)")


if __name__ == "__main__":
    main()
