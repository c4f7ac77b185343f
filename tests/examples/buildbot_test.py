"""The example Buildbot batch (examples/buildbot), run for real on 127.0.0.1: a master and two
workers, each worker with a Wine prefix of its own that stands for one PC, repairing recordings
with the real Ombravel.exe against the stand-in mpeg2repair, then the faults one case at a time
with the stand-in Ombravel (fakeombravel) where a fault needs a chosen exit status.

  buildbot_test.py --bin DIR --prefixes DIR --wine-loader PATH --wineserver PATH
                   [--setup-prefix SCRIPT] [--keep] [--measure] [--screenshot PNG]

--bin holds Ombravel.exe, mpeg2repair.exe and fakeombravel.exe. --prefixes is where the two
prefixes are kept between runs. --measure also runs the nine recordings with one worker and
prints the figures. The batch's report page is opened in headless Chromium, mid-batch and final;
--screenshot keeps a picture of the final page of the eight (and one) recordings. Every process
the test starts carries a marker in its environment and is ended by its pid at the end, also on
failure; each prefix's server is ended with that prefix set.
"""
import argparse
import glob
import json
import re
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
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from report_page_test import Page  # noqa: E402  (the page's elements and texts)
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLE = os.path.join(ROOT, "examples", "buildbot")
sys.path.insert(0, EXAMPLE)

