#!/usr/bin/env python3
"""A user's start side by side with a bare engine view.

The user's start: the client without arguments in an installation folder,
which hands over to the updater, which finds the stand-in's update document
up to date and starts the client with "startup", which checks the stored
server address and shows the stand-in's login page. The reference: a bare
engine view loading the same page from the same host. Runs alternate; the
figures are medians. The stages come from the programs' own milestones
(logging category kelvara.startup): hand-off (the double-click to the
updater's start), the updater up to its decision (its start to the client's
start) and the client (its start to the server page loaded).

  bench/startup/run_bench.py [--build DIR] [--runs N]
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TRACE = re.compile(r"kelvara\.startup: (\d+) (.*)")


def now_ms():
    return time.time() * 1000.0


def wait_for(what, seconds, check):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.01)
    sys.exit("bench: %s did not happen within %d s" % (what, seconds))


def processes_of(path):
    """Ids of the processes whose program is path."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if f.read().split(b"\0")[0] == path.encode():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def stop(path):
    for pid in processes_of(path):
        os.kill(pid, signal.SIGTERM)
    wait_for("the end of " + path, 30, lambda: not processes_of(path))


def milestones(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        return {m.group(2): int(m.group(1)) for m in map(TRACE.search, f) if m}


def user_start(install, env, log):
    client = os.path.join(install, "kelvara")
    with open(log, "w") as err:
        start = now_ms()
        subprocess.Popen([client], cwd=install, env=env, stdout=subprocess.DEVNULL, stderr=err)
    marks = wait_for("the server page", 60,
                     lambda: (lambda m: m if "client: server page loaded" in m else None)(milestones(log)))
    stop(client)
    return {
        "total": marks["client: server page loaded"] - start,
        "hand-off": marks["updater: started"] - start,
        "updater": marks["updater: client started"] - marks["updater: started"],
        "client": marks["client: server page loaded"] - marks["updater: client started"],
        "hand-off itself": marks["client: updater started"] - start,
    }


def bare_view(program, url, env):
    start = now_ms()
    out = subprocess.run([program, url], env=env, capture_output=True, text=True, timeout=60)
    line = out.stdout.split("\n")[0].split()
    if out.returncode != 0 or len(line) < 3 or line[2] != "1":
        sys.exit("bench: the bare view did not load the page: " + out.stdout + out.stderr)
    return {"total": int(line[0]) - start}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(TOP, "build"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        os.execvp(os.path.join(TOP, "tests/support/with-window-manager"),
                  ["with-window-manager", "--screen", "1920x1080x24", sys.executable] + sys.argv)
    build = os.path.abspath(args.build)
    programs = {"kelvara": "client/app/kelvara", "updater": "updater/updater",
                "bare": "bench/startup/bench_bare_view"}
    for name, rel in programs.items():
        programs[name] = os.path.join(build, rel)
        if not os.access(programs[name], os.X_OK):
            sys.exit("bench: build %s first (cmake --build %s --target kelvara updater bench_bare_view)"
                     % (programs[name], args.build))

    work = tempfile.mkdtemp(prefix="kv-start-bench-")
    standin = None
    try:
        port_file = os.path.join(work, "port")
        standin = subprocess.Popen([sys.executable, os.path.join(TOP, "tests/standin/standin.py"),
                                    "--port-file", port_file],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the stand-in", 10, lambda: os.path.exists(port_file) and os.path.getsize(port_file))
        base = "http://127.0.0.1:" + open(port_file).read().strip()
        document = b"<update><version>2.0.0.0</version></update>"
        urllib.request.urlopen(urllib.request.Request(
            base + "/_standin/file?path=/clientlastupdate&type=text/xml", data=document)).read()

        install = os.path.join(work, "install")
        os.makedirs(install)
        for name in ("kelvara", "updater"):
            shutil.copy2(programs[name], install)
        with open(os.path.join(install, "setting.ini"), "wb") as f:
            f.write(b"[server]\r\nhost=" + base.encode() + b"/login\r\n")
        runtime = os.path.join(work, "run")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, KELVARA_UPDATE_URL=base + "/clientlastupdate",
                   QT_LOGGING_RULES="kelvara.startup.info=true", QTWEBENGINE_DISABLE_SANDBOX="1",
                   QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-first-run --disable-background-networking "
                                              "--disable-component-update --disable-sync")

        users, bares = [], []
        for run in range(args.runs + 1):  # the first pair warms the caches
            pair = [lambda: bare_view(programs["bare"], base + "/login", env),
                    lambda: user_start(install, env, os.path.join(work, "trace.log"))]
            if run % 2:
                pair.reverse()
            results = [f() for f in pair]
            if run % 2:
                results.reverse()
            if run:
                bares.append(results[0])
                users.append(results[1])
    finally:
        if standin:
            standin.terminate()
        shutil.rmtree(work, ignore_errors=True)

    med = lambda rows, key: statistics.median(r[key] for r in rows)
    bare_ms, user_ms = med(bares, "total"), med(users, "total")
    print("median of %d alternating runs (ms)" % args.runs)
    print("  bare engine view, start to page loaded: %7.0f" % bare_ms)
    print("  user's start, double-click to page loaded: %7.0f" % user_ms)
    for stage in ("hand-off", "updater", "client"):
        share = med(users, stage)
        print("    %-8s %7.0f  (%4.1f%%)" % (stage, share, 100.0 * share / user_ms))
    print("    (the client's own hand-off, start to the updater's start: %.0f)" % med(users, "hand-off itself"))
    print("user's start / bare view = %.2f  (target <= 2.5)" % (user_ms / bare_ms))
    print("updater's share = %.0f ms  (target <= 300)" % med(users, "updater"))


if __name__ == "__main__":
    main()
