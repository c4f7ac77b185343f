"""Measures the example Buildbot batch (examples/buildbot) with zero-length jobs: a master and
N Linux workers on 127.0.0.1, each "run" of Ombravel a shell script that writes an empty output.
What is left is Buildbot's and the batch's own cost.

  bench_buildbot.py [--example DIR] [--recordings 1000,5000] [--pcs 4,16] [--limit SECONDS]

For each number of recordings and of PCs it prints: the seconds from the start of the batch to
the first file build, the whole batch's seconds, the master's CPU seconds per recording, a PC's
mean gap between the end of one of its builds and the start of its next, the master's resident
memory at its peak (VmHWM), and the size of the master's state database at the end. --example
is the folder of master.cfg and its files (another checkout's, to compare). --limit ends a batch
after that many seconds and prints the figures of the part that ran (marked "cut").
"""
import argparse
import os
import secrets
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3"  # Debian's, which has Debian's buildbot
ZERO_JOB = '#!/bin/sh\nfor a; do out=$a; done\n: > "$out"\n'


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def query(path, sql):
    db = sqlite3.connect(path, timeout=30)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


def wait(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.5)
    raise SystemExit("timed out waiting until " + what)


def file_builds(db):
    return query(db, "SELECT w.name, b.started_at, b.complete_at FROM builds b "
                     "JOIN builders r ON r.id = b.builderid JOIN workers w ON w.id = b.workerid "
                     "WHERE r.name = 'file' ORDER BY b.id")


def mean_gap(builds):
    """A PC's mean seconds from the end of a build to the start of its next (whole seconds in
    the database, so the mean of many)."""
    gaps = []
    by_pc = {}
    for name, started, complete in builds:
        if complete is not None:
            by_pc.setdefault(name, []).append((started, complete))
    for runs in by_pc.values():
        runs.sort()
        gaps += [b[0] - a[1] for a, b in zip(runs, runs[1:])]
    return sum(gaps) / len(gaps) if gaps else float("nan")


def run(args, recordings, pcs):
    work = tempfile.mkdtemp(prefix="bench-buildbot-")
    started = []
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", LC_ALL="C.UTF-8")
    try:
        source, target = os.path.join(work, "source"), os.path.join(work, "target")
        os.makedirs(source)
        os.makedirs(target)
        for i in range(recordings):
            open(os.path.join(source, "r%05d.mpg" % i), "w").close()
        job = os.path.join(work, "zero.sh")
        with open(job, "w") as f:
            f.write(ZERO_JOB)
        os.chmod(job, 0o755)
        port = free_port()
        passwords = {"pc%d" % i: secrets.token_hex(8) for i in range(1, pcs + 1)}
        start_password = secrets.token_hex(8)
        base = os.path.join(work, "master")
        subprocess.run(["buildbot", "create-master", "-q", base], env=env, check=True)
        for name in os.listdir(args.example):
            if name.endswith((".py", ".cfg")):
                shutil.copy(os.path.join(args.example, name), base)
        settings = os.path.join(base, "settings.ini")
        with open(settings, "w") as f:
            f.write("\n".join([
                "[batch]", "source = " + source, "target = " + target,
                "ombravel = " + job, "timeout = 60", "retry_minutes = 600",
                # the recordings are made just now: no wait for them to settle
                "settle_minutes = 0",
                "worker_python = " + PYTHON, "port = %d" % port, "interface = 127.0.0.1",
                "nightly =", "start_password = " + start_password, "[workers]"]
                + ["%s = %s" % kv for kv in sorted(passwords.items())]) + "\n")
        log_file = open(os.path.join(work, "master.out"), "ab")
        command = ["buildbot", "start", "--nodaemon", base]
        if args.profile:  # the master under cProfile, its figures written as it stops
            command = [PYTHON, "-m", "cProfile", "-o", args.profile, "/usr/bin/twistd3",
                       "--nodaemon", "--no_save", "--logfile", os.path.join(base, "twistd.log"), "-y",
                       os.path.join(base, "buildbot.tac")]
        master = subprocess.Popen(command, env=env, cwd=base,
                                  stdout=log_file, stderr=subprocess.STDOUT,
                                  start_new_session=True)
        started.append(master)
        twistd_log = os.path.join(base, "twistd.log")
        wait(lambda: os.path.exists(twistd_log) and
             "BuildMaster is running" in open(twistd_log, errors="replace").read(), 120,
             "the master runs")
        for name, password in sorted(passwords.items()):
            wbase = os.path.join(work, "worker-" + name)
            subprocess.run(["buildbot-worker", "create-worker", "-q", wbase,
                            "127.0.0.1:%d" % port, name, password], env=env, check=True)
            started.append(subprocess.Popen(["buildbot-worker", "start", "--nodaemon", wbase],
                                            env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, start_new_session=True))
        db = os.path.join(base, "state.sqlite")
        wait(lambda: query(db, "SELECT COUNT(*) FROM connected_workers c JOIN workers w ON "
                                     "w.id = c.workerid WHERE w.name LIKE 'pc%'")[0][0] == pcs, 120,
             "the workers connect")
        time.sleep(2)
        cpu0 = cpu_seconds(master.pid)
        t0 = time.time()
        subprocess.run([PYTHON, os.path.join(args.example, "start_batch.py"), "--settings",
                        settings], env=dict(env, OMBRAVEL_START_PASSWORD=start_password),
                       check=True, stdout=subprocess.DEVNULL)
        first = None
        cut = False
        while True:
            time.sleep(1)
            if first is None:
                rows = query(db, "SELECT MIN(b.started_at) FROM builds b JOIN builders r ON "
                                 "r.id = b.builderid WHERE r.name = 'file'")
                if rows[0][0] is not None:
                    first = time.time() - t0
            done = query(db, "SELECT COUNT(*) FROM builds b JOIN builders r ON "
                             "r.id = b.builderid WHERE r.name = 'batch' AND "
                             "b.complete_at IS NOT NULL")[0][0]
            if done:
                break
            if args.limit and time.time() - t0 > args.limit:
                cut = True
                break
        wall = time.time() - t0
        cpu = cpu_seconds(master.pid) - cpu0
        builds = file_builds(db)
        finished = sum(1 for b in builds if b[2] is not None)
        size = sum(os.path.getsize(db + s) for s in ("", "-wal") if os.path.exists(db + s))
        print("%5d recordings, %2d PCs%s: first build %s s, batch %.0f s (%d file builds), "
              "master CPU %.3f s per recording, PC gap %.2f s, master peak %.0f MiB, "
              "database %.1f MiB"
              % (recordings, pcs, " (cut after %d s)" % args.limit if cut else "",
                 "%.0f" % first if first is not None else "none yet", wall, finished,
                 cpu / max(finished, 1), mean_gap(builds), peak_kib(master.pid) / 1024,
                 size / 2 ** 20), flush=True)
    finally:
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
        for process in started:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept " + work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--example", default=os.path.join(ROOT, "examples", "buildbot"))
    parser.add_argument("--recordings", default="1000,5000")
    parser.add_argument("--pcs", default="4,16")
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--profile", default="", help="a file for the master's cProfile figures")
    args = parser.parse_args()
    args.example = os.path.abspath(args.example)
    for recordings in [int(x) for x in args.recordings.split(",")]:
        for pcs in [int(x) for x in args.pcs.split(",")]:
            run(args, recordings, pcs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
