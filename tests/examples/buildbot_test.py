"""The example Buildbot batch (examples/buildbot), run for real on 127.0.0.1: a master and two
workers, each worker with a Wine prefix of its own that stands for one PC, repairing recordings
with the real Ombravel.exe against the stand-in mpeg2repair, then the faults one case at a time
with the stand-in Ombravel (fakeombravel) where a fault needs a chosen exit status.

  buildbot_test.py --bin DIR --prefixes DIR --wine-loader PATH --wineserver PATH
                   [--setup-prefix SCRIPT] [--keep] [--measure]

--bin holds Ombravel.exe, mpeg2repair.exe and fakeombravel.exe. --prefixes is where the two
prefixes are kept between runs. --measure also repairs the eight recordings with one worker and
prints the figures. Every process the test starts carries a marker in its environment and is
ended by its pid at the end, also on failure; each prefix's server is ended with that prefix set.
"""
import argparse
import json
import os
import secrets
import shutil
import signal
import shlex
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLE = os.path.join(ROOT, "examples", "buildbot")
PYTHON = "/usr/bin/python3"  # Debian's, which has Debian's buildbot
MARKER = "OMBRAVEL_BUILDBOT_TEST"
PCS = ("pc1", "pc2")
RETRY_MINUTES = 10  # longer than any retry waits in these cases, unless a case sets less

NAMES = ["a&b.mpg", "100%.mpg", "\u0101x.mpg", "ax.mpg", "\u0417\u0430\u043f\u0438\u0441\u044c.mpg",
         "two words.mpg", "x^y!.mpg", "\u9332\u753b.mpg"]


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def log(text):
    print("[%6.1f] %s" % (time.monotonic() - T0, text), flush=True)


T0 = time.monotonic()


