"""A batch of recordings repaired with Ombravel over several Windows PCs, one build per
recording. Loaded by master.cfg; every setting comes from the settings file (settings.ini).

Builders:
  batch   runs on the master itself (a local worker that holds no desktop): lists the
          recordings through a "list" build, starts one "file" build per recording, retries a
          recording that ended with status 6 once on another PC, and has the record written.
          A retry that no other connected PC can take, or that has not started within
          retry_minutes, is cancelled and reported, so the batch always ends.
  list    on a PC: sets aside attempt folders that lost PCs left in earlier batches, then lists
          the source folder with the worker's own listdir and stat commands (files only). A
          name that is not a plain Windows file name, one that differs from an earlier name
          only in letter case, and a recording changed within settle_minutes are not run, and
          the record says why. It also reads the batch's journal (see below).
  file    on a PC: repairs one recording with repair_one.py (sent once per PC connection).
  record  on a PC: writes the batch's record into the target folder.
While a batch runs it pings its PCs every ping_seconds and drops the connection of one that does
not answer within ping_limit_seconds (a frozen PC): Buildbot then runs its recording elsewhere.
Each run that ends is noted in the batch's journal in the target folder; when the master was
restarted in the middle of a batch, Buildbot runs the batch again, which cancels what the killed
run had left queued, keeps what its journal says was done (but a recording replaced since), and
repairs the rest.
The batch step itself writes the report page (report_page.py) into page_folder, the target
folder as the master reaches it, while the batch runs and when it ends.
Each PC worker has max_builds=1: one desktop, one run at a time.
"""
import configparser
import datetime
import fnmatch
import hashlib
import json
import os
import re
import shlex
import stat
import time
import weakref

from twisted.internet import defer, task
from twisted.python import failure, log

from buildbot.plugins import changes, schedulers, steps, util, worker
from buildbot.process import buildstep, remotecommand, remotetransfer
from buildbot.data import resultspec
from buildbot.process.properties import Properties
from buildbot.process.results import EXCEPTION, FAILURE, RETRY, SUCCESS, WARNINGS
from buildbot.util import asyncSleep

from repair_one import ATTEMPTS, FAILED, JOURNAL, plain_file_name
import report_page
from report_page import SET_ASIDE

RESULT_PREFIX = "OMBRAVEL-RESULT "
HELPER = "repair_one.py"
LOCAL_WORKER = "batch-master"
DESKTOP_BLOCKED = 6
# How often a queued retry is looked at: whether a PC that may take it is still connected.
RETRY_POLL_SECONDS = 1.0
# Beyond Ombravel's time limit, how long a run's build may last before Buildbot ends it.
RUN_GRACE_SECONDS = 900
# How often the batch looks for a build whose PC went away just as it started, and how long
# such a build must have been seen before it is given up and its recording built again.
STUCK_POLL_SECONDS = 2.0
STUCK_SECONDS = 10.0
# Recordings in Buildbot's queue at once, per connected PC: one running, one waiting to start
# the moment the PC is free. The rest wait in the batch, which costs Buildbot nothing.
QUEUED_PER_PC = 2

MEANINGS = {
    0: "repaired",
    1: "the command line was refused",
    2: "mpeg2repair could not be started or driven",
    3: "aborted",
    4: "an error stopped the run",
    5: "mpeg2repair failed",
    6: "the desktop could not be typed into",
    7: "the recording is still being written",
}
# Outcomes that leave nothing to do: the batch is a success when every row has one.
DONE = ("repaired", "skipped", "repaired elsewhere", SET_ASIDE, "still being written")


def meaning(status):
    if isinstance(status, int) and status < 0:
        return "ended by signal %d" % -status
    return MEANINGS.get(status, "unknown exit status")