from ombravel_batch import read_record  # noqa: E402
PYTHON = "/usr/bin/python3"  # Debian's, which has Debian's buildbot
MARKER = "OMBRAVEL_BUILDBOT_TEST"
PCS = ("pc1", "pc2")
PAGE_SECONDS = 5  # how often the page may be written: several pages within a test's batch
CAUSE = "mpeg2repair ended without reporting completion (exit code 3)."
# A recording whose run the stand-in mpeg2repair ends without its status window (it reads
# faults from its input): the real Ombravel ends with status 5 and names CAUSE.
ENDS = "ends.mpg"
ENDS_INPUT = b"ExitWithoutStatus=3\r\n"
RETRY_MINUTES = 10  # longer than any retry waits in these cases, unless a case sets less
PING_SECONDS, PING_LIMIT_SECONDS = 2, 3  # a PC that does not answer is dropped within 5 s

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
        self.hold_late = os.path.join(self.work, "hold-late")
        self.blocked = set()  # folders in which block_writes allows no new names
        self.master = None
        self.started = []  # every Popen, for the end
        self.start_output = ""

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

    def install(self, pc, fake_statuses=None, causes=None):
        """Puts the real Ombravel and the stand-in into the PC's C:\\Ombravel, or the stand-in
        Ombravel with the given exit statuses (name -> status) and the lines it writes to its
        standard output (name -> line)."""
        folder = self.program_dir(pc)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        if fake_statuses is None:
            shutil.copy(os.path.join(self.args.bin, "Ombravel.exe"), folder)
            shutil.copy(os.path.join(self.args.bin, "mpeg2repair.exe"), folder)
            with open(os.path.join(folder, "mpeg2repair.ini"), "w") as f:
                f.write("[mpeg2repair]\r\nPidMs=200\r\nWorkMs=200\r\nCopyInput=1\r\n"
                        "FaultsFromInput=1\r\n")
        else:
            shutil.copy(os.path.join(self.args.bin, "fakeombravel.exe"),
                        os.path.join(folder, "Ombravel.exe"))
            with open(os.path.join(folder, "fakeombravel.ini"), "w", encoding="utf-16") as f:
                f.write("[status]\r\n" + "".join("%s=%d\r\n" % kv
                                                 for kv in fake_statuses.items()))
                f.write("[cause]\r\n" + "".join("%s=%s\r\n" % kv
                                                for kv in (causes or {}).items()))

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
        for name in ("master.cfg", "ombravel_batch.py", "repair_one.py", "report_page.py"):
            shutil.copy(os.path.join(EXAMPLE, name), base)
        self.settings = os.path.join(base, "settings.ini")
        self.write_settings(RETRY_MINUTES)
        self.db_path = os.path.join(base, "state.sqlite")
        self.run_master()

    def run_master(self):
        base = os.path.join(self.work, "master")
        log_path = os.path.join(base, "twistd.log")
        runs = read_text(log_path).count("BuildMaster is running")
        out = open(os.path.join(self.work, "master.out"), "ab")
        self.master = self.popen(["buildbot", "start", "--nodaemon", base], self.env(), out)
        self.wait(lambda: read_text(log_path).count("BuildMaster is running") > runs, 90,
                  "the master starts")

    def kill_master(self):
        """The master ends at once, as in a power cut of its machine."""
        self.master.kill()
        self.master.wait()

    def write_settings(self, retry_minutes, switches=""):
        """The master's settings. Wine's loader is started through a script that holds back a
        run of a recording named slow.mpg while the file self.hold exists (late.mpg: while
        self.hold_late exists), so that a case can keep a PC busy, and that removes a recording
        named vanish.mpg before its run, as a share that goes away would."""
        loader = os.path.join(self.work, "loader.sh")
        with open(loader, "w") as f:
            f.write('#!/bin/sh\ncase "$*" in *slow.mpg*) while [ -e %s ]; do sleep 0.2; done;; '
                    '*late.mpg*) while [ -e %s ]; do sleep 0.2; done;; '
                    '*vanish.mpg*) rm -f %s;; esac\nexec %s "$@"\n'
                    % (shlex.quote(self.hold), shlex.quote(self.hold_late),
                       shlex.quote(os.path.join(self.source, "vanish.mpg")),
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
                "switches = " + switches,
                "retry_minutes = %g" % retry_minutes,
                "ping_seconds = %g" % PING_SECONDS,
                "ping_limit_seconds = %g" % PING_LIMIT_SECONDS,
                "worker_python = " + PYTHON,
                "command_prefix = " + loader,
                "program_drive = Z:",
                "port = %d" % self.port,
                "interface = 127.0.0.1",
                "tls_certificate = " + self.certificate,
                "tls_key = " + os.path.join(self.tls, "master-key.pem"),
                "start_password = " + self.start_password,
                "page_seconds = %d" % PAGE_SECONDS,
                "[workers]"] + ["%s = %s" % kv for kv in self.passwords.items()]) + "\n")

    def reconfigure(self, retry_minutes, switches=""):
        """New settings, taken up by the running master (SIGHUP, as `buildbot reconfig`)."""
        log_path = os.path.join(self.work, "master", "twistd.log")
        done = read_text(log_path).count("configuration update complete")
        self.write_settings(retry_minutes, switches)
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
    def recordings(self, names, clear_target=True, fresh=(), replace=(), inputs=None):
        """The recordings of the next batch, each with contents of its own (or those `inputs`
        gives), written an hour ago (longer than the batch waits for a recording to settle), but
        those named in `fresh`, written now. With clear_target False, a recording already there
        stays as it is unless named in `replace`; any other file of the source goes."""
        if clear_target:
            shutil.rmtree(self.source, ignore_errors=True)
            shutil.rmtree(self.target, ignore_errors=True)
            os.makedirs(self.target)
        os.makedirs(self.source, exist_ok=True)
        for entry in os.listdir(self.source):
            if entry not in list(names) + list(fresh) and entry != "folder.mpg":
                os.unlink(os.path.join(self.source, entry))
        contents = {}
        then = time.time() - 3600
        for name in list(names) + list(fresh):
            path = os.path.join(self.source, name)
            if os.path.exists(path) and name not in replace and name not in fresh:
                with open(path, "rb") as f:
                    contents[name] = f.read()
                continue
            contents[name] = (inputs or {}).get(name) or (
                "recording %s %s\n" % (name, secrets.token_hex(8))).encode()
            with open(os.path.join(self.source, name), "wb") as f:
                f.write(contents[name])
            if name not in fresh:
                os.utime(os.path.join(self.source, name), (then, then))
        with open(os.path.join(self.source, "notes.txt"), "w") as f:
            f.write("not a recording\n")
        os.makedirs(os.path.join(self.source, "folder.mpg"), exist_ok=True)  # not a recording
        return contents

    def send_start(self, password, settings=None):
        """Runs start_batch.py as the README says, the password in its environment only."""
        env = dict(self.env(), OMBRAVEL_START_PASSWORD=password)
        done = subprocess.run([PYTHON, os.path.join(EXAMPLE, "start_batch.py"), "--settings",
                               settings or self.settings, "--who", "test"], env=env, timeout=90,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.start_output = done.stdout.decode("utf-8", "replace")
        return done.returncode

    def status(self):
        """What start_batch.py --status prints."""
        return subprocess.run([PYTHON, os.path.join(EXAMPLE, "start_batch.py"), "--status",
                               "--settings", self.settings], env=self.env(), timeout=60,
                              stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")

    def start_batch(self):
        before = len(self.builds("batch"))
        check(self.send_start(self.start_password) == 0, "start_batch.py failed")
        return before

    def finish_batch(self, before, seconds):
        """The outcome and the record of the batch build number `before` (counted from 0)."""
        self.wait(lambda: len(self.builds("batch")) > before and
                  self.builds("batch")[before][3] is not None, seconds, "the batch ends")
        build = self.builds("batch")[before]
        # The batch's summary is the state of its step named "batch".
        summary = self.query("SELECT state_string FROM steps WHERE buildid = ? AND name = ?",
                             build[0], "batch")
        build = build[:5] + (summary[0][0] if summary else "",)
        record = self.property(build[0], "record_name")
        check(record, "the batch named no record: %r" % (build,))
        with open(os.path.join(self.target, record), encoding="utf-8", newline="") as f:
            text = f.read()
        rows = {}
        for line in text.split("\n")[:-1]:
            check(line.count("\t") == 7, "a row without its 8 columns: %r" % line)
        for row in read_record(text):
            check(row["recording"] not in rows, "recorded twice: " + row["recording"])
            rows[row["recording"]] = row
        # Record and page are named by the batch's request: a batch run again after a restart
        # of the master (a new build of the same request) has one of each, the page final.
        request = self.query("SELECT buildrequestid FROM builds WHERE id = ?", build[0])[0][0]
        pages = glob.glob(os.path.join(glob.escape(self.target), "ombravel-batch-*-%d.html"
                                       % request))
        check(len(pages) == 1 and pages[0][:-5] + ".tsv" == os.path.join(self.target, record),
              "the page beside the record %s: %r" % (record, pages))
        self.last_page = pages[0]
        check(refreshes(Page(read_text(self.last_page))) == [],
              "the page of the ended batch still reloads: " + self.last_page)
        check("report page: " + self.last_page in self.start_output.splitlines(),
              "start_batch.py printed %r, not the page %s" % (self.start_output, self.last_page))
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

    def block_writes(self, folder, blocked):
        """No new names in the folder (a share that takes no writes), or again as before. Root
        may write anywhere: the folder is then made immutable."""
        if os.geteuid() == 0:
            subprocess.run(["chattr", "+i" if blocked else "-i", folder], check=True, timeout=30)
        else:
            os.chmod(folder, 0o555 if blocked else 0o755)
        (self.blocked.add if blocked else self.blocked.discard)(folder)

    def end(self):
        for folder in list(self.blocked):
            self.block_writes(folder, False)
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


# -- the page, as a browser shows it ------------------------------------------------------------
def chromium(rig, path, *options):
    """Runs headless Chromium on the page; returns its standard output."""
    done = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                           "--hide-scrollbars", "--user-data-dir=" + os.path.join(
                               rig.work, "chromium")] + list(options) +
                          ["file://" + urllib.request.pathname2url(path)], env=rig.env(),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=120)
    check(done.returncode == 0, "chromium ended with %d on %s" % (done.returncode, path))
    return done.stdout.decode("utf-8")


