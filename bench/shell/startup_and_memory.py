#!/usr/bin/env python3
"""Whole-program timings of the Qt shell on the offscreen platform.

For each of several starts of lumenook_desktop (each in a fresh data folder): the time from just
before the process is started to the host's receipt of the main window's `webview_mounted` (the
front-end log line's own timestamp), and, once main is loaded, the memory of the host process and of
its whole process tree (the web engine's helper processes included), as resident set and as
proportional set size. Prints each start and the medians.

    bench/shell/startup_and_memory.py [--program build/default/bin/lumenook_desktop] [--starts 7]
"""
import argparse
import datetime as dt
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MOUNT_LINE = "webview mounted: main"


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except OSError:
            pass
    return found


def tree(pid):
    pids, todo = [], [pid]
    while todo:
        current = todo.pop()
        pids.append(current)
        todo.extend(children(current))
    return pids


def memory_kib(pid, field, source):
    try:
        with open(f"/proc/{pid}/{source}") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_start(program, workdir):
    env = dict(os.environ)
    env.update({
        "LUMENOOK_DESKTOP_BACKEND": "qt",
        "QT_QPA_PLATFORM": "offscreen",
        "QTWEBENGINE_DISABLE_SANDBOX": "1",
        "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu",
        "XDG_DATA_HOME": os.path.join(workdir, "data"),
        "XDG_CONFIG_HOME": os.path.join(workdir, "config"),
        "XDG_RUNTIME_DIR": workdir,
        "LOCALAPPDATA": os.path.join(workdir, "local"),
        "TMPDIR": workdir,
    })
    logs = os.path.join(workdir, "local", "Lumenook Desktop", "logs")
    started = dt.datetime.now(dt.timezone.utc)
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mounted = None
    try:
        deadline = time.monotonic() + 60
        while mounted is None and time.monotonic() < deadline and process.poll() is None:
            if os.path.isdir(logs):
                for name in os.listdir(logs):
                    if not name.startswith("lumenook-desktop-frontend"):
                        continue
                    with open(os.path.join(logs, name)) as f:
                        for line in f:
                            if MOUNT_LINE in line:
                                mounted = dt.datetime.fromisoformat(line.split()[0].replace("Z", "+00:00"))
            time.sleep(0.01)
        if mounted is None:
            raise RuntimeError("main did not report its mount")
        time.sleep(1.0)  # let the page settle before reading memory
        pids = tree(process.pid)
        host_rss = memory_kib(process.pid, "VmRSS", "status")
        tree_rss = sum(memory_kib(p, "VmRSS", "status") for p in pids)
        tree_pss = sum(memory_kib(p, "Pss", "smaps_rollup") for p in pids)
        return (mounted - started).total_seconds() * 1000, host_rss, tree_rss, tree_pss, len(pids)
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "default", "bin", "lumenook_desktop"))
    parser.add_argument("--starts", type=int, default=7)
    args = parser.parse_args()
    results = []
    for i in range(args.starts):
        workdir = tempfile.mkdtemp(prefix="lumenook-bench-shell-")
        os.chmod(workdir, 0o700)
        try:
            result = one_start(args.program, workdir)
        finally:
            shutil.rmtree(workdir, ignore_errors=True)
        results.append(result)
        ms, host_rss, tree_rss, tree_pss, count = result
        print(f"start {i + 1}: mounted after {ms:.0f} ms; host RSS {host_rss / 1024:.1f} MiB; "
              f"{count} processes RSS {tree_rss / 1024:.1f} MiB, PSS {tree_pss / 1024:.1f} MiB")
    column = lambda k: statistics.median(r[k] for r in results)
    print(f"median of {len(results)}: start to webview_mounted {column(0):.0f} ms; host RSS {column(1) / 1024:.1f} MiB; "
          f"process tree RSS {column(2) / 1024:.1f} MiB, PSS {column(3) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