def load_settings(path):
    """Reads the settings file. Passwords may instead come from the environment:
    OMBRAVEL_WORKER_PASSWORD_<worker name> and OMBRAVEL_START_PASSWORD."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # worker names keep their case
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    batch = parser["batch"]
    settings = {
        "source": batch["source"],
        "target": batch["target"],
        "pattern": batch.get("pattern", "*.mpg"),
        "ombravel": batch["ombravel"],
        "switches": batch.get("switches", ""),
        "timeout": batch.getint("timeout", 3600),
        "retry_minutes": batch.getfloat("retry_minutes", 30),
        "settle_minutes": batch.getfloat("settle_minutes", 10),
        "ping_seconds": batch.getfloat("ping_seconds", 60),
        "ping_limit_seconds": batch.getfloat("ping_limit_seconds", 30),
        "worker_python": batch.get("worker_python", "python"),
        "command_prefix": shlex.split(batch.get("command_prefix", "")),
        "program_drive": batch.get("program_drive", ""),
        "port": batch.getint("port", 9989),
        "interface": batch.get("interface", ""),
        "tls_certificate": batch.get("tls_certificate", ""),
        "tls_key": batch.get("tls_key", ""),
        "nightly": batch.get("nightly", ""),
        "page_folder": batch.get("page_folder", "") or batch["target"],
        "page_seconds": batch.getfloat("page_seconds", report_page.PAGE_SECONDS),
        "log_days": batch.getfloat("log_days", 30),
        "start_user": batch.get("start_user", "batch"),
        "start_password": os.environ.get("OMBRAVEL_START_PASSWORD") or batch.get(
            "start_password", ""),
        "workers": {},
    }
    for name, password in (parser["workers"].items() if parser.has_section("workers") else []):
        settings["workers"][name] = os.environ.get("OMBRAVEL_WORKER_PASSWORD_" + name) or password
    if not settings["workers"]:
        raise ValueError("the settings name no worker ([workers] name = password)")
    for name, password in settings["workers"].items():
        if not password:
            raise ValueError("worker %s has no password" % name)
    if not settings["start_password"]:
        raise ValueError("no start_password (or OMBRAVEL_START_PASSWORD) is set")
    if settings["timeout"] < 1:
        raise ValueError("timeout must be 1 or more seconds")
    if not settings["retry_minutes"] > 0:
        raise ValueError("retry_minutes must be more than 0")
    if not settings["settle_minutes"] >= 0:
        raise ValueError("settle_minutes must be 0 or more")
    if not (settings["ping_seconds"] > 0 and settings["ping_limit_seconds"] > 0):
        raise ValueError("ping_seconds and ping_limit_seconds must be more than 0")
    if not settings["page_seconds"] >= 1:
        raise ValueError("page_seconds must be 1 or more")
    if not settings["log_days"] > 0:
        raise ValueError("log_days must be more than 0")
    if bool(settings["tls_certificate"]) != bool(settings["tls_key"]):
        raise ValueError("tls_certificate and tls_key go together: give both or neither")
    return settings


def endpoint_text(value):
    """A value inside a Twisted endpoint description: its colons and backslashes escaped."""
    return value.replace("\\", "\\\\").replace(":", "\\:")


def listen_endpoint(settings):
    """Where the master listens for the PCs and start_batch.py: TLS when the settings name a
    certificate (the PCs trust that certificate alone), plain PB otherwise."""
    if settings["tls_certificate"]:
        text = "ssl:%d:privateKey=%s:certKey=%s" % (
            settings["port"], endpoint_text(settings["tls_key"]),
            endpoint_text(settings["tls_certificate"]))
    else:
        text = "tcp:%d" % settings["port"]
    if settings["interface"]:
        text += ":interface=" + endpoint_text(settings["interface"])
    return text


def ombravel_command(settings):
    """Ombravel with its switches as a list: /BATCH once, /TIMEOUT from the settings unless
    the switches hold one of their own, and /SETTLE with the whole minutes of settle_minutes
    (when 1 or more) unless the switches hold one: Ombravel itself then refuses a recording
    written to since repair_one.py looked at it."""
    switches = shlex.split(settings["switches"], posix=False)
    switches = [s for s in switches if s.upper() != "/BATCH"]
    if not any(s.upper() == "/TIMEOUT" for s in switches):
        switches += ["/TIMEOUT", str(settings["timeout"])]
    settle = int(settings.get("settle_minutes", 0))
    if settle >= 1 and not any(s.upper() == "/SETTLE" for s in switches):
        switches += ["/SETTLE", str(settle)]
    return settings["command_prefix"] + [settings["ombravel"], "/BATCH"] + switches


def run_limit(settings):
    """The longest a run may last: Ombravel's /TIMEOUT as the command passes it, or the setting
    when that is not a number, plus the grace its build is given."""
    command = ombravel_command(settings)
    seconds = settings["timeout"]
    for i, arg in enumerate(command[:-1]):
        if arg.upper() == "/TIMEOUT" and command[i + 1].isdigit():
            seconds = int(command[i + 1])
    return seconds + RUN_GRACE_SECONDS


def attempt_folder(target, attempt):
    """TARGET/.ombravel-attempts/ATTEMPT, with the separator the target path uses."""
    sep = "\\" if "\\" in target else "/"
    return target.rstrip(sep) + sep + ATTEMPTS + sep + attempt


def attempt_id(worker_name, number, tag):
    """An attempt's folder name: the PC, the build's number and the batch's tag (the hex of the
    second the batch started), so that a new master database, whose build numbers start again,
    never meets the folders of the old one."""
    return "%s-%s-%s" % (worker_name, number, tag)


def attempt_tag(seconds):
    return "%08x" % int(seconds)


def attempt_worker(attempt):
    """The PC of an attempt folder's name (also of one without a tag)."""
    found = re.match(r"^(.*)-\d+-[0-9a-f]{8}$", attempt) or re.match(r"^(.*)-\d+$", attempt)
    return found.group(1) if found else attempt


def is_recording(name, pattern):
    return fnmatch.fnmatchcase(name.lower(), pattern.lower())


def sort_out(listed, settle_seconds, now):
    """Of the listed recordings ((name, modification time), in the listing's order), the names
    to run, and (name, why) for the others: not a plain Windows file name; equal to an earlier
    name when letter case is ignored (both would be one file on the PCs' share); or changed
    less than settle_seconds before now."""
    run, held, first = [], [], {}
    for name, mtime in listed:
        if not plain_file_name(name):
            held.append((name, "not run: not a plain file name"))
        elif name.upper() in first:
            held.append((name, "not run: differs from %s only in letter case"
                         % first[name.upper()]))
        else:
            first[name.upper()] = name
            if now - mtime < settle_seconds:
                held.append((name, "still being written"))
            else:
                run.append(name)
    return run, held


def held_row(name, why):
    """The row of a recording the listing did not run."""
    outcome = why if why == "still being written" else "not run"
    return {"name": name, "worker": "", "status": "", "outcome": outcome, "meaning": why,
            "cause": "", "seconds": "", "files": "", "attempts": ""}


RECORD_COLUMNS = ("recording", "worker", "status", "meaning", "cause", "seconds", "files",
                  "attempts")
RECORD_FIELDS = ("name",) + RECORD_COLUMNS[1:]  # the row's keys, in the columns' order
ESCAPES = {"\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n"}


def record_field(value):
    """A field as the record writes it: backslash, tab, CR and LF as \\\\, \\t, \\r and \\n, so
    that a row always has its columns and reads back exactly."""
    return "".join(ESCAPES.get(c, c) for c in str(value))