def browser_page(rig, path):
    """The page as Chromium built it (its DOM), read back into elements and texts."""
    return Page(chromium(rig, path, "--dump-dom"))


def refreshes(page):
    return [a.get("content") for t, a in page.tags
            if t == "meta" and (a.get("http-equiv") or "").lower() == "refresh"]


def counts_shown(page):
    """{"done": "3 of 8", "repaired": "3", ...}: the counts table's cells by their class."""
    return {c[len("count-"):]: d for c, d in page.cells if c and c.startswith("count-")}


def check_lanes(page, what):
    lanes = [a.get("data-pc") for t, a in page.tags if t == "g" and a.get("class") == "lane"]
    check(lanes == list(PCS), "%s: lanes %r" % (what, lanes))


def check_final_page(rig, path, done, repaired, failed, not_run=0):
    page = browser_page(rig, path)
    check(refreshes(page) == [] and "Final" in page.texts.get("state", ""),
          "the final page refreshes %r, says %r" % (refreshes(page), page.texts.get("state")))
    shown = counts_shown(page)
    check((shown.get("done"), shown.get("repaired"), shown.get("failed"), shown.get("not-run"),
           shown.get("running"))
          == ("%d of %d" % (done, done), str(repaired), str(failed), str(not_run), "0"),
          "final counts %r" % shown)
    check_lanes(page, "final page")
    return page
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


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def pc_pids(rig, pc):
    """The PC's processes: its worker, what that runs, and its Wine (its prefix's server)."""
    want = ("WINEPREFIX=" + rig.prefix(pc)).encode()
    return [pid for pid in rig.marked_pids()
            if want in read_bytes("/proc/%d/environ" % pid).split(b"\0")]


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
    return sorted(n for n in os.listdir(rig.target) if not n.startswith("ombravel-batch-") and
                  n not in (".ombravel-attempts", ".ombravel-sources", ".ombravel-journal"))


def leftover_attempts(rig):
    folder = os.path.join(rig.target, ".ombravel-attempts")
    return os.listdir(folder) if os.path.isdir(folder) else []


