#!/usr/bin/env python3
"""The sidecar under hostile local clients, measured on the real program (run by hand, not in CI).

    bench/sidecar/hostile_clients.py [build/default/bin/lumenook-sidecar]

1. 8, then 16 connections held open, each sending one header line every 3 s: how long /health with
   the token takes to answer while they are held.
2. A 600 MB POST to /handshake without the token: the reply, and the sidecar's peak resident memory
   (VmHWM from /proc) before and after.
3. A body that is not UTF-8: the status and the reply.
4. A blank SIDECAR_TOKEN: the exit status and the error line.
Every connection goes to 127.0.0.1 only; every loop is bounded.
"""
import http.client
import os
import re
import socket
import subprocess
import sys
import threading
import time

TOKEN = "bench-token"
EXE = sys.argv[1] if len(sys.argv) > 1 else "build/default/bin/lumenook-sidecar"


def start(env_extra):
    env = {"PATH": os.environ.get("PATH", ""), "SIDECAR_PORT": "0", "SIDECAR_LOG_LEVEL": "INFO"}
    env.update(env_extra)
    proc = subprocess.Popen([EXE], env=env, stderr=subprocess.PIPE, text=True)
    return proc


def wait_port(proc):
    for _ in range(500):
        line = proc.stderr.readline()
        m = re.search(r"Sidecar listening on 127\.0\.0\.1:(\d+)", line)
        if m:
            threading.Thread(target=lambda: proc.stderr.read(), daemon=True).start()
            return int(m.group(1))
    raise RuntimeError("sidecar did not listen")


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def health_seconds(port):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    t0 = time.monotonic()
    conn.request("GET", "/health", headers={"Authorization": f"Bearer {TOKEN}"})
    status = conn.getresponse().status
    elapsed = time.monotonic() - t0
    conn.close()
    return status, elapsed


def held_connections(port, count, hold_seconds):
    stop = threading.Event()
    sockets = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"GET /health HTTP/1.1\r\n")
        sockets.append(s)

    def trickle():
        n = 0
        while not stop.wait(3.0):
            n += 1
            for s in sockets:
                try:
                    s.sendall(f"X-Slow-{n}: 1\r\n".encode())
                except OSError:
                    pass

    t = threading.Thread(target=trickle, daemon=True)
    t.start()
    time.sleep(hold_seconds)  # past at least one trickled line
    result = health_seconds(port)
    stop.set()
    t.join()
    closed = 0
    for s in sockets:
        s.setblocking(False)
        try:
            closed += 1 if s.recv(1) == b"" else 0
        except BlockingIOError:
            pass
        except OSError:
            closed += 1
        s.close()
    return result, closed


def huge_body(port, total):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"POST /handshake HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              f"Content-Length: {total}\r\n\r\n".encode())
    chunk = b"x" * (1 << 20)
    sent = 0
    try:
        while sent < total:
            sent += s.send(chunk[: min(len(chunk), total - sent)])
    except OSError:
        pass  # the sidecar answered and closed
    s.settimeout(5)
    reply = b""
    try:
        while True:
            part = s.recv(65536)
            if not part:
                break
            reply += part
    except OSError:
        pass
    s.close()
    return sent, reply.split(b"\r\n", 1)[0].decode(errors="replace")


def main():
    proc = start({"SIDECAR_TOKEN": TOKEN})
    port = wait_port(proc)
    try:
        for count in (8, 16):
            (status, seconds), closed = held_connections(port, count, 4.0)
            print(f"{count} held connections (one header line every 3 s, 4 s held): /health {status} "
                  f"in {seconds * 1000:.1f} ms; {closed} of them already closed by the sidecar")
        before = peak_rss_mib(proc.pid)
        sent, line = huge_body(port, 600_000_000)
        after = peak_rss_mib(proc.pid)
        print(f"600 MB unauthenticated POST /handshake: reply '{line}', {sent / 1e6:.1f} MB sent before the "
              f"sidecar closed; peak RSS {before:.1f} MiB before, {after:.1f} MiB after")
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        conn.request("POST", "/handshake", body=b'{"expected_protocol_version": "1\xff\xfe"}',
                     headers={"Authorization": f"Bearer {TOKEN}", "Content-Type": "application/json"})
        r = conn.getresponse()
        body = r.read()
        body.decode("utf-8")  # raises when the reply is not UTF-8
        print(f"invalid UTF-8 body: {r.status} {body.decode()}")
    finally:
        proc.terminate()
        proc.wait(10)
    blank = subprocess.run([EXE], env={"SIDECAR_TOKEN": " ", "PATH": os.environ.get("PATH", "")},
                           capture_output=True, text=True, timeout=30)
    print(f"blank SIDECAR_TOKEN: exit {blank.returncode}, '{blank.stderr.strip()}'")


if __name__ == "__main__":
    main()