def read_record(text):
    """The rows of a record (column name -> field), fields read back as they were given."""
    unescape = {v[1]: k for k, v in ESCAPES.items()}
    lines = text.split("\n")
    header = lines[0].split("\t")
    return [dict(zip(header, (re.sub(r"\\(.)", lambda m: unescape.get(m.group(1), m.group(0)), f)
                              for f in line.split("\t"))))
            for line in lines[1:] if line]


def record_text(rows):
    """The morning record: one line per recording, tab-separated, UTF-8."""
    lines = ["\t".join(RECORD_COLUMNS)]
    for row in rows:
        lines.append("\t".join(record_field(row.get(k, "")) for k in RECORD_FIELDS))
    return "\n".join(lines) + "\n"


def batch_result(rows):
    """SUCCESS when every recording needs nothing more, else WARNINGS."""
    return SUCCESS if all(r["outcome"] in DONE for r in rows) else WARNINGS


def summary(rows, set_aside=0):
    counts = {}
    recordings = [r for r in rows if r["outcome"] != SET_ASIDE]
    for row in recordings:
        counts[row["outcome"]] = counts.get(row["outcome"], 0) + 1
    parts = ["%d %s" % (counts[k], k) for k in sorted(counts)]
    text = "%d recordings: %s" % (len(recordings), ", ".join(parts) if parts else "none")
    if set_aside:
        text += "; %d lost attempts set aside in %s" % (set_aside, FAILED)
    return text


def add_files(row, notes):
    """Appends notes on where more of the recording's files are to the row's files."""
    row["files"] = "; ".join(([row["files"]] if row.get("files") else []) + list(notes))


def set_aside_rows(rows, set_aside):
    """Notes the attempt folders that lost PCs had left and that this batch set aside (attempt
    -> {"folder": where it is now, "names": the recordings in it}) on the rows of their
    recordings; an attempt whose recording is not in this batch gets a row of its own.
    Returns the new rows."""
    by_name = {r["name"]: r for r in rows}
    new = []
    for attempt in sorted(set_aside):
        folder = set_aside[attempt]["folder"]
        note = "an earlier lost attempt (%s) set aside in %s" % (attempt, folder)
        names = set_aside[attempt]["names"] or [""]
        for name in names:
            if name in by_name:
                add_files(by_name[name], [note])
            else:
                row = {"name": name, "worker": attempt_worker(attempt), "status": "",
                       "outcome": SET_ASIDE, "meaning": "an earlier lost attempt, set aside",
                       "seconds": "", "files": folder, "attempts": attempt}
                by_name[name] = row
                new.append(row)
    return new


def row_from(result, worker_name, attempts):
    """One record row from repair_one.py's result (None when the build gave none)."""
    if result is None:
        return {"name": "", "worker": worker_name, "status": "", "outcome": "no result",
                "meaning": "the build ended without a result", "seconds": "", "files": "",
                "attempts": attempts}
    if result.get("outcome") == "skipped":
        return {"name": result["name"], "worker": worker_name, "status": "",
                "outcome": "skipped", "meaning": result.get("detail", ""), "seconds": "",
                "files": "", "attempts": attempts}
    if result.get("outcome") in WITHOUT_STATUS:
        return row_without_status(result, worker_name, attempts)
    status = result["status"]
    outcome = result["outcome"]
    if status == DESKTOP_BLOCKED:
        outcome = "desktop blocked"
    files = result.get("files", "")
    if result.get("left"):
        files = (files + "; " if files else "") + "also " + result["left"]
    row = {"name": result["name"], "worker": worker_name, "status": status,
           "outcome": outcome, "meaning": meaning(status) if status else outcome,
           "cause": result.get("cause", ""),
           "seconds": result.get("seconds", ""), "files": files, "attempts": attempts}
    add_files(row, result.get("notes", []))
    return row


# Outcomes of repair_one.py that have a meaning of their own, whatever Ombravel's status.
WITHOUT_STATUS = {
    "not run": lambda r: "not run: " + r.get("detail", ""),
    "not delivered": lambda r: "not delivered: " + r.get("detail", ""),
    "not there": lambda r: "the recording was not there",
    "still being written": lambda r: "still being written",
}


def row_without_status(result, worker_name, attempts):
    """The row of a run that gave no output for a reason of its own (see WITHOUT_STATUS); the
    status is Ombravel's when it ran, and files says where the run's files are."""
    row = {"name": result["name"], "worker": worker_name, "status": result.get("status", ""),
           "outcome": result["outcome"], "meaning": WITHOUT_STATUS[result["outcome"]](result),
           "cause": result.get("cause", ""), "seconds": result.get("seconds", ""),
           "files": result.get("files", ""),
           "attempts": attempts}
    add_files(row, result.get("notes", []) + (["also " + result["left"]]
                                              if result.get("left") else []))
    return row


def journal_rows(entries):
    """name -> the record row of each recording that the batch's journal shows ran to its end
    (repaired, or failed with a status but 6, which is tried again): a batch run again after a
    restart of the master keeps these and runs only the others. The row is that of the run that
    gave the output; its attempts are the runs the journal shows ended with a status."""
    runs = {}
    for entry in entries:
        if "status" in entry:
            runs.setdefault(entry["name"], []).append(entry)
    rows = {}
    for name, tried in runs.items():
        final = [e for e in tried if e.get("outcome") == "repaired"] or [
            e for e in tried if e.get("outcome") == "failed" and e.get("status") != DESKTOP_BLOCKED]
        if not final:
            continue
        attempts = "; ".join("%s: %s" % (e.get("worker", ""), e.get("status", e.get("outcome")))
                             for e in tried)
        rows[name] = row_from(final[0], final[0].get("worker", ""), attempts)
    return rows