def check_repaired(rig, contents, rows, own_input=True):
    """Every recording repaired once, under its exact name, from its own input (unless the
    stand-in Ombravel made it)."""
    expected = sorted(list(contents) + [n + ".txt" for n in contents])
    held = [n for n in target_files(rig) if n != "failed"]
    check(held == expected, "target holds %r, not %r" % (held, expected))
    for name, content in contents.items() if own_input else []:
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
    """Eight recordings with the real Ombravel: each once, under its exact name; one more fails.

    The failure's cause, the line Ombravel wrote, reaches the record and the page."""
    for pc in PCS:
        rig.install(pc)
    contents = rig.recordings(NAMES + [ENDS], inputs={ENDS: ENDS_INPUT})
    del contents[ENDS]
    files_before = len(rig.builds("file"))
    sent_before = sum(transfers(rig, pc) for pc in PCS)
    started = time.monotonic()
    before = rig.start_batch()
    mid, estimates, status = watch_page(rig, before, 240)
    build, rows = rig.finish_batch(before, 240)
    rig.last_wall = time.monotonic() - started
    check(build[4] == 1, "batch result %r (%s)" % (build[4], build[5]))
    check(build[5] == "9 recordings: 1 failed, 8 repaired (warnings)",
          "batch summary %r" % build[5])
    check_repaired(rig, contents, rows)
    check(sorted(rows) == sorted(NAMES + [ENDS]), "record lists %r" % sorted(rows))
    check((rows[ENDS]["status"], rows[ENDS]["meaning"], rows[ENDS]["cause"]) ==
          ("5", "mpeg2repair failed", CAUSE), "%s: %r" % (ENDS, rows[ENDS]))
    runs = {pc: rig.runs_of(pc) for pc in PCS}
    check(sum(runs.values()) == len(NAMES) + 1, "mpeg2repair runs %r for 9 recordings" % runs)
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
    log("figures: two workers, 9 recordings (8 repaired): batch %d s; per file build minus "
        "Ombravel's own run: mean %.2f s, max %.2f s (whole seconds in the database)"
        % (elapsed(build), sum(overhead) / len(overhead), max(overhead)))
    log(figure_line(rig, 2, files))
    log("figures: memory (VmRSS, VmHWM): master %s / %s, worker pc1 %s / %s"
        % (memory_kib(rig.master.pid) + memory_kib(rig.workers["pc1"].pid)))
    rig.two_worker_seconds = elapsed(build)
    # The page mid-batch and final, as Chromium shows it; start_batch.py --status mid-batch.
    check(mid, "no page was written while the batch ran (estimates %r)" % estimates)
    page = browser_page(rig, mid)
    check(refreshes(page) == [str(PAGE_SECONDS)] and "Running" in page.texts["state"],
          "the running page refreshes %r, says %r" % (refreshes(page), page.texts["state"]))
    shown = counts_shown(page)
    done = int(shown["done"].split(" of ")[0])
    check(shown["done"] == "%d of 9" % done and 1 <= done < 9 and
          int(shown["repaired"]) + int(shown["failed"]) == done and
          int(shown["running"]) + int(shown["waiting"]) == 9 - done and
          "left" in page.texts["times"], "mid-batch counts %r, %r" % (shown, page.texts["times"]))
    check_lanes(page, "mid-batch page")
    check(any(pc in page.texts["lanes"] and "runs " in page.texts["lanes"] for pc in PCS),
          "no PC runs a recording on the mid-batch page: %r" % page.texts["lanes"])
    said = re.search(r"(\d) of 9 done: (\d) repaired, (\d) failed, 0 skipped, 0 not run, "
                     r"(\d) running; "
                     r"about .* left", status)
    check(said and int(said.group(2)) + int(said.group(3)) == int(said.group(1)) and
          1 <= int(said.group(4)) <= 2 and "PCs connected: 2 of 2" in status and
          "report page: " + rig.last_page in status, "--status printed %r" % status)
    status = rig.status()
    check("9 of 9 done: 8 repaired, 1 failed, 0 skipped, 0 not run, 0 running" in status and
          "no batch is running" in status and "report page: " + rig.last_page in status,
          "--status after the batch printed %r" % status)
    log("start_batch.py --status mid-batch said:\n    " + status.replace("\n", "\n    "))
    final = check_final_page(rig, rig.last_page, 9, 8, 1)
    check(final.count("rect", **{"class": "bar repaired"}) == 8 and
          final.count("rect", **{"class": "bar failed"}) == 1, "bars of the final page")
    check(ENDS in final.texts["failures"] and CAUSE in final.texts["failures"],
          "the failures shown: %r" % final.texts["failures"])
    if rig.args.screenshot:
        chromium(rig, rig.last_page, "--window-size=1280,1180",
                 "--screenshot=" + os.path.abspath(rig.args.screenshot))
    log("figures: time left: " + "; ".join(
        "at %s (%d of 9 done) the page gave the end as %s, %+d s from the real end"
        % (time.strftime("%H:%M:%S", time.localtime(at)), n, time.strftime(
            "%H:%M:%S", time.localtime(ends)), ends - build[3]) for at, n, ends in estimates))


def watch_page(rig, before, seconds):
    """Waits for the batch to end, reading its page as it is rewritten. Returns a copy of the
    first running page with a recording done, the estimates of the end of each running page
    ((when, how many done, the estimated end)) and what start_batch.py --status printed then."""
    mid, estimates, status, seen = None, [], "", set()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        batches = rig.builds("batch")
        if len(batches) > before and batches[before][3] is not None:
            break
        for path in glob.glob(os.path.join(glob.escape(rig.target), "ombravel-batch-*.html")):
            text = read_text(path)
            page = Page(text)
            ends = [a["data-ends"] for t, a in page.tags if t == "p" and "data-ends" in a]
            if not refreshes(page) or not ends or text in seen:
                continue
            seen.add(text)
            done = int(counts_shown(page)["done"].split(" of ")[0])
            estimates.append((os.stat(path).st_mtime, done, int(ends[0])))
            if mid is None:
                mid = os.path.join(rig.work, "mid-batch.html")
                with open(mid, "w", encoding="utf-8") as f:
                    f.write(text)
                status = rig.status()
        time.sleep(0.3)
    return mid, estimates, status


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
ESCAPING = ["..\\..\\..\\x.mpg", "C:x.mpg", "CON.mpg", "a.mpg:x.mpg", "tab\there.mpg",
            "line\nbreak.mpg"]


