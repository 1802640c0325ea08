#!/usr/bin/env python3
"""Whole-program timings of the Qt shell on the offscreen platform, against a bare web view.

For each of several starts of lumenook_desktop (each in a fresh data folder): the time from just
before the process is started to the host's receipt of the main window's `webview_mounted` (the
front-end log line's own timestamp), and, once main is loaded, the memory of the host process and of
its whole process tree (the web engine's helper processes included), as resident set and as
proportional set size. Each start of the host is followed by one of shell_baseline (bench/shell), a
bare Qt WebEngine window loading a trivial page from a custom scheme, timed to its page's call back,
so that both see the same load of the machine. Prints each start, the medians and the ratio of the
host's median start to the baseline's.

    bench/shell/startup_and_memory.py [--program build/default/bin/lumenook_desktop]
        [--baseline build/default/bench/shell/shell_baseline] [--starts 7]
"""
import argparse
import datetime as dt
import os
import select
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


def environment(workdir):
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
    return env


def host_mount(workdir):
    """The timestamp of the host's "webview mounted: main" line, once it is in the front-end log."""
    logs = os.path.join(workdir, "local", "Lumenook Desktop", "logs")

    def read(process):
        if not os.path.isdir(logs):
            return None
        for name in os.listdir(logs):
            if not name.startswith("lumenook-desktop-frontend"):
                continue
            with open(os.path.join(logs, name)) as f:
                for line in f:
                    if MOUNT_LINE in line:
                        return dt.datetime.fromisoformat(line.split()[0].replace("Z", "+00:00"))
        return None
    return read


def baseline_mount(process):
    """The time shell_baseline prints when its page has called back ("mounted <UTC time>")."""
    if not select.select([process.stdout], [], [], 0.01)[0]:
        return None
    line = process.stdout.readline().decode()
    if not line.startswith("mounted "):
        return None
    return dt.datetime.fromisoformat(line.split()[1].replace("Z", "+00:00"))


def one_start(program, workdir, mounted_at):
    # Only the baseline's standard output is read; the host's console lines would fill an unread pipe.
    output = subprocess.PIPE if mounted_at is baseline_mount else subprocess.DEVNULL
    started = dt.datetime.now(dt.timezone.utc)
    process = subprocess.Popen([program], env=environment(workdir), stdout=output, stderr=subprocess.DEVNULL)
    mounted = None
    try:
        deadline = time.monotonic() + 60
        while mounted is None and time.monotonic() < deadline and process.poll() is None:
            mounted = mounted_at(process)
            if mounted is None:
                time.sleep(0.01)
        if mounted is None:
            raise RuntimeError(f"{os.path.basename(program)}: the main page did not report its mount")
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
        if process.stdout:
            process.stdout.close()


def in_fresh_folder(run):
    workdir = tempfile.mkdtemp(prefix="lumenook-bench-shell-")
    os.chmod(workdir, 0o700)
    try:
        return run(workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def describe(name, i, result):
    ms, host_rss, tree_rss, tree_pss, count = result
    print(f"{name} start {i + 1}: mounted after {ms:.0f} ms; process RSS {host_rss / 1024:.1f} MiB; "
          f"{count} processes RSS {tree_rss / 1024:.1f} MiB, PSS {tree_pss / 1024:.1f} MiB", flush=True)


def summary(name, results):
    column = lambda k: statistics.median(r[k] for r in results)
    print(f"{name} median of {len(results)}: start to mount {column(0):.0f} ms; process RSS "
          f"{column(1) / 1024:.1f} MiB; process tree RSS {column(2) / 1024:.1f} MiB, PSS {column(3) / 1024:.1f} MiB")
    return column(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "default", "bin", "lumenook_desktop"))
    parser.add_argument("--baseline",
                        default=os.path.join(ROOT, "build", "default", "bench", "shell", "shell_baseline"))
    parser.add_argument("--starts", type=int, default=7)
    args = parser.parse_args()
    host, baseline = [], []
    for i in range(args.starts):
        host.append(in_fresh_folder(lambda w: one_start(args.program, w, host_mount(w))))
        describe("host", i, host[-1])
        baseline.append(in_fresh_folder(lambda w: one_start(args.baseline, w, baseline_mount)))
        describe("baseline", i, baseline[-1])
    host_ms = summary("host", host)
    baseline_ms = summary("baseline", baseline)
    print(f"host start to webview_mounted against the bare web view: {host_ms / baseline_ms:.2f}x")


if __name__ == "__main__":
    main()