def journal_killed(entries):
    """recording -> the attempts that the journal shows started and never ended: their runs were
    cut off (the master, or the PC, went), also by an earlier restart of the same batch."""
    ended = {e.get("attempt") for e in entries if e.get("outcome") != "started"}
    killed = {}
    for e in entries:
        if e.get("outcome") == "started" and isinstance(e.get("attempt"), str) and (
                e["attempt"] not in ended):
            killed.setdefault(e["name"], []).append(e["attempt"])
    return killed


def killed_notes(rows, killed, target):
    """Names, on the rows of their recordings, the attempts that did not end before the master
    restarted (recording -> attempts, each named once): their folders are left until a later
    batch sets them aside."""
    for row in rows:
        add_files(row, ["attempt that did not end before the master restarted, its folder left "
                        "in " + attempt_folder(target, a)
                        for a in dict.fromkeys(killed.get(row["name"], []))])


def batch_key(build):
    """The batch's own key, the same when Buildbot runs the batch again after a restart (the
    same request) and never the same for two batches: the request's submission time and id."""
    request = build.requests[0]
    return "%d-%d" % (request.submittedAt or 0, request.id)


@defer.inlineCallbacks
def answers(conn, limit, reactor):
    """Whether the worker behind the connection answers a ping within limit seconds. A ping
    that fails otherwise counts as an answer: the connection is going, and Buildbot sees to it."""
    try:
        yield conn.remotePrint(message="ping").addTimeout(limit, reactor)
    except defer.TimeoutError:
        return False
    except Exception:
        pass
    return True


def drop_connection(conn):
    """Ends the connection at once, without waiting for a peer that does not read."""
    transport = conn.mind.broker.transport if conn.mind else None
    if transport is None:
        return
    if hasattr(transport, "abortConnection"):
        transport.abortConnection()
    else:
        conn.loseConnection()


@defer.inlineCallbacks
def ping_workers(master, names, limit, dropped):
    """Pings the named workers that are connected, all at once, and drops the connection of
    each one that does not answer within limit seconds (its name is added to dropped)."""
    conns = [(n, c) for n, c in list(master.workers.connections.items()) if n in names]
    got = yield defer.gatherResults([answers(c, limit, master.reactor) for _, c in conns])
    for (name, conn), answered in zip(conns, got):
        if not answered and master.workers.connections.get(name) is conn:
            log.msg("worker %s did not answer a ping within %g s: dropping it" % (name, limit))
            dropped.append(name)
            drop_connection(conn)


def watch_workers(master, names, every, limit, dropped):
    """Pings the workers every `every` seconds until the returned loop is stopped."""
    loop = task.LoopingCall(ping_workers, master, names, limit, dropped)
    loop.clock = master.reactor
    loop.start(every, now=False).addErrback(log.err, "pinging the workers")
    return loop


@defer.inlineCallbacks
def batch_alive(builder, worker_for_builder, request):
    """False for a request of a batch whose build is over (a master killed in the middle of a
    batch leaves them): it never starts; the batch that Buildbot runs again cancels it."""
    buildset = yield builder.master.data.get(("buildsets", request.bsid))
    parent = buildset and buildset.get("parent_buildid")
    if not parent:
        return True
    build = yield builder.master.data.get(("builds", parent))
    return bool(build) and not build["complete"]


def file_can_start(builder, worker_for_builder, request):
    if not not_avoided(builder, worker_for_builder, request):
        return defer.succeed(False)
    return batch_alive(builder, worker_for_builder, request)


def parse_result(stdout):
    for line in stdout.splitlines():
        if line.startswith(RESULT_PREFIX):
            return json.loads(line[len(RESULT_PREFIX):])
    return None


@defer.inlineCallbacks
def feed(items, start, bound, clock, poll=RETRY_POLL_SECONDS):
    """Calls start(item) for every item in turn, with at most bound() of the deferreds it
    returns unfired at once; bound is asked again whenever one fires and every `poll` seconds
    (PCs come and go). Returns their results in the order of items; the first failure is
    raised once all have ended."""
    results = [None] * len(items)
    running = {}
    wake = []

    def ended(result, i):
        results[i] = result
        del running[i]
        if wake and not wake[-1].called:
            wake[-1].callback(None)

    index = 0
    while index < len(items) or running:
        while index < len(items) and len(running) < bound():
            running[index] = d = defer.maybeDeferred(start, items[index])
            d.addBoth(ended, index)
            index += 1
        if not running and index >= len(items):
            break
        wake[:] = [defer.Deferred()]
        timer = clock.callLater(poll, lambda w=wake[-1]: w.called or w.callback(None))
        yield wake[-1]
        if timer.active():
            timer.cancel()
    for result in results:
        if isinstance(result, failure.Failure):
            result.raiseException()
    return results


def retries_first(builder, requests):
    """The next file build: a status-6 retry before any new recording, otherwise the oldest."""
    for request in requests:
        if request.properties.getProperty("avoid_worker"):
            return request
    return requests[0] if requests else None


def stuck_in_start(builds, first_seen, now, grace=STUCK_SECONDS):
    """The builds to give up: each not finished, never connected to its worker (its worker
    went away while Buildbot prepared or pinged it), and seen so for `grace` seconds. Buildbot
    would leave such a build "preparing worker" for ever, and the batch waiting for it.
    first_seen (build id -> when it was first seen stuck) is kept by the caller."""
    stuck = {b.buildid: b for b in builds
             if not b.finished and b.conn is None and b.buildid is not None and
             getattr(b.workerforbuilder, "worker", None) is None}
    for buildid in list(first_seen):
        if buildid not in stuck:
            del first_seen[buildid]
    for buildid in stuck:
        first_seen.setdefault(buildid, now)
    return [stuck[i] for i in sorted(stuck) if now - first_seen[i] >= grace]