def case_failed_then_repaired(rig):
    """Failed recordings keep every failure's files; the next batch repairs them, skips the rest.

    A failure's files go to failed\\, a second one's beside them; names that would escape the
    folders or differ from another only in letter case are not run; a recording still being
    written waits for the next batch; one replaced under its name, or one that vanishes before
    its run, is said to be so. The failure's cause (the line Ombravel wrote) reaches the record
    and the page, which Chromium shows with the names that look like markup as plain text: one
    that is a plain file name (a&amp;.mpg) is repaired, one that is not (<b>x.mpg) is a row
    not run."""
    for pc in PCS:
        rig.install(pc, {"bad.mpg": 5}, {"bad.mpg": CAUSE})
    rig.recordings(["bad.mpg", "good.mpg", "CASE.mpg", "case.mpg", "<b>x.mpg", "a&amp;.mpg"] +
                   ESCAPING, fresh=["growing.mpg"])
    build, rows = rig.run_batch(90)
    failed = os.path.join(rig.target, "failed")
    check(sorted(os.listdir(failed)) == ["bad.mpg", "bad.mpg.txt"], "failed\\ holds %r"
          % os.listdir(failed))
    check(target_files(rig) == ["CASE.mpg", "CASE.mpg.txt", "a&amp;.mpg", "a&amp;.mpg.txt",
                                "failed", "good.mpg", "good.mpg.txt"],
          "target %r" % target_files(rig))
    check(rows["bad.mpg"]["status"] == "5" and rows["bad.mpg"]["meaning"] ==
          "mpeg2repair failed" and rows["bad.mpg"]["files"] == os.path.join(failed, "bad.mpg")
          and rows["bad.mpg"]["cause"] == CAUSE, "%r" % rows["bad.mpg"])
    check(rows["a&amp;.mpg"]["status"] == "0", "%r" % rows["a&amp;.mpg"])
    for name in ESCAPING + ["<b>x.mpg"]:
        check(rows.get(name, {}).get("meaning") == "not run: not a plain file name" and
              rows[name]["status"] == "", "%r: %r" % (name, rows.get(name)))
    check(rows["case.mpg"]["meaning"] == "not run: differs from CASE.mpg only in letter case",
          "%r" % rows["case.mpg"])
    check(rows["growing.mpg"]["meaning"] == "still being written", "%r" % rows["growing.mpg"])
    calls = rig.fake_calls("pc1") + rig.fake_calls("pc2")
    check(sorted(c.rsplit("\\", 1)[1].strip('"') for c in calls) ==
          ["CASE.mpg", "a&amp;.mpg", "bad.mpg", "good.mpg"], "first batch ran %r" % calls)
    check(build[4] == 1 and build[5] == "13 recordings: 1 failed, 8 not run, 3 repaired, "
          "1 still being written (warnings)", "%r" % (build,))
    # The page: the failure with its cause first, then the rows not run (still being written
    # among them) with what to do; the names that look like markup shown as text.
    page = check_final_page(rig, rig.last_page, 13, 3, 1, not_run=9)
    failures = page.texts["failures"]
    check(CAUSE in failures and "bad.mpg" in failures and failed in failures and
          "next to the files" in failures, "the failures shown: %r" % failures)
    check(failures.index("bad.mpg") < failures.index(CAUSE) < failures.index("<b>x.mpg"),
          "the failure, its cause, then the names not run: %r" % failures)
    check("plain Windows file name" in failures and "letter case" in failures and
          "still being written" in failures, "what to do about the rows not run: %r" % failures)
    cells = [d for _, d in page.cells]
    check("<b>x.mpg" in cells and "a&amp;.mpg" in cells, "names shown: %r" % cells)
    check(not any(t in ("b", "i", "script") for t, _ in page.tags),
          "the page has markup from a name: %r" % sorted({t for t, _ in page.tags}))

    # A second failure, a replaced and a settled recording, and one gone before its run.
    for pc in PCS:
        rig.install(pc, {"bad.mpg": 5, "vanish.mpg": 1})
    rig.recordings(["bad.mpg", "good.mpg", "growing.mpg", "vanish.mpg"], clear_target=False,
                   replace=["good.mpg", "growing.mpg"])
    build, rows = rig.run_batch(90)
    check(sorted(os.listdir(failed)) == ["bad (2).mpg", "bad (2).mpg.txt", "bad.mpg",
                                         "bad.mpg.txt", "good.mpg", "good.mpg.txt"],
          "failed\\ holds %r" % os.listdir(failed))
    check(rows["bad.mpg"]["files"] == os.path.join(failed, "bad (2).mpg"), "%r" % rows["bad.mpg"])
    check(rows["good.mpg"]["status"] == "0" and rows["good.mpg"]["files"] ==
          rig.target + "; an output made from an earlier state of the recording set aside as "
          + os.path.join(failed, "good.mpg"), "%r" % rows["good.mpg"])
    check(rows["growing.mpg"]["status"] == "0", "%r" % rows["growing.mpg"])
    check(rows["vanish.mpg"]["status"] == "1" and rows["vanish.mpg"]["meaning"] ==
          "the recording was not there", "%r" % rows["vanish.mpg"])
    check(target_files(rig) == ["CASE.mpg", "CASE.mpg.txt", "a&amp;.mpg", "a&amp;.mpg.txt",
                                "failed", "good.mpg", "good.mpg.txt", "growing.mpg",
                                "growing.mpg.txt"], "target %r" % target_files(rig))

    for pc in PCS:
        rig.install(pc, {})
    rig.recordings(["bad.mpg", "good.mpg", "growing.mpg"], clear_target=False)
    build, rows = rig.run_batch(90)
    check(rows["good.mpg"]["meaning"] == "the output already exists" and
          rows["good.mpg"]["status"] == "", "%r" % rows["good.mpg"])
    check(rows["bad.mpg"]["status"] == "0", "%r" % rows["bad.mpg"])
    check(os.path.exists(os.path.join(rig.target, "bad.mpg")), "bad.mpg not repaired")
    calls = rig.fake_calls("pc1") + rig.fake_calls("pc2")
    check(len(calls) == 1 and "bad.mpg" in calls[0], "third batch ran %r" % calls)
    check(build[4] == 0 and build[5] == "3 recordings: 1 repaired, 2 skipped",
          "%r" % (build,))


