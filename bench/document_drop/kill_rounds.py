#!/usr/bin/env python3
"""kill -9 rounds of the real host while Document Drop ingests and sends.

Runs the harness test (DocumentDropKill in host_integration_tests) for ROUNDS rounds: the headless
lumenook_desktop and lumenook-fake-backend as programs, sign-in in a private keyring, files dropped
into the drop folder, batches confirmed through the control channel, the host SIGKILLed at random
points and started again. CI runs it with 10 rounds; by hand, pinned:

    taskset -c 2-7 bench/document_drop/kill_rounds.py [--rounds 200] [--build build/default] [--keep DIR]

Prints the harness's figures line (kills in ingest and in sync, kills with a request out, files,
lost, stored twice, operations succeeded twice), the final start's progress every 30 s and the wall
time. With --keep, the host's logs, its database and the stand-in's report are copied into DIR at
the end.
"""
import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    parser.add_argument("--keep", help="folder to copy the host's logs and database into")
    args = parser.parse_args()
    program = os.path.join(args.build, "host", "host_integration_tests")
    env = dict(os.environ, LUMENOOK_KILL_ROUNDS=str(args.rounds))
    if args.keep:
        env["LUMENOOK_KILL_KEEP"] = os.path.abspath(args.keep)
    started = time.monotonic()
    run = subprocess.run([program, "--gtest_filter=DocumentDropKill.*"], env=env, capture_output=True, text=True)
    elapsed = time.monotonic() - started
    figures = [line for line in run.stdout.splitlines() if line.startswith("kill rounds ")]
    if run.returncode != 0 or not figures:
        sys.stdout.write(run.stdout[-20000:])
        sys.stderr.write(run.stderr[-5000:])
        print(f"harness failed (exit {run.returncode}) after {elapsed:.0f} s")
        return 1
    for line in run.stdout.splitlines():
        if line.startswith("final start +"):
            print(line)
    print(figures[-1])
    print(f"wall time {elapsed:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