class ListRecordings(buildstep.BuildStep):
    """Lists the source folder with the worker's listdir command (no console, no code page),
    and keeps the names that match the pattern and are files (the worker's stat command)."""
    name = "list recordings"

    def __init__(self, source, pattern, settle_minutes=0, **kwargs):
        super().__init__(**kwargs)
        self.source = source
        self.pattern = pattern
        self.settle_minutes = settle_minutes

    @defer.inlineCallbacks
    def is_file(self, name):
        cmd = remotecommand.RemoteCommand(
            "stat", {"file": self.build.path_module.join(self.source, name)})
        yield self.runCommand(cmd)
        if cmd.didFail() or not stat.S_ISREG(cmd.updates["stat"][-1][stat.ST_MODE]):
            return None
        return cmd.updates["stat"][-1]

    @defer.inlineCallbacks
    def run(self):
        cmd = remotecommand.RemoteCommand("listdir", {"dir": self.source})
        yield self.runCommand(cmd)
        if cmd.didFail():
            self.descriptionDone = "the source folder could not be listed"
            return FAILURE
        listed = []
        for n in sorted(n for n in cmd.updates["files"][-1] if is_recording(n, self.pattern)):
            got = yield self.is_file(n)
            if got:
                listed.append((n, got[stat.ST_MTIME]))
        names, held = sort_out(listed, self.settle_minutes * 60, time.time())
        self.setProperty("recordings", names, "ListRecordings")
        self.setProperty("held_back", held, "ListRecordings")
        yield self.addCompleteLog("recordings", "\n".join(names) + "\n")
        self.descriptionDone = "%d recordings" % len(names)
        return SUCCESS