def case_not_delivered(rig):
    """The target takes no writes as a run ends: its row says `not delivered` and where.

    The run's files stay in its attempt folder, which the row names; the next batch, under
    /LOGONLY, repairs the recording to its log (the log says it is done, and is all that is
    claimed or set aside). Attempt folders that an earlier master database left under this
    database's next build numbers are never used."""
    for pc in PCS:
        rig.install(pc, {"bad.mpg": 5})
    rig.recordings(["slow.mpg", "late.mpg"])
    attempts = os.path.join(rig.target, ".ombravel-attempts")
    number = len(rig.builds("file"))
    planted = ["%s-%d" % (pc, number + n) for pc in PCS for n in range(1, 6)]
    for attempt in planted:
        os.makedirs(os.path.join(attempts, attempt))
    files_before = len(rig.builds("file"))
    for hold in (rig.hold, rig.hold_late):
        open(hold, "w").close()
    before = rig.start_batch()
    rig.wait(lambda: len([b for b in rig.builds("file")[files_before:] if b[3] is None and b[1]])
             == 2, 60, "both recordings run")
    rig.block_writes(rig.target, True)
    os.unlink(rig.hold)
    rig.wait(lambda: any(b[3] is not None for b in rig.builds("file")[files_before:]), 60,
             "slow.mpg's run ends")
    rig.block_writes(rig.target, False)
    os.unlink(rig.hold_late)
    build, rows = rig.finish_batch(before, 60)
    slow = rows["slow.mpg"]
    check(slow["status"] == "0" and slow["meaning"].startswith("not delivered: [Errno ") and
          os.path.join(rig.target, "slow.mpg") in slow["meaning"], "%r" % slow)
    check(os.path.dirname(slow["files"]) == attempts and
          os.path.exists(os.path.join(slow["files"], "slow.mpg")), "%r" % slow)
    check(rows["late.mpg"]["status"] == "0", "%r" % rows["late.mpg"])
    check(target_files(rig) == ["late.mpg", "late.mpg.txt"], "target %r" % target_files(rig))
    check(build[4] == 1 and build[5] == "2 recordings: 1 not delivered, 1 repaired (warnings)",
          "%r" % (build,))

    rig.reconfigure(RETRY_MINUTES, "/LOGONLY")
    rig.recordings(["slow.mpg", "late.mpg", "bad.mpg"], clear_target=False)
    build, rows = rig.run_batch(90)
    check(rows["slow.mpg"]["status"] == "0" and rows["slow.mpg"]["files"] == rig.target,
          "%r" % rows["slow.mpg"])
    check(rows["late.mpg"]["meaning"] == "the output already exists", "%r" % rows["late.mpg"])
    check(rows["bad.mpg"]["files"] == os.path.join(rig.target, "failed", "bad.mpg.txt"),
          "%r" % rows["bad.mpg"])
    check(target_files(rig) == ["failed", "late.mpg", "late.mpg.txt", "slow.mpg.txt"],
          "target %r" % target_files(rig))
    check(os.listdir(os.path.join(rig.target, "failed")) == ["bad.mpg.txt"],
          "failed\\ %r" % os.listdir(os.path.join(rig.target, "failed")))
    calls = rig.fake_calls("pc1") + rig.fake_calls("pc2")
    check(len(calls) == 4 and sum(" /LOGONLY " in c for c in calls) == 2, "runs %r" % calls)
    left = sorted(leftover_attempts(rig))
    check(left == sorted(planted + [os.path.basename(slow["files"])]) and
          not any(os.listdir(os.path.join(attempts, a)) for a in planted),
          "attempt folders %r" % left)
    shutil.rmtree(attempts)
    rig.reconfigure(RETRY_MINUTES)


def journal_lines(rig):
    """What the journals' folder in the target holds (its entries), and the files' lines."""
    folder = os.path.join(rig.target, ".ombravel-journal")
    entries = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    lines = []
    for root, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                lines += [line for line in f.read().split(b"\n") if line]
    return entries, lines


def held_in_loader(rig, pc):
    """Whether the PC's run waits in the loader script (a recording named *slow.mpg)."""
    worker = rig.workers.get(pc)
    return worker is not None and any(
        b"loader.sh" in read_bytes("/proc/%d/cmdline" % p) for p in descendants(worker.pid))


def runs_of_name(rig, name):
    calls = rig.fake_calls("pc1") + rig.fake_calls("pc2")
    return sum(name in c for c in calls)


def journal_done(rig):
    """How many runs the journals show repaired."""
    return sum(b'"outcome": "repaired"' in line for line in journal_lines(rig)[1])


def held_runs(rig):
    """recording -> attempt of each build that runs now."""
    got = rig.query("SELECT w.name || '-' || b.number, p.value, t.value FROM builds b "
                    "JOIN workers w ON w.id = b.workerid JOIN build_properties p "
                    "ON p.buildid = b.id AND p.name = 'recording' JOIN build_properties t "
                    "ON t.buildid = b.id AND t.name = 'batch_tag' WHERE b.complete_at IS NULL")
    return {json.loads(value): "%s-%s" % (attempt, json.loads(tag)) for attempt, value, tag in got}