class Rig:
    """The master, the workers and their prefixes, and every process started for them."""

    def __init__(self, args):
        self.args = args
        self.marker = secrets.token_hex(8)
        self.work = tempfile.mkdtemp(prefix="buildbot-test-", dir=args.prefixes)
        self.source = os.path.join(self.work, "source")
        self.target = os.path.join(self.work, "target")
        self.port = free_port()
        self.start_password = secrets.token_hex(12)
        self.passwords = {pc: secrets.token_hex(12) for pc in PCS}
        self.workers = {}  # pc -> Popen
        self.hold = os.path.join(self.work, "hold-slow")
        self.master = None
        self.started = []  # every Popen, for the end

    # -- environment ---------------------------------------------------------------------
    def env(self, pc=None):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update({MARKER: self.marker, "LC_ALL": "C.UTF-8", "WINEDEBUG": "-all",
                    "WINELOADER": self.args.wine_loader, "PYTHONDONTWRITEBYTECODE": "1"})
        if pc:
            env["WINEPREFIX"] = self.prefix(pc)
        return env

    def prefix(self, pc):
        return os.path.join(self.args.prefixes, "prefix-" + pc)

    def program_dir(self, pc):
        return os.path.join(self.prefix(pc), "drive_c", "Ombravel")

    def popen(self, argv, env, out):
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.started.append(process)
        return process

    # -- the PCs -------------------------------------------------------------------------
    def start_prefix(self, pc):
        """Starts the prefix's server and Wine's services once, their output going nowhere, so
        that no program run later inherits a worker's streams through them."""
        env = self.env(pc)
        subprocess.run([self.args.wineserver, "-p"], env=env, check=True, timeout=60)
        subprocess.run([self.args.wine_loader, "cmd", "/c", "exit"], env=env, timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def end_prefix(self, pc):
        subprocess.run([self.args.wineserver, "-k"], env=self.env(pc), timeout=60,
                       stderr=subprocess.DEVNULL)

    def install(self, pc, fake_statuses=None):
        """Puts the real Ombravel and the stand-in into the PC's C:\\Ombravel, or the stand-in
        Ombravel with the given exit statuses (name -> status)."""
        folder = self.program_dir(pc)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        if fake_statuses is None:
            shutil.copy(os.path.join(self.args.bin, "Ombravel.exe"), folder)
            shutil.copy(os.path.join(self.args.bin, "mpeg2repair.exe"), folder)
            with open(os.path.join(folder, "mpeg2repair.ini"), "w") as f:
                f.write("[mpeg2repair]\r\nPidMs=200\r\nWorkMs=200\r\nCopyInput=1\r\n")
        else:
            shutil.copy(os.path.join(self.args.bin, "fakeombravel.exe"),
                        os.path.join(folder, "Ombravel.exe"))
            with open(os.path.join(folder, "fakeombravel.ini"), "w", encoding="utf-16") as f:
                f.write("[status]\r\n" + "".join("%s=%d\r\n" % kv
                                                 for kv in fake_statuses.items()))

    def runs_of(self, pc):
        """How many runs of the stand-in mpeg2repair this PC saw."""
        path = os.path.join(self.program_dir(pc), "mpeg2repair.journal")
        if not os.path.exists(path):
            return 0
        with open(path, "rb") as f:
            return sum(1 for line in f if b" exit code=" in line)

    def fake_calls(self, pc):
        path = os.path.join(self.program_dir(pc), "fakeombravel-calls.txt")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()

    def start_worker(self, pc, trust=None, base=None):
        """Starts the PC's worker, which reaches the master over TLS and trusts only the
        certificates in the folder `trust` (the master's, unless a case gives another)."""
        base = base or os.path.join(self.work, "worker-" + pc)
        if not os.path.exists(base):
            subprocess.run(["buildbot-worker", "create-worker", "-q", base,
                            "127.0.0.1:%d" % self.port, pc, self.passwords[pc]],
                           env=self.env(pc), check=True, timeout=60)
            use_tls(os.path.join(base, "buildbot.tac"), "127.0.0.1", self.port,
                    trust or self.trust)
        out = open(os.path.join(self.work, "worker-%s.out" % pc), "ab")
        process = self.popen(["buildbot-worker", "start", "--nodaemon", base], self.env(pc), out)
        if trust:
            return process
        self.workers[pc] = process
        self.wait(lambda: pc in self.connected(), 60, pc + " connects")
        return process

    # -- TLS -----------------------------------------------------------------------------
    def make_certificates(self):
        """The master's certificate and key, for 127.0.0.1, made now; the PCs' trust folder
        holds the certificate alone. Another certificate, in a folder of its own, is the wrong
        trust root. A trust folder holds certificates only (Twisted refuses a key there)."""
        self.tls = os.path.join(self.work, "tls")
        self.trust = os.path.join(self.work, "trust")
        self.wrong_trust = os.path.join(self.work, "wrong-trust")
        for folder in (self.tls, self.trust, self.wrong_trust):
            os.makedirs(folder)
        for folder, name in ((self.tls, "master"), (self.wrong_trust, "other")):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                            "-days", "2", "-subj", "/CN=127.0.0.1",
                            "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", os.path.join(self.tls, name + "-key.pem"),
                            "-out", os.path.join(folder, name + ".pem")],
                           check=True, timeout=60, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        self.certificate = os.path.join(self.tls, "master.pem")
        shutil.copy(self.certificate, self.trust)

    # -- the master ----------------------------------------------------------------------
    def start_master(self):
        base = os.path.join(self.work, "master")
        subprocess.run(["buildbot", "create-master", "-q", base], env=self.env(), check=True,
                       timeout=120)
        for name in ("master.cfg", "ombravel_batch.py", "repair_one.py"):
            shutil.copy(os.path.join(EXAMPLE, name), base)
        self.settings = os.path.join(base, "settings.ini")
        self.write_settings(RETRY_MINUTES)
        self.db_path = os.path.join(base, "state.sqlite")
        out = open(os.path.join(self.work, "master.out"), "ab")
        self.master = self.popen(["buildbot", "start", "--nodaemon", base], self.env(), out)
        self.wait(lambda: "BuildMaster is running" in read_text(
            os.path.join(base, "twistd.log")), 90, "the master starts")

    def write_settings(self, retry_minutes):
        """The master's settings. Wine's loader is started through a script that holds back a
        run of a recording named slow.mpg while the file self.hold exists, so that a case can
        keep a PC busy."""
        loader = os.path.join(self.work, "loader.sh")
        with open(loader, "w") as f:
            f.write('#!/bin/sh\ncase "$*" in *slow.mpg*) while [ -e %s ]; do sleep 0.2; done;; '
                    'esac\nexec %s "$@"\n' % (shlex.quote(self.hold),
                                                shlex.quote(self.args.wine_loader)))
        os.chmod(loader, 0o755)
        with open(self.settings, "w", encoding="utf-8") as f:
            os.chmod(self.settings, 0o600)
            f.write("\n".join([
                "[batch]",
                "source = " + self.source,
                "target = " + self.target,
                "ombravel = C:\\Ombravel\\Ombravel.exe",
                "timeout = 120",
                "retry_minutes = %g" % retry_minutes,
                "worker_python = " + PYTHON,
                "command_prefix = " + loader,
                "program_drive = Z:",
                "port = %d" % self.port,
                "interface = 127.0.0.1",
                "tls_certificate = " + self.certificate,
                "tls_key = " + os.path.join(self.tls, "master-key.pem"),
                "start_password = " + self.start_password,
                "[workers]"] + ["%s = %s" % kv for kv in self.passwords.items()]) + "\n")

    def reconfigure(self, retry_minutes):
        """New settings, taken up by the running master (SIGHUP, as `buildbot reconfig`)."""
        log_path = os.path.join(self.work, "master", "twistd.log")
        done = read_text(log_path).count("configuration update complete")
        self.write_settings(retry_minutes)
        os.kill(self.master.pid, signal.SIGHUP)
        self.wait(lambda: read_text(log_path).count("configuration update complete") > done,
                  60, "the master takes up its new settings")

    def cancelled_requests(self):
        return self.query("SELECT COUNT(*) FROM buildrequests WHERE results = 6")[0][0]

    def query(self, sql, *params):
        db = sqlite3.connect(self.db_path, timeout=10)
        try:
            return db.execute(sql, params).fetchall()
        finally:
            db.close()

    def connected(self):
        return {r[0] for r in self.query(
            "SELECT w.name FROM connected_workers c JOIN workers w ON w.id = c.workerid")}

    def builds(self, builder):
        """(id, worker, started, complete, results, state) of the builder's builds."""
        return self.query(
            "SELECT b.id, w.name, b.started_at, b.complete_at, b.results, b.state_string "
            "FROM builds b JOIN builders r ON r.id = b.builderid "
            "LEFT JOIN workers w ON w.id = b.workerid WHERE r.name = ? ORDER BY b.id", builder)

    def property(self, buildid, name):
        rows = self.query("SELECT value FROM build_properties WHERE buildid = ? AND name = ?",
                          buildid, name)
        return json.loads(rows[0][0]) if rows else None

    def wait(self, condition, seconds, what):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if condition():
                return
            check(self.master is None or self.master.poll() is None, "the master ended")
            time.sleep(0.2)
        raise Failed("timed out after %d s waiting until %s" % (seconds, what))

    # -- a batch -------------------------------------------------------------------------
    def recordings(self, names, clear_target=True):
        shutil.rmtree(self.source, ignore_errors=True)
        os.makedirs(self.source)
        if clear_target:
            shutil.rmtree(self.target, ignore_errors=True)
            os.makedirs(self.target)
        contents = {}
        for name in names:
            contents[name] = ("recording %s %s\n" % (name, secrets.token_hex(8))).encode()
            with open(os.path.join(self.source, name), "wb") as f:
                f.write(contents[name])
        with open(os.path.join(self.source, "notes.txt"), "w") as f:
            f.write("not a recording\n")
        os.makedirs(os.path.join(self.source, "folder.mpg"))  # a folder, not a recording
        return contents

    def send_start(self, password, settings=None):
        """Runs start_batch.py as the README says, the password in its environment only."""
        env = dict(self.env(), OMBRAVEL_START_PASSWORD=password)
        return subprocess.run([PYTHON, os.path.join(EXAMPLE, "start_batch.py"), "--settings",
                               settings or self.settings, "--who", "test"], env=env, timeout=60,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

    def start_batch(self):
        before = len(self.builds("batch"))
        check(self.send_start(self.start_password) == 0, "start_batch.py failed")
        return before

    def finish_batch(self, before, seconds):
        self.wait(lambda: len(self.builds("batch")) > before and
                  self.builds("batch")[before][3] is not None, seconds, "the batch ends")
        build = self.builds("batch")[before]
        # The batch's summary is the state of its step named "batch".
        summary = self.query("SELECT state_string FROM steps WHERE buildid = ? AND name = ?",
                             build[0], "batch")
        build = build[:5] + (summary[0][0] if summary else "",)
        record = self.property(build[0], "record_name")
        check(record, "the batch named no record: %r" % (build,))
        with open(os.path.join(self.target, record), encoding="utf-8") as f:
            lines = f.read().splitlines()
        header = lines[0].split("\t")
        rows = {}
        for line in lines[1:]:
            row = dict(zip(header, line.split("\t")))
            check(row["recording"] not in rows, "recorded twice: " + row["recording"])
            rows[row["recording"]] = row
        return build, rows

    def run_batch(self, seconds):
        started = time.monotonic()
        outcome = self.finish_batch(self.start_batch(), seconds)
        self.last_wall = time.monotonic() - started
        return outcome

    # -- the end -------------------------------------------------------------------------
    def marked_pids(self):
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if (MARKER + "=" + self.marker).encode() in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
        return pids

    def end(self):
        for process in self.started:
            if process.poll() is None:
                process.terminate()
        for process in self.started:
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
        for pc in PCS:
            self.end_prefix(pc)
        for pid in self.marked_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if not self.args.keep:
            shutil.rmtree(self.work, ignore_errors=True)


def use_tls(tac, host, port, trust):
    """Edits a worker's buildbot.tac as the README tells: no host and port of its own, and a
    connection string that reaches the master over TLS, trusting the folder's certificates."""
    with open(tac, encoding="utf-8") as f:
        text = f.read()
    connection = "tls:host=%s:port=%d:trustRoots=%s" % (host, port, trust.replace(":", "\\:"))
    lines = []
    for line in text.splitlines():
        if line.startswith("buildmaster_host = "):
            line = "buildmaster_host = None\nconnection_string = %r" % connection
        elif line.startswith("port = "):
            line = "port = None"
        elif line.endswith("proxy_connection_string=proxy_connection_string)"):
            # the last keyword of the Worker(...) call: a keyword before its positional
            # arguments would not parse
            line = line[:-1] + ", connection_string=connection_string)"
        lines.append(line)
    check(text.count("s = Worker(") == 1 and "connection_string=connection_string)" in
          "\n".join(lines), "buildbot.tac is not as the README expects")
    with open(tac, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def memory_kib(pid):
    fields = {}
    for line in read_text("/proc/%d/status" % pid).splitlines():
        key, _, value = line.partition(":")
        fields[key] = value.strip()
    return fields.get("VmRSS", "?"), fields.get("VmHWM", "?")


def target_files(rig):
    return sorted(n for n in os.listdir(rig.target)
                  if not n.startswith("ombravel-batch-") and n != ".ombravel-attempts")


def leftover_attempts(rig):
    folder = os.path.join(rig.target, ".ombravel-attempts")
    return os.listdir(folder) if os.path.isdir(folder) else []


def check_repaired(rig, contents, rows):
    """Every recording repaired once, under its exact name, from its own input."""
    expected = sorted(list(contents) + [n + ".txt" for n in contents])
    check(target_files(rig) == expected, "target holds %r, not %r" % (target_files(rig),
                                                                        expected))
    for name, content in contents.items():
        with open(os.path.join(rig.target, name), "rb") as f:
            check(f.read() == content, "%s was not made from its own input" % name)
        check(name in rows and rows[name]["status"] == "0",
              "%s recorded as %r" % (name, rows.get(name)))


def transfers(rig, pc):
    """How many files the master has sent to the PC's worker."""
    return read_text(os.path.join(rig.work, "worker-" + pc, "twistd.log")).count(
        "WorkerFileDownloadCommand")


def figure_line(rig, workers, files):
    """The engine's time per file: what the workers' slots spent, from sending the batch to
    seeing it end, beyond Ombravel's own runs (as repair_one.py timed them)."""
    own = sum(rig.property(b[0], "ombravel_result")["seconds"] for b in files)
    return ("figures: %d worker(s), %d files: wall %.1f s, Ombravel's own runs %.1f s in all; "
            "engine per file %.2f s" % (workers, len(files), rig.last_wall, own,
                                         (workers * rig.last_wall - own) / len(files)))


def elapsed(build):
    return build[3] - build[2]


# -- the cases ---------------------------------------------------------------------------------
def check_wrong_trust_root(rig):
    """A PC that trusts another certificate than the master's does not connect: TLS refuses
    the master, and the PC tries again and again without ever logging in. The same PC with
    the master's certificate as its trust root connects."""
    pc = PCS[0]
    base = os.path.join(rig.work, "worker-wrong-trust")
    process = rig.start_worker(pc, trust=rig.wrong_trust, base=base)
    log_path = os.path.join(base, "twistd.log")
    rig.wait(lambda: read_text(log_path).count("Scheduling retry") >= 3, 60,
             "the PC with the wrong trust root has tried three times")
    check(pc not in rig.connected(), "a PC with a wrong trust root connected")
    process.terminate()
    process.wait(timeout=30)
    tac = os.path.join(base, "buildbot.tac")
    with open(tac, encoding="utf-8") as f:
        text = f.read()
    check(rig.wrong_trust in text, "the wrong trust root is not in " + tac)
    with open(tac, "w", encoding="utf-8") as f:
        f.write(text.replace(rig.wrong_trust, rig.trust))
    process = rig.start_worker(pc, trust=rig.trust, base=base)
    rig.wait(lambda: pc in rig.connected(), 60, "the PC that trusts the master connects")
    process.terminate()
    process.wait(timeout=30)
    rig.wait(lambda: pc not in rig.connected(), 30, "the PC is gone again")
    log("a PC with a wrong trust root was refused, with the master's certificate it connects")


def case_start_refused(rig):
    """A start with a wrong password, or one that trusts another certificate, is refused and
    starts nothing."""
    changes = rig.query("SELECT COUNT(*) FROM changes")[0][0]
    check(rig.send_start("not-" + rig.start_password) != 0, "a wrong password was taken")
    wrong = os.path.join(rig.work, "wrong-trust.ini")
    with open(rig.settings, encoding="utf-8") as f:
        text = f.read().replace(rig.certificate, os.path.join(rig.wrong_trust, "other.pem"))
    with open(wrong, "w", encoding="utf-8") as f:
        f.write(text)
    check(rig.send_start(rig.start_password, wrong) != 0, "a start trusted another certificate")
    check(rig.query("SELECT COUNT(*) FROM changes")[0][0] == changes, "a change was added")


def case_names(rig):
    """Eight recordings with the real Ombravel: each once, under its exact name."""
    for pc in PCS:
        rig.install(pc)
    contents = rig.recordings(NAMES)
    files_before = len(rig.builds("file"))
    sent_before = sum(transfers(rig, pc) for pc in PCS)
    build, rows = rig.run_batch(240)
    check(build[4] == 0, "batch result %r (%s)" % (build[4], build[5]))
    check(build[5] == "8 recordings: 8 repaired", "batch summary %r" % build[5])
    check_repaired(rig, contents, rows)
    check(sorted(rows) == sorted(NAMES), "record lists %r" % sorted(rows))
    runs = {pc: rig.runs_of(pc) for pc in PCS}
    check(sum(runs.values()) == len(NAMES), "mpeg2repair runs %r for 8 recordings" % runs)
    check(all(runs.values()), "one worker did nothing: %r" % runs)
    check({r["worker"] for r in rows.values()} == set(PCS), "workers in the record")
    check(not leftover_attempts(rig), "attempt folders left: %r" % leftover_attempts(rig))
    # Files sent to the PCs: repair_one.py once to each for its file builds, once for the list
    # build, and the record.
    sent = sum(transfers(rig, pc) for pc in PCS) - sent_before
    check(sent == len(PCS) + 2, "%d files sent to the PCs in the batch" % sent)
    files = rig.builds("file")[files_before:]
    seconds = {}
    for b in files:
        result = rig.property(b[0], "ombravel_result")
        seconds[b[0]] = result["seconds"]
    overhead = [elapsed(b) - seconds[b[0]] for b in files]
    log("figures: two workers, 8 recordings: batch %d s; per file build minus Ombravel's own "
        "run: mean %.2f s, max %.2f s (whole seconds in the database)"
        % (elapsed(build), sum(overhead) / len(overhead), max(overhead)))
    log(figure_line(rig, 2, files))
    log("figures: memory (VmRSS, VmHWM): master %s / %s, worker pc1 %s / %s"
        % (memory_kib(rig.master.pid) + memory_kib(rig.workers["pc1"].pid)))
    rig.two_worker_seconds = elapsed(build)


def case_status6_once(rig):
    """A run that ends with status 6 is retried once on the other worker and repaired there."""
    names = ["six-%d.mpg" % i for i in range(4)]
    rig.install("pc1", {n: 6 for n in names})
    rig.install("pc2", {})
    rig.recordings(names)
    build, rows = rig.run_batch(90)
    retried = 0
    for name in names:
        row = rows[name]
        check(row["status"] == "0" and row["worker"] == "pc2", "%s: %r" % (name, row))
        if row["attempts"].startswith("pc1"):
            check(row["attempts"] == "pc1: 6; pc2: 0", "%s: %r" % (name, row))
            retried += 1
        else:
            check(row["attempts"] == "pc2: 0", "%s: %r" % (name, row))
    check(retried >= 1, "no recording was first tried on pc1")
    calls = rig.fake_calls("pc1") + rig.fake_calls("pc2")
    check(len(calls) == len(names) + retried, "%d runs for %d recordings, %d retried"
          % (len(calls), len(names), retried))
    check(build[4] == 0, "batch result %r (%s)" % (build[4], build[5]))


def wait_running(rig, before, seconds):
    """The worker of the first recording that starts to run after build number `before`."""
    def running():
        return [b for b in rig.builds("file")[before:] if b[3] is None and b[1]]
    rig.wait(lambda: running(), seconds, "a recording runs")
    return running()[0][1]


def other(pc):
    return PCS[1 - PCS.index(pc)]


def lose(rig, pc):
    """The PC's worker and what it runs end at once, as when the PC is lost."""
    worker = rig.workers.pop(pc)
    for pid in [worker.pid] + descendants(worker.pid):
        os.kill(pid, signal.SIGKILL)
    worker.wait()


def make_old(folder, seconds):
    """Dates the folder and everything in it `seconds` back."""
    then = time.time() - seconds
    for root, dirs, files in os.walk(folder):
        for entry in dirs + files:
            os.utime(os.path.join(root, entry), (then, then))
    os.utime(folder, (then, then))


def case_lost_pc(rig):
    """A PC is lost with its Wine in the middle of a run: the recording is finished on the other."""
    for pc in PCS:
        rig.install(pc)
    contents = rig.recordings(["lost.mpg"])
    files_before = len(rig.builds("file"))
    before = rig.start_batch()
    victim = wait_running(rig, files_before, 60)
    time.sleep(4)  # Ombravel is typing into the stand-in
    lose(rig, victim)
    rig.end_prefix(victim)
    log("%s lost with its Wine" % victim)
    build, rows = rig.finish_batch(before, 120)
    check_repaired(rig, contents, rows)
    check(rows["lost.mpg"]["worker"] == other(victim), "record: %r" % rows)
    # The lost run's folder is left (nothing may touch it while its run could go on) and named.
    left = leftover_attempts(rig)
    check(len(left) == 1 and left[0].startswith(victim + "-"), "attempt folders %r" % left)
    folder = os.path.join(rig.target, ".ombravel-attempts", left[0])
    check("lost attempt, its folder left in " + folder in rows["lost.mpg"]["files"],
          "record: %r" % rows["lost.mpg"])
    # The next batch, once no run can still write there, sets it aside in failed\.
    make_old(folder, 7200)
    rig.recordings(["lost.mpg"], clear_target=False)
    build, rows = rig.run_batch(60)
    place = os.path.join(rig.target, "failed", left[0])
    check(not leftover_attempts(rig) and "ombravel-recording.txt" in os.listdir(place),
          "left %r, failed\\ %r" % (leftover_attempts(rig), os.listdir(rig.target)))
    check(rows["lost.mpg"]["meaning"] == "the output already exists" and
          rows["lost.mpg"]["files"] == "an earlier lost attempt (%s) set aside in %s"
          % (left[0], place), "record: %r" % rows["lost.mpg"])
    check(build[5] == "1 recordings: 1 skipped; 1 lost attempts set aside in failed",
          "summary %r" % build[5])
    rig.start_prefix(victim)
    rig.start_worker(victim)


def case_worker_alone(rig):
    """Only a worker process dies; its Ombravel goes on. One writer, one whole output."""
    for pc in PCS:
        rig.install(pc)
    contents = rig.recordings(["alone.mpg"])
    files_before = len(rig.builds("file"))
    before = rig.start_batch()
    victim = wait_running(rig, files_before, 60)
    time.sleep(3)
    worker = rig.workers.pop(victim)
    orphans = descendants(worker.pid)
    check(orphans, "the worker had no command running")
    os.kill(worker.pid, signal.SIGKILL)
    worker.wait()
    log("%s's worker process killed alone; its run goes on" % victim)
    build, rows = rig.finish_batch(before, 120)
    end = time.monotonic() + 60
    while any(os.path.exists("/proc/%d" % p) for p in orphans) and time.monotonic() < end:
        time.sleep(0.2)
    check(not any(os.path.exists("/proc/%d" % p) for p in orphans), "the orphan run never ended")
    check_repaired(rig, contents, rows)
    # Both runs happened, at the same time, each writing into a folder of its own.
    for pc in PCS:
        journal = os.path.join(rig.program_dir(pc), "mpeg2repair.journal")
        with open(journal, "rb") as f:
            typed = f.read()
        check(rig.runs_of(pc) == 1 and (".ombravel-attempts\\%s-" % pc).encode() in typed,
              "%s: %d runs, attempt folder typed: %s" % (pc, rig.runs_of(pc), typed[-400:]))
    check(rows["alone.mpg"]["worker"] == other(victim), "record: %r" % rows)
    check(not leftover_attempts(rig), "attempt folders left: %r" % leftover_attempts(rig))
    rig.start_worker(victim)


def case_stuck_start(rig):
    """A PC that goes away just as a build starts on it: the build is given up and its
    recording built again on the other PC, and the batch ends.

    The PC is frozen (SIGSTOP) before the batch, so that Buildbot hands it a build and waits in
    the build's start for its answer; then it is killed. Buildbot alone would leave that build
    in its start for ever."""
    victim = PCS[1]
    for pc in PCS:
        rig.install(pc, {})
    names = ["stuck-%d.mpg" % i for i in range(4)]
    rig.recordings(names)
    files_before = len(rig.builds("file"))
    lists_before = len(rig.builds("list"))
    worker = rig.workers.pop(victim)
    os.kill(worker.pid, signal.SIGSTOP)
    victim_id = rig.query("SELECT id FROM workers WHERE name = ?", victim)[0][0]
    try:
        before = rig.start_batch()
        # Killed the moment its build is in the database, so that Buildbot mostly sees it go
        # before it pings it (after the ping Buildbot ends the build itself, as "retry").
        end = time.monotonic() + 60
        while not rig.query("SELECT id FROM builds WHERE workerid = ? AND complete_at IS NULL",
                            victim_id):
            check(time.monotonic() < end, "no build started on the frozen PC")
            time.sleep(0.005)
    finally:
        os.kill(worker.pid, signal.SIGKILL)
        worker.wait()
    log("%s killed while a build started on it" % victim)
    build, rows = rig.finish_batch(before, 90)
    check(all(rows[n]["status"] == "0" and rows[n]["worker"] == PCS[0] for n in names),
          "record: %r" % rows)
    ended = [b for b in rig.builds("list")[lists_before:] + rig.builds("file")[files_before:]
             if b[1] == victim]
    given_up = [b for b in ended if b[4] == 4 and b[5] == "its worker went away as it started"]
    retried = [b for b in ended if b[4] == 5]  # Buildbot's own retry, after a failed ping
    check(ended and len(given_up) + len(retried) == len(ended) and
          all(b[3] is not None for b in ended), "the frozen PC's builds: %r" % ended)
    log("the frozen PC's build: %s" % ("given up by the batch" if given_up else
                                       "ended by Buildbot after its ping failed"))
    check(len(rig.fake_calls(PCS[0])) == len(names), "runs %r" % rig.fake_calls(PCS[0]))
    rig.start_worker(victim)


def case_failed_then_repaired(rig):
    """A failed recording's files go to failed\\; the next batch repairs it and skips the rest."""
    for pc in PCS:
        rig.install(pc, {"bad.mpg": 5})
    rig.recordings(["bad.mpg", "good.mpg"])
    build, rows = rig.run_batch(90)
    failed = os.path.join(rig.target, "failed")
    check(sorted(os.listdir(failed)) == ["bad.mpg", "bad.mpg.txt"], "failed\\ holds %r"
          % os.listdir(failed))
    check(target_files(rig) == ["failed", "good.mpg", "good.mpg.txt"], "target %r"
          % target_files(rig))
    check(rows["bad.mpg"]["status"] == "5" and rows["bad.mpg"]["meaning"] ==
          "mpeg2repair failed" and rows["bad.mpg"]["files"] == failed, "%r" % rows["bad.mpg"])
    check(build[4] == 1, "a failed recording leaves the batch with warnings: %r" % (build,))
    for pc in PCS:
        rig.install(pc, {})
    rig.recordings(["bad.mpg", "good.mpg"], clear_target=False)
    build, rows = rig.run_batch(90)
    check(rows["good.mpg"]["meaning"] == "the output already exists" and
          rows["good.mpg"]["status"] == "", "%r" % rows["good.mpg"])
    check(rows["bad.mpg"]["status"] == "0", "%r" % rows["bad.mpg"])
    check(os.path.exists(os.path.join(rig.target, "bad.mpg")), "bad.mpg not repaired")
    calls = rig.fake_calls("pc1") + rig.fake_calls("pc2")
    check(len(calls) == 1 and "bad.mpg" in calls[0], "second batch ran %r" % calls)
    check(build[5] == "2 recordings: 1 repaired, 1 skipped", "summary %r" % build[5])


def case_retry_bounded(rig):
    """A status-6 retry no PC takes in time, or only a lost PC could take: reported, it ends.

    The retry is cancelled and the batch ends, first when the other PC stays busy beyond
    retry_minutes, then when the other PC is lost while the retry waits for it."""
    for pc in PCS:
        rig.install(pc, {"six.mpg": 6})
    rig.reconfigure(0.05)  # 3 s; slow.mpg keeps the other PC busy until the retry is cancelled
    rig.recordings(["six.mpg", "slow.mpg"])
    cancelled = rig.cancelled_requests()
    open(rig.hold, "w").close()
    before = rig.start_batch()
    rig.wait(lambda: rig.cancelled_requests() > cancelled, 30, "the retry is cancelled")
    os.unlink(rig.hold)
    # Whole seconds in the database: the retry waited its 3 s, not less, and not much more.
    waited = rig.query("SELECT complete_at - submitted_at FROM buildrequests "
                       "WHERE results = 6 ORDER BY id DESC LIMIT 1")[0][0]
    check(2 <= waited <= 15, "the retry was cancelled after %d s" % waited)
    build, rows = rig.finish_batch(before, 60)
    six, slow = rows["six.mpg"], rows["slow.mpg"]
    check(six["status"] == "6" and six["attempts"] == "%s: 6; retry cancelled: the retry did "
          "not start within 0.05 minutes" % six["worker"], "%r" % six)
    check(slow["status"] == "0" and slow["worker"] == other(six["worker"]), "%r" % slow)
    check(build[4] == 1 and
          build[5] == "2 recordings: 1 desktop blocked, 1 repaired (warnings)", "%r" % (build,))
    calls = rig.fake_calls("pc1") + rig.fake_calls("pc2")
    check(sum("six.mpg" in c for c in calls) == 1, "six.mpg ran %r" % calls)

    log("retry not started within 3 s: cancelled, the batch ended")
    # The retry waits for the busy PC, which is then lost: reported at once, the batch ends.
    rig.reconfigure(RETRY_MINUTES)
    for pc in PCS:
        rig.install(pc, {"six.mpg": 6})
    rig.recordings(["six.mpg", "slow.mpg"])
    retries = rig.query("SELECT COUNT(*) FROM buildset_properties "
                        "WHERE property_name = 'avoid_worker'")[0][0]
    open(rig.hold, "w").close()
    before = rig.start_batch()
    rig.wait(lambda: rig.query("SELECT COUNT(*) FROM buildset_properties WHERE property_name "
                               "= 'avoid_worker'")[0][0] > retries, 60, "a retry is queued")
    busy = [b[1] for b in rig.builds("file") if b[3] is None and b[1]]
    check(len(busy) == 1, "running file builds: %r" % busy)
    lose(rig, busy[0])
    os.unlink(rig.hold)  # slow.mpg runs again on the other PC, at once
    log("%s lost while the retry waits for it" % busy[0])
    started = time.monotonic()
    build, rows = rig.finish_batch(before, 60)
    six, slow = rows["six.mpg"], rows["slow.mpg"]
    check(six["worker"] == other(busy[0]) and six["attempts"] == "%s: 6; retry cancelled: "
          "no other worker to take the retry" % six["worker"], "%r" % six)
    check(slow["status"] == "0" and slow["worker"] == other(busy[0]) and
          "lost attempt, its folder left in " + os.path.join(
              rig.target, ".ombravel-attempts", busy[0] + "-") in slow["files"], "%r" % slow)
    log("retry cancelled when its PC was lost: batch over %.1f s later"
        % (time.monotonic() - started))


def case_single_worker_status6(rig):
    """With one worker left, a status-6 recording is reported at once and the batch ends."""
    for pc in sorted(rig.workers)[1:]:
        worker = rig.workers.pop(pc)
        worker.terminate()
        worker.wait(timeout=30)
        rig.wait(lambda: pc not in rig.connected(), 30, pc + " is gone")
    (only,) = rig.workers
    rig.install(only, {"six.mpg": 6})
    rig.recordings(["six.mpg", "fine.mpg"])
    started = time.monotonic()
    build, rows = rig.run_batch(60)
    check(rows["six.mpg"]["status"] == "6" and
          rows["six.mpg"]["attempts"] == "%s: 6; no other worker to try" % only,
          "%r" % rows["six.mpg"])
    check(rows["fine.mpg"]["status"] == "0", "%r" % rows["fine.mpg"])
    check(build[4] == 1 and "1 desktop blocked" in build[5], "%r" % (build,))
    log("single worker, status 6: batch over in %.1f s" % (time.monotonic() - started))


def case_one_worker_figures(rig):
    """Not a check: the eight recordings on one worker, for the wall-time figure."""
    (only,) = rig.workers
    rig.install(only)
    rig.recordings(NAMES)
    files_before = len(rig.builds("file"))
    build, rows = rig.run_batch(400)
    check(all(r["status"] == "0" for r in rows.values()), "one worker: %r" % rows)
    log("figures: one worker, 8 recordings: batch %d s (two workers: %d s)"
        % (elapsed(build), rig.two_worker_seconds))
    log(figure_line(rig, 1, rig.builds("file")[files_before:]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--prefixes", required=True)
    parser.add_argument("--wine-loader", required=True)
    parser.add_argument("--wineserver", required=True)
    parser.add_argument("--setup-prefix", default=os.path.join(ROOT, "tests", "wine",
                                                               "setup-prefix.sh"))
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--measure", action="store_true")
    parser.add_argument("--only", default="")
    parser.add_argument("--limit", type=int, default=0,
                        help="seconds after which the test stops itself and ends what it started")
    args = parser.parse_args()
    args.prefixes = os.path.abspath(args.prefixes)
    args.bin = os.path.abspath(args.bin)
    os.makedirs(args.prefixes, exist_ok=True)
    rig = Rig(args)
    cases = [case_start_refused, case_names, case_status6_once, case_lost_pc,
             case_worker_alone, case_stuck_start, case_failed_then_repaired, case_retry_bounded,
             case_single_worker_status6]
    if args.measure:
        cases.append(case_one_worker_figures)
    if args.only:
        cases = [c for c in cases if c.__name__ in args.only.split(",")]
    def stop(signum, frame):
        raise Failed("stopped by signal %d (the time limit, or from outside)" % signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGALRM, stop)
    if args.limit:
        signal.alarm(args.limit)
    try:
        setups = [subprocess.Popen(["bash", args.setup_prefix, rig.prefix(pc)], env=rig.env())
                  for pc in PCS]
        check(all(p.wait(timeout=300) == 0 for p in setups), "a prefix could not be set up")
        for pc in PCS:
            rig.start_prefix(pc)
        rig.make_certificates()
        rig.start_master()
        check_wrong_trust_root(rig)
        for pc in PCS:
            rig.start_worker(pc)
        log("master on 127.0.0.1:%d, workers %s connected" % (rig.port, ", ".join(PCS)))
        for case in cases:
            log("case %s: %s" % (case.__name__, case.__doc__.strip().splitlines()[0]))
            case(rig)
            log("case %s passed" % case.__name__)
        return 0
    except Exception as error:
        traceback.print_exc()
        log("FAILED: %s" % error)
        for name in ("master/twistd.log", "worker-pc1/twistd.log", "worker-pc2/twistd.log"):
            text = read_text(os.path.join(rig.work, name))
            print("---- last lines of %s ----\n%s" % (name, "\n".join(text.splitlines()[-30:])))
        return 1
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        rig.end()


if __name__ == "__main__":
    sys.exit(main())