class RunBatch(buildstep.BuildStep):
    """Runs the whole batch from the master: one file build per recording, scheduled by
    Buildbot over the free PCs, with no more recordings in Buildbot's queue at once than
    queue_bound() (Buildbot's cost per build start grows with its queue)."""
    name = "batch"
    warnOnWarnings = True  # a recording not repaired marks the whole batch

    def __init__(self, file_workers, target, retry_minutes, ping=(60, 30), page_folder="",
                 page_seconds=report_page.PAGE_SECONDS, **kwargs):
        super().__init__(**kwargs)
        self.file_workers = file_workers
        self.target = target
        self.retry_minutes = retry_minutes
        self.ping = ping  # (every, limit) in seconds
        self.done = {}  # recordings that the journal shows done -> their rows
        self.page_folder = page_folder or target
        self.page_seconds = page_seconds
        self.page = None

    def batch_tag(self):
        if not getattr(self, "tag", None):
            self.tag = attempt_tag(time.time())
        return self.tag

    def scheduler(self, name):
        return self.master.scheduler_manager.namedServices[name]

    def start(self, scheduler_name, props):
        """Starts a build of the named Triggerable scheduler. Returns the deferred ids
        (buildset id, {builder id: build request id}) and the deferred end."""
        properties = Properties()
        for key, value in props.items():
            properties.setProperty(key, value, "batch")
        properties.setProperty("batch_tag", self.batch_tag(), "batch")
        properties.setProperty("batch_key", batch_key(self.build), "batch")
        ids, done = self.scheduler(scheduler_name).trigger(
            waited_for=True, sourcestamps=[], set_props=properties,
            parent_buildid=self.build.buildid, parent_relationship="batch")
        if scheduler_name == "file" and self.page:
            ids.addCallback(self.page.requested, props["recording"])
        return ids, done

    @defer.inlineCallbacks
    def outcome(self, brids):
        """The properties (name -> value) of the request's last build, the worker it ran on,
        and the attempts of the builds whose worker was lost (their folders may be left)."""
        builds = []
        for brid in brids.values():
            builds += (yield self.master.data.get(("buildrequests", brid, "builds")))
        builds.sort(key=lambda b: b["buildid"])
        lost = []
        for b in builds:
            if b["results"] == RETRY:
                got = yield self.master.data.get(("workers", b["workerid"]))
                # The tag the build was given (a request of an earlier batch has that one's).
                tag = (yield self.master.data.get(("builds", b["buildid"], "properties")))
                tag = tag.get("batch_tag", [self.batch_tag()])[0]
                lost.append(attempt_id(got["name"] if got else b["workerid"], b["number"], tag))
        if not builds:
            return {}, "", lost
        got = yield self.master.data.get(("builds", builds[-1]["buildid"], "properties"))
        values = {k: v[0] for k, v in got.items()}
        return values, values.get("workername", ""), lost

    @defer.inlineCallbacks
    def trigger(self, scheduler_name, props):
        """Starts a build and waits for it; returns what outcome() tells of it."""
        ids, done = self.start(scheduler_name, props)
        yield ids
        _, brids = yield done
        return (yield self.outcome(brids))

    @defer.inlineCallbacks
    def trigger_retry(self, props, avoid):
        """Starts a retry that must not run on `avoid` and waits for it, while it may start: a
        retry that is not running when no other PC is connected, or that has waited
        retry_minutes, is cancelled. Returns outcome()'s values and why it was cancelled."""
        ids, done = self.start("file", dict(props, avoid_worker=avoid))
        _, brids = yield ids
        queued = self.master.reactor.seconds()
        why = ""
        while not done.called:
            yield asyncSleep(RETRY_POLL_SECONDS, self.master.reactor)
            if done.called:
                break
            running = False
            for brid in brids.values():
                builds = yield self.master.data.get(("buildrequests", brid, "builds"))
                running = running or any(not b["complete"] for b in builds)
            if running:
                continue
            if not self.other_workers(avoid):
                why = "no other worker to take the retry"
            elif self.master.reactor.seconds() - queued >= self.retry_minutes * 60:
                why = "the retry did not start within %g minutes" % self.retry_minutes
            if why:
                for brid in brids.values():
                    yield self.master.data.control("cancel", {"reason": why},
                                                   ("buildrequests", brid))
                break
        _, brids = yield done
        values, worker_name, lost = yield self.outcome(brids)
        return values, worker_name, lost, why

    @defer.inlineCallbacks
    def give_up_stuck(self, first_seen):
        """Ends the builds stuck in their start (see stuck_in_start) and gives their requests
        back to Buildbot, which builds them again on a PC that is there."""
        builders = [self.master.botmaster.builders[name] for name in ("list", "file", "record")
                    if name in self.master.botmaster.builders]
        builds = [b for builder in builders for b in builder.building]
        for build in stuck_in_start(builds, first_seen, self.master.reactor.seconds()):
            log.msg("build %d: its worker went away as it started; built again"
                    % build.buildid)
            first_seen.pop(build.buildid, None)
            build.finished = True
            for builder in builders:
                if build in builder.building:
                    builder.building.remove(build)
            yield self.master.data.updates.setBuildStateString(
                build.buildid, "its worker went away as it started")
            yield self.master.data.updates.finishBuild(build.buildid, EXCEPTION)
            yield self.master.data.updates.unclaimBuildRequests([r.id for r in build.requests])

    def watch_stuck(self):
        """Looks for stuck builds every STUCK_POLL_SECONDS while the batch runs."""
        first_seen = {}

        def look():
            d = self.give_up_stuck(first_seen)
            d.addErrback(log.err, "while looking for builds stuck in their start")
            return d

        watch = task.LoopingCall(look)
        watch.clock = self.master.reactor
        watch.start(STUCK_POLL_SECONDS, now=False)
        return watch

    def queue_bound(self):
        """How many recordings may be in Buildbot's queue (running or waiting): two per
        connected PC, and two while none is connected."""
        return QUEUED_PER_PC * max(1, len(self.other_workers(None)))

    def other_workers(self, worker_name):
        connected = self.master.workers.connections
        return [w for w in self.file_workers if w != worker_name and w in connected]

    @defer.inlineCallbacks
    def take_over(self):
        """Cancels every request left by a batch whose build is over (a master killed in the
        middle of a batch: Buildbot runs the batch again, and would run the dead run's requests
        beside it). Returns the attempts those requests' builds had when the kill ended them,
        by recording."""
        killed = {}
        parents = {}
        waiting = yield self.master.data.get(
            ("buildrequests",), filters=[resultspec.Filter("complete", "eq", [False])])
        for request in waiting:
            bsid = request["buildsetid"]
            if bsid not in parents:
                buildset = yield self.master.data.get(("buildsets", bsid))
                parents[bsid] = buildset and buildset.get("parent_buildid")
            parent = parents[bsid]
            if not parent or parent == self.build.buildid:
                continue
            build = yield self.master.data.get(("builds", parent))
            if build and not build["complete"]:
                continue  # a batch that still runs beside this one
            yield self.master.data.control(
                "cancel", {"reason": "taken over by batch %d" % self.build.buildid},
                ("buildrequests", request["buildrequestid"]))
            props = yield self.master.data.get(("buildsets", bsid, "properties"))
            name = (props or {}).get("recording", [None])[0]
            _, _, lost = yield self.outcome({0: request["buildrequestid"]})
            if name is not None:
                killed.setdefault(name, []).extend(lost)
        return killed

    @defer.inlineCallbacks
    def one_recording(self, name):
        if name in self.done:
            yield self.page.ended(self.done[name])
            return self.done[name]
        props, first_worker, lost = yield self.trigger("file", {"recording": name})
        result = props.get("ombravel_result")
        attempts = "%s: %s" % (first_worker, result.get("status", result.get("outcome"))
                               if result else "no result")
        if result and result.get("status") == DESKTOP_BLOCKED:
            if self.other_workers(first_worker):
                props, worker_name, lost_again, why = yield self.trigger_retry(
                    {"recording": name}, first_worker)
                lost += lost_again
                if why:
                    attempts += "; retry cancelled: " + why
                else:
                    result = props.get("ombravel_result")
                    attempts += "; %s: %s" % (worker_name, result.get(
                        "status", result.get("outcome")) if result else "no result")
                    first_worker = worker_name
            else:
                attempts += "; no other worker to try"
        row = row_from(result, first_worker, attempts)
        if not row["name"]:
            row["name"] = name
        add_files(row, ["lost attempt, its folder left in " + attempt_folder(self.target, a)
                        for a in lost])
        yield self.page.ended(row)
        return row

    @defer.inlineCallbacks
    def run(self):
        # The pings drop a frozen PC; the stuck watch gives up a build whose PC went away just
        # as it started. Both end with the batch.
        dropped = []
        watching = watch_workers(self.master, self.file_workers, self.ping[0], self.ping[1],
                                 dropped)
        stuck = self.watch_stuck()
        try:
            return (yield self.run_batch())
        finally:
            watching.stop()
            stuck.stop()
            if dropped:
                yield self.addCompleteLog("dropped", "".join(
                    "%s did not answer a ping within %g s\n" % (n, self.ping[1])
                    for n in dropped))

    @defer.inlineCallbacks
    def run_batch(self):
        # The record and the page are named by the batch's request (when it was submitted, and
        # its number): a batch that Buildbot runs again after a restart of the master is a new
        # build of the same request, so it writes the one record and replaces the page that the
        # killed run left.
        request = self.build.requests[0]
        record_name = report_page.batch_file_name(request.submittedAt, request.id, "tsv")
        page_name = report_page.batch_file_name(request.submittedAt, request.id, "html")
        started = report_page.epoch(
            (yield self.master.data.get(("builds", self.build.buildid)))["started_at"])
        self.page = report_page.BatchPage(
            self.master, self.file_workers, os.path.join(self.page_folder, page_name), started,
            self.page_seconds, record=report_page.in_folder(self.target, record_name))
        yield self.addCompleteLog("report page", report_page.in_folder(self.target, page_name))
        self.page.changed()
        killed = yield self.take_over()
        props, _, _ = yield self.trigger("list", {})
        names = props.get("recordings")
        if names is None:
            self.descriptionDone = "the recordings could not be listed"
            yield self.page.finish()
            return FAILURE
        self.done = journal_rows(props.get("journal") or [])
        # The journal also has the attempts of earlier restarts; the builds, those cut off
        # before they could write to it.
        cut_off = journal_killed(props.get("journal") or [])
        for name, attempts in killed.items():
            cut_off.setdefault(name, []).extend(attempts)
        held = [held_row(n, why) for n, why in props.get("held_back") or []]
        self.page.listed(len(names) + len(held), held)
        rows = yield feed(names, self.one_recording, self.queue_bound, self.master.reactor)
        rows += held
        killed_notes(rows, cut_off, self.target)
        rows += set_aside_rows(rows, props.get("set_aside") or {})
        text = record_text(rows)
        yield self.addCompleteLog("record", text)
        written, _, _ = yield self.trigger("record", {"record_text": text,
                                                      "record_name": record_name})
        self.page.rows = rows
        page_error = yield self.page.finish()
        self.descriptionDone = summary(rows, len(props.get("set_aside") or {}))
        if page_error:
            self.descriptionDone += "; " + page_error
        self.setProperty("batch_summary", self.descriptionDone, "batch")
        self.setProperty("record_name", record_name, "batch")
        if not written.get("record_written"):
            self.descriptionDone += "; the record could not be written"
            return FAILURE
        return batch_result(rows)