def case_master_restarted(rig):
    """The master killed in the middle of a batch, twice, and started again: the batch finishes.

    Buildbot runs the batch again each time; the run cancels what the killed one had queued
    (none of that runs), keeps the two runs its journal shows done, repairs the rest, and the
    record gives every recording its run and names every attempt that the kills ended. A
    recording the journal shows done but replaced while the master was down is repaired again."""
    for pc in PCS:
        rig.install(pc, {})
    names = ["1-early.mpg", "2-early.mpg", "3-slow.mpg", "4-slow.mpg", "5-late.mpg"]
    contents = rig.recordings(names)
    open(rig.hold, "w").close()
    before = rig.start_batch()
    held = {}  # recording -> the attempts that the kills ended
    dead = []  # the batch builds that the kills ended
    for kill in (1, 2):
        rig.wait(lambda: journal_done(rig) == 2 and all(held_in_loader(rig, pc) for pc in PCS),
                 60, "two recordings done, both PCs held")
        running = held_runs(rig)
        check(sorted(running) == ["3-slow.mpg", "4-slow.mpg"], "held runs %r" % running)
        for name, attempt in running.items():
            held.setdefault(name, []).append(attempt)
        dead.append(rig.builds("batch")[before + kill - 1][0])
        rig.kill_master()
        killed = time.monotonic()
        # The PCs end their runs when the connection goes; released before that, a held run
        # could still go to its end (then the journal has it, as it should).
        end = time.monotonic() + 30
        while any(held_in_loader(rig, pc) for pc in PCS):
            check(time.monotonic() < end, "the PCs did not end their runs")
            time.sleep(0.1)
        if kill == 2:
            os.unlink(rig.hold)
            contents = rig.recordings(names, clear_target=False, replace=["2-early.mpg"])
        log("master killed (%d) with two runs done and two held; started again" % kill)
        rig.run_master()
        up = time.monotonic()
    build, rows = rig.finish_batch(before + 2, 120)
    ended = time.monotonic()
    check(build[4] == 0 and build[5] == "5 recordings: 5 repaired", "batch %r" % (build,))
    failed = os.path.join(rig.target, "failed")
    stale = os.path.join(failed, "2-early.mpg")
    check(rows["2-early.mpg"]["files"] == rig.target + "; an output made from an earlier state "
          "of the recording set aside as " + stale and sorted(os.listdir(failed)) == [
              "2-early.mpg", "2-early.mpg.txt"], "replaced: %r" % rows["2-early.mpg"])
    shutil.rmtree(failed)
    check_repaired(rig, contents, rows, own_input=False)
    for name in names:
        row = rows[name]
        check(row["worker"] in PCS and row["meaning"] == "repaired" and row["seconds"] and
              row["attempts"] == "%s: 0" % row["worker"], "%s: %r" % (name, row))
        runs = 2 if name == "2-early.mpg" else 1
        check(runs_of_name(rig, name) == runs, "%s ran %d times" % (name, runs_of_name(rig, name)))
    # Every attempt that a kill ended and that left its folder is named, and only those the
    # kills ended. A build that a kill ended before its PC began the attempt (under load the PC
    # can still be setting it up) left no folder: it may be named or not.
    note = "; attempt that did not end before the master restarted, its folder left in "
    for name, attempts in held.items():
        folders = [os.path.join(rig.target, ".ombravel-attempts", a) for a in attempts]
        files = rows[name]["files"].split(note)
        left = [f for f in folders if os.path.isdir(f)]
        check(files[0] == rig.target and left and set(left) <= set(files[1:]) <= set(folders)
              and len(files[1:]) == len(set(files[1:])),
              "%s: %r (killed: %s)" % (name, rows[name], attempts))
    # The killed runs' requests: every one over, none started after a restart (the two held
    # ones had their one build, which the kill ended). The batch hands Buildbot only a few
    # recordings at a time, so 5-late.mpg may not have been requested yet when a kill came;
    # if it was, it is cancelled too.
    for batch, done_before in zip(dead, ({"1-early.mpg", "2-early.mpg"}, set())):
        requests = rig.query("SELECT r.id, r.complete, r.results FROM buildrequests r JOIN "
                             "buildsets s ON s.id = r.buildsetid WHERE s.parent_buildid = ?",
                             batch)
        cancelled = [r for r in requests if r[2] == 6]
        files = rig.query("SELECT p.property_value, r.results FROM buildrequests r JOIN "
                          "buildsets s ON s.id = r.buildsetid JOIN buildset_properties p ON "
                          "p.buildsetid = s.id AND p.property_name = 'recording' "
                          "WHERE s.parent_buildid = ?", batch)
        files = {json.loads(value)[0]: results for value, results in files}
        check(all(r[1] for r in requests) and
              {n for n, r in files.items() if r == 0} == done_before and
              {n for n, r in files.items() if r == 6} - {"5-late.mpg"} ==
              {"3-slow.mpg", "4-slow.mpg"} and len(files) == len(done_before) + len(cancelled)
              and set(files) <= set(names), "requests %r, recordings %r" % (requests, files))
        builds = rig.query("SELECT b.results FROM builds b JOIN buildrequests r ON r.id = "
                           "b.buildrequestid WHERE r.id IN (%s)" % ",".join(
                               str(r[0]) for r in cancelled))
        check(sorted(b[0] for b in builds) == [5, 5], "builds of cancelled requests %r" % builds)
    check(journal_lines(rig) == ([], []), "journal left: %r" % (journal_lines(rig),))
    # A batch with nothing to do has no journal to remove: every record build succeeded.
    rig.recordings([], clear_target=False)
    again, _ = rig.run_batch(60)
    check(again[4] == 0 and again[5] == "0 recordings: none", "next batch %r" % (again,))
    check(all(b[4] == 0 for b in rig.builds("record")), "record builds %r" % rig.builds("record"))
    log("figures: master killed twice; the batch run again ended %.1f s after the second kill, "
        "%.1f s after the master was up again; record: %s" % (ended - killed, ended - up,
                                                               "; ".join(
            "%s %s %s %ss%s" % (n, rows[n]["worker"], rows[n]["status"], rows[n]["seconds"],
                               " (killed attempts %s named)" % ", ".join(held[n])
                               if n in held else "") for n in names)))