class RepairOne(buildstep.ShellMixin, buildstep.BuildStep):
    """Repairs one recording with repair_one.py, and keeps its result line as the property
    ombravel_result. The helper is sent first only when the PC's present connection has not had
    this version of it (once per PC, not once per build). The command's output becomes a log
    only when it gave no result (a fault worth reading)."""
    name = "repair"
    # A worker's connection -> the digest of the helper it was sent; gone with the connection.
    sent = weakref.WeakKeyDictionary()

    def __init__(self, helper, **kwargs):
        kwargs = self.setupShellMixin(kwargs)
        super().__init__(**kwargs)
        self.helper = helper

    @defer.inlineCallbacks
    def send_helper(self):
        """Sends the helper when this connection does not have this version yet. False when
        the transfer failed."""
        with open(self.helper, "rb") as f:
            data = f.read()
        digest = hashlib.sha256(data).hexdigest()
        conn = self.build.conn
        if self.sent.get(conn) == digest:
            return True
        cmd = remotecommand.RemoteCommand("downloadFile", {
            "reader": remotetransfer.StringFileReader(data), "workerdest": HELPER,
            "workdir": self.workdir, "maxsize": None, "blocksize": 16 * 1024, "mode": None})
        yield self.runCommand(cmd)
        if cmd.didFail():
            return False
        self.sent[conn] = digest
        return True

    @defer.inlineCallbacks
    def run(self):
        if not (yield self.send_helper()):
            self.descriptionDone = HELPER + " could not be sent"
            return FAILURE
        cmd = yield self.makeRemoteShellCommand(collectStdout=True, collectStderr=True,
                                                stdioLogName=None)
        yield self.runCommand(cmd)
        result = parse_result(cmd.stdout)
        if result is None:
            self.sent.pop(self.build.conn, None)  # sent again next time, in case it is gone
            yield self.addCompleteLog("output", "exit status %s\n%s%s"
                                      % (cmd.rc, cmd.stdout, cmd.stderr))
            self.descriptionDone = "no result"
            return FAILURE
        self.setProperty("ombravel_result", result, "repair")
        self.descriptionDone = result.get("outcome", "")
        return FAILURE if cmd.didFail() else SUCCESS


class WriteRecord(steps.StringDownload):
    """Writes the record text into the target folder, named as the worker's system names it."""

    def __init__(self, target, **kwargs):
        super().__init__(util.Property("record_text"), workerdest="record", **kwargs)
        self.target = target

    def run(self):
        self.workerdest = self.build.path_module.join(self.target,
                                                      self.getProperty("record_name"))
        return super().run()


class RemoveJournal(buildstep.BuildStep):
    """Removes the batch's journal (a folder) once its record is written: the record now holds
    it. A batch that ran nothing has none, which is no failure."""
    name = "remove the journal"
    flunkOnFailure = False
    warnOnFailure = True

    def __init__(self, target, **kwargs):
        super().__init__(**kwargs)
        self.target = target

    @defer.inlineCallbacks
    def run(self):
        path = self.build.path_module.join(self.target, JOURNAL, self.getProperty("batch_key"))
        cmd = remotecommand.RemoteCommand("rmdir", {"dir": path})
        yield self.runCommand(cmd)
        return FAILURE if cmd.didFail() else SUCCESS


def builders_as_they_come(buildmaster, builders):
    """The order in which Buildbot looks at the builders that have requests: as they come. The
    default order reads two times of every such builder from the database each time a build
    may start, which the batch does not need: its builders do not compete for the PCs."""
    return builders


def not_avoided(builder, worker_for_builder, request):
    """A retry never runs on the worker whose desktop could not be typed into."""
    avoid = request.properties.getProperty("avoid_worker")
    return worker_for_builder.worker.workername != avoid


def extract_journal(rc, stdout, stderr):
    result = parse_result(stdout)
    return {"journal": result["journal"]} if result and "journal" in result else {}


def extract_set_aside(rc, stdout, stderr):
    result = parse_result(stdout)
    return {"set_aside": result["set_aside"]} if result and "set_aside" in result else {}


def make_config(settings, basedir):
    here = os.path.dirname(os.path.abspath(__file__))
    names = sorted(settings["workers"])
    c = {}
    c["buildbotNetUsageData"] = None
    c["title"] = "Ombravel batch"
    c["db"] = {"db_url": "sqlite:///state.sqlite"}
    c["collapseRequests"] = False  # every recording is a build request of its own
    c["prioritizeBuilders"] = builders_as_they_come
    c["protocols"] = {"pb": {"port": listen_endpoint(settings)}}
    c["workers"] = [worker.Worker(n, settings["workers"][n], max_builds=1) for n in names]
    c["workers"].append(worker.LocalWorker(LOCAL_WORKER))
    c["change_source"] = [changes.PBChangeSource(user=settings["start_user"],
                                                 passwd=settings["start_password"])]

    start = [schedulers.AnyBranchScheduler(
        name="start", builderNames=["batch"], treeStableTimer=None,
        change_filter=util.ChangeFilter(project="ombravel-batch"))]
    if settings["nightly"]:
        hour, minute = (int(x) for x in settings["nightly"].split(":"))
        start.append(schedulers.Nightly(name="nightly", builderNames=["batch"],
                                        hour=hour, minute=minute))
    c["schedulers"] = start + [
        # The reason is the scheduler's, not a property: one database write less per build.
        schedulers.Triggerable(name="list", builderNames=["list"], reason="the batch's list"),
        schedulers.Triggerable(name="file", builderNames=["file"],
                               reason="a recording of the batch"),
        schedulers.Triggerable(name="record", builderNames=["record"],
                               reason="the batch's record"),
    ]

    batch = util.BuildFactory([RunBatch(file_workers=names, target=settings["target"],
                                         retry_minutes=settings["retry_minutes"],
                                         ping=(settings["ping_seconds"],
                                               settings["ping_limit_seconds"]),
                                         page_folder=settings["page_folder"],
                                         page_seconds=settings["page_seconds"])])
    listing = util.BuildFactory([
        steps.FileDownload(mastersrc=os.path.join(here, HELPER), workerdest=HELPER,
                           name="send " + HELPER),
        # Attempt folders left by lost PCs, old enough that no run can still write in them.
        steps.SetPropertyFromCommand(
            name="set aside lost attempts",
            command=[settings["worker_python"], HELPER, "--set-aside-lost",
                     "--target", settings["target"],
                     "--older-than", str(run_limit(settings))],
            extract_fn=extract_set_aside, haltOnFailure=False, flunkOnFailure=False,
            warnOnFailure=True, env={"PYTHONIOENCODING": "utf-8"}),
        # What this batch did before a restart of the master, if it was restarted.
        steps.SetPropertyFromCommand(
            name="read the journal",
            command=[settings["worker_python"], HELPER, "--read-journal",
                     "--source", settings["source"], "--target", settings["target"],
                     "--batch", util.Property("batch_key")],
            extract_fn=extract_journal, haltOnFailure=False, flunkOnFailure=False,
            warnOnFailure=True, env={"PYTHONIOENCODING": "utf-8"}),
        ListRecordings(settings["source"], settings["pattern"], settings["settle_minutes"]),
    ])
    repair = util.BuildFactory([
        RepairOne(
            os.path.join(here, HELPER),
            command=[settings["worker_python"], HELPER,
                     "--source", settings["source"], "--target", settings["target"],
                     "--name", util.Property("recording"),
                     "--attempt", util.Interpolate(attempt_id(
                         "%(prop:workername)s", "%(prop:buildnumber)s", "%(prop:batch_tag)s")),
                     "--program-drive", settings["program_drive"],
                     "--settle-seconds", str(settings["settle_minutes"] * 60),
                     "--batch", util.Property("batch_key", default=""),
                     "--worker", util.Property("workername"), "--"]
            + ombravel_command(settings),
            # Ombravel bounds its run with /TIMEOUT; this only catches a run that outlives it.
            timeout=None, maxTime=run_limit(settings), logEnviron=False,
            env={"PYTHONIOENCODING": "utf-8"}),
    ])
    record = util.BuildFactory([
        WriteRecord(settings["target"], name="write the record"),
        steps.SetProperty(property="record_written", value=True),
        RemoveJournal(settings["target"]),
    ])
    c["builders"] = [
        util.BuilderConfig(name="batch", workernames=[LOCAL_WORKER], factory=batch),
        util.BuilderConfig(name="list", workernames=names, factory=listing,
                           canStartBuild=batch_alive),
        util.BuilderConfig(name="file", workernames=names, factory=repair,
                           canStartBuild=file_can_start, nextBuild=retries_first),
        util.BuilderConfig(name="record", workernames=names, factory=record,
                           canStartBuild=batch_alive),
    ]
    c["services"] = []
    c["configurators"] = [janitor(settings)]
    return c


def janitor(settings):
    """Buildbot's janitor: every day at noon it deletes the logs older than log_days, which
    are most of what the state database would otherwise keep growing by."""
    return util.JanitorConfigurator(logHorizon=datetime.timedelta(days=settings["log_days"]),
                                    hour=12)