def case_frozen_pc(rig):
    """A PC frozen in the middle of a run (its worker and its Wine stopped): given up in seconds.

    The batch drops the PC that does not answer its ping, the recording is repaired on the other
    PC, and when the frozen PC thaws its run replaces nothing."""
    for pc in PCS:
        rig.install(pc, {})
    contents = rig.recordings(["frozen-slow.mpg"])
    final = os.path.join(rig.target, "frozen-slow.mpg")
    open(rig.hold, "w").close()
    files_before = len(rig.builds("file"))
    before = rig.start_batch()
    victim = wait_running(rig, files_before, 60)
    rig.wait(lambda: held_in_loader(rig, victim), 30, "the run waits in the loader")
    frozen = pc_pids(rig, victim)
    for pid in frozen:
        os.kill(pid, signal.SIGSTOP)
    frozen_at = time.monotonic()
    os.unlink(rig.hold)  # the run goes on at once when the PC thaws
    log("%s frozen (%d processes)" % (victim, len(frozen)))
    try:
        rig.wait(lambda: any(b[1] == other(victim) for b in rig.builds("file")[files_before:]),
                 60, "the recording runs on the other PC")
        moved = time.monotonic() - frozen_at
        build, rows = rig.finish_batch(before, 60)
        ended = time.monotonic() - frozen_at
        output = os.stat(final)
    finally:
        for pid in frozen:
            try:
                os.kill(pid, signal.SIGCONT)
            except OSError:
                pass
    check_repaired(rig, contents, rows, own_input=False)
    row = rows["frozen-slow.mpg"]
    check(row["worker"] == other(victim) and "lost attempt, its folder left in " + os.path.join(
        rig.target, ".ombravel-attempts", victim + "-") in row["files"], "%r" % row)
    check(moved < PING_SECONDS + PING_LIMIT_SECONDS + 10, "held for %.1f s" % moved)
    check(build[4] == 0, "batch %r" % (build,))
    # Thawed: the worker finds its connection gone and connects again; its run, ended or gone
    # on to its end, leaves the output as it was.
    rig.wait(lambda: victim in rig.connected(), 60, victim + " connects again")
    rig.wait(lambda: not descendants(rig.workers[victim].pid), 60, "the thawed run is over")
    after = os.stat(final)
    check((after.st_ino, after.st_mtime_ns) == (output.st_ino, output.st_mtime_ns),
          "the output was replaced")
    check_repaired(rig, contents, rows, own_input=False)
    log("figures: frozen PC: its recording ran on the other PC %.1f s after the freeze, the "
        "batch ended after %.1f s (ping every %d s, %d s limit); the thawed PC's run %s"
        % (moved, ended, PING_SECONDS, PING_LIMIT_SECONDS,
           "went on to its end" if runs_of_name(rig, "frozen-slow.mpg") == 2 else "was ended"))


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
    """Not a check: the nine recordings on one worker, for the wall-time figure."""
    (only,) = rig.workers
    rig.install(only)
    rig.recordings(NAMES + [ENDS], inputs={ENDS: ENDS_INPUT})
    files_before = len(rig.builds("file"))
    build, rows = rig.run_batch(400)
    check(all(r["status"] == ("5" if n == ENDS else "0") for n, r in rows.items()),
          "one worker: %r" % rows)
    log("figures: one worker, 9 recordings: batch %d s (two workers: %d s)"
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
    parser.add_argument("--screenshot", default="",
                        help="a PNG of the final page of the real recordings' batch")
    parser.add_argument("--only", default="")
    parser.add_argument("--limit", type=int, default=0,
                        help="seconds after which the test stops itself and ends what it started")
    args = parser.parse_args()
    args.prefixes = os.path.abspath(args.prefixes)
    args.bin = os.path.abspath(args.bin)
    os.makedirs(args.prefixes, exist_ok=True)
    rig = Rig(args)
    cases = [case_start_refused, case_names, case_status6_once, case_lost_pc,
             case_worker_alone, case_stuck_start, case_failed_then_repaired,
             case_not_delivered, case_master_restarted, case_frozen_pc, case_retry_bounded,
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
