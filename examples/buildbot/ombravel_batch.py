"""A batch of recordings repaired with Ombravel over several Windows PCs, one build per
recording. Loaded by master.cfg; every setting comes from the settings file (settings.ini).

Builders:
  batch   runs on the master itself (a local worker that holds no desktop): lists the
          recordings through a "list" build, starts one "file" build per recording, retries a
          recording that ended with status 6 once on another PC, and has the record written.
  list    on a PC: lists the source folder with the worker's own listdir command.
  file    on a PC: repairs one recording with repair_one.py (sent with the build).
  record  on a PC: writes the batch's record into the target folder.
Each PC worker has max_builds=1: one desktop, one run at a time.
"""
import configparser
import datetime
import fnmatch
import json
import os
import shlex

from twisted.internet import defer

from buildbot.plugins import changes, schedulers, steps, util, worker
from buildbot.process import buildstep, remotecommand
from buildbot.process.properties import Properties
from buildbot.process.results import FAILURE, SUCCESS, WARNINGS

RESULT_PREFIX = "OMBRAVEL-RESULT "
HELPER = "repair_one.py"
LOCAL_WORKER = "batch-master"
DESKTOP_BLOCKED = 6

MEANINGS = {
    0: "repaired",
    1: "the command line was refused",
    2: "mpeg2repair could not be started or driven",
    3: "aborted",
    4: "an error stopped the run",
    5: "mpeg2repair failed",
    6: "the desktop could not be typed into",
}


def meaning(status):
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
        "worker_python": batch.get("worker_python", "python"),
        "command_prefix": shlex.split(batch.get("command_prefix", "")),
        "program_drive": batch.get("program_drive", ""),
        "port": batch.getint("port", 9989),
        "interface": batch.get("interface", ""),
        "nightly": batch.get("nightly", ""),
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
    return settings


def ombravel_command(settings):
    """Ombravel with its switches as a list: /BATCH once, and /TIMEOUT from the settings unless
    the switches hold one of their own."""
    switches = shlex.split(settings["switches"], posix=False)
    switches = [s for s in switches if s.upper() != "/BATCH"]
    if not any(s.upper() == "/TIMEOUT" for s in switches):
        switches += ["/TIMEOUT", str(settings["timeout"])]
    return settings["command_prefix"] + [settings["ombravel"], "/BATCH"] + switches


def is_recording(name, pattern):
    return fnmatch.fnmatchcase(name.lower(), pattern.lower())


def record_text(rows):
    """The morning record: one line per recording, tab-separated, UTF-8."""
    lines = ["recording\tworker\tstatus\tmeaning\tseconds\tfiles\tattempts"]
    for row in rows:
        lines.append("\t".join(str(row.get(k, "")) for k in (
            "name", "worker", "status", "meaning", "seconds", "files", "attempts")))
    return "\n".join(lines) + "\n"


def summary(rows):
    counts = {}
    for row in rows:
        counts[row["outcome"]] = counts.get(row["outcome"], 0) + 1
    parts = ["%d %s" % (counts[k], k) for k in sorted(counts)]
    return "%d recordings: %s" % (len(rows), ", ".join(parts) if parts else "none")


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
    status = result["status"]
    outcome = result["outcome"]
    if status == DESKTOP_BLOCKED:
        outcome = "desktop blocked"
    files = result.get("files", "")
    if result.get("left"):
        files = (files + "; " if files else "") + "also " + result["left"]
    return {"name": result["name"], "worker": worker_name, "status": status,
            "outcome": outcome, "meaning": meaning(status) if status else outcome,
            "seconds": result.get("seconds", ""), "files": files, "attempts": attempts}


def parse_result(stdout):
    for line in stdout.splitlines():
        if line.startswith(RESULT_PREFIX):
            return json.loads(line[len(RESULT_PREFIX):])
    return None


class ListRecordings(buildstep.BuildStep):
    """Lists the source folder with the worker's listdir command (no console, no code page)."""
    name = "list recordings"

    def __init__(self, source, pattern, **kwargs):
        super().__init__(**kwargs)
        self.source = source
        self.pattern = pattern

    @defer.inlineCallbacks
    def run(self):
        cmd = remotecommand.RemoteCommand("listdir", {"dir": self.source})
        yield self.runCommand(cmd)
        if cmd.didFail():
            self.descriptionDone = "the source folder could not be listed"
            return FAILURE
        names = sorted(n for n in cmd.updates["files"][-1] if is_recording(n, self.pattern))
        self.setProperty("recordings", names, "ListRecordings")
        yield self.addCompleteLog("recordings", "\n".join(names) + "\n")
        self.descriptionDone = "%d recordings" % len(names)
        return SUCCESS


class RunBatch(buildstep.BuildStep):
    """Runs the whole batch from the master: one file build per recording, every recording
    started at once and scheduled by Buildbot over the free PCs."""
    name = "batch"
    warnOnWarnings = True  # a recording not repaired marks the whole batch

    def __init__(self, file_workers, **kwargs):
        super().__init__(**kwargs)
        self.file_workers = file_workers

    def scheduler(self, name):
        return self.master.scheduler_manager.namedServices[name]

    @defer.inlineCallbacks
    def trigger(self, scheduler_name, props):
        """Starts a build of the named Triggerable scheduler and waits for it. Returns the
        properties (name -> value) of its last build, and the worker it ran on."""
        properties = Properties()
        for key, value in props.items():
            properties.setProperty(key, value, "batch")
        properties.setProperty("reason", "batch %d" % self.build.buildid, "batch")
        ids, done = self.scheduler(scheduler_name).trigger(
            waited_for=True, sourcestamps=[], set_props=properties,
            parent_buildid=self.build.buildid, parent_relationship="batch")
        yield ids
        _, brids = yield done
        builds = []
        for brid in brids.values():
            builds += (yield self.master.data.get(("buildrequests", brid, "builds")))
        if not builds:
            return {}, ""
        last = max(builds, key=lambda b: b["buildid"])
        got = yield self.master.data.get(("builds", last["buildid"], "properties"))
        values = {k: v[0] for k, v in got.items()}
        return values, values.get("workername", "")

    def other_workers(self, worker_name):
        connected = self.master.workers.connections
        return [w for w in self.file_workers if w != worker_name and w in connected]

    @defer.inlineCallbacks
    def one_recording(self, name):
        props, first_worker = yield self.trigger("file", {"recording": name})
        result = props.get("ombravel_result")
        attempts = "%s: %s" % (first_worker, result.get("status", result.get("outcome"))
                               if result else "no result")
        if result and result.get("status") == DESKTOP_BLOCKED:
            if self.other_workers(first_worker):
                props, worker_name = yield self.trigger(
                    "file", {"recording": name, "avoid_worker": first_worker})
                result = props.get("ombravel_result")
                attempts += "; %s: %s" % (worker_name, result.get(
                    "status", result.get("outcome")) if result else "no result")
                first_worker = worker_name
            else:
                attempts += "; no other worker to try"
        row = row_from(result, first_worker, attempts)
        if not row["name"]:
            row["name"] = name
        return row

    @defer.inlineCallbacks
    def run(self):
        props, _ = yield self.trigger("list", {})
        names = props.get("recordings")
        if names is None:
            self.descriptionDone = "the recordings could not be listed"
            return FAILURE
        rows = yield defer.gatherResults([self.one_recording(n) for n in names],
                                         consumeErrors=True)
        text = record_text(rows)
        yield self.addCompleteLog("record", text)
        stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
        record_name = "ombravel-batch-%s-%d.tsv" % (stamp, self.build.buildid)
        written, _ = yield self.trigger("record", {"record_text": text,
                                                   "record_name": record_name})
        self.descriptionDone = summary(rows)
        self.setProperty("batch_summary", self.descriptionDone, "batch")
        self.setProperty("record_name", record_name, "batch")
        if not written.get("record_written"):
            self.descriptionDone += "; the record could not be written"
            return FAILURE
        if any(r["outcome"] not in ("repaired", "skipped", "repaired elsewhere") for r in rows):
            return WARNINGS
        return SUCCESS


class WriteRecord(steps.StringDownload):
    """Writes the record text into the target folder, named as the worker's system names it."""

    def __init__(self, target, **kwargs):
        super().__init__(util.Property("record_text"), workerdest="record", **kwargs)
        self.target = target

    def run(self):
        self.workerdest = self.build.path_module.join(self.target,
                                                      self.getProperty("record_name"))
        return super().run()


def not_avoided(builder, worker_for_builder, request):
    """A retry never runs on the worker whose desktop could not be typed into."""
    avoid = request.properties.getProperty("avoid_worker")
    return worker_for_builder.worker.workername != avoid


def extract_result(rc, stdout, stderr):
    result = parse_result(stdout)
    return {"ombravel_result": result} if result is not None else {}


def make_config(settings, basedir):
    here = os.path.dirname(os.path.abspath(__file__))
    names = sorted(settings["workers"])
    c = {}
    c["buildbotNetUsageData"] = None
    c["title"] = "Ombravel batch"
    c["db"] = {"db_url": "sqlite:///state.sqlite"}
    c["collapseRequests"] = False  # every recording is a build request of its own
    listen = "tcp:%d" % settings["port"]
    if settings["interface"]:
        listen += ":interface=" + settings["interface"]
    c["protocols"] = {"pb": {"port": listen}}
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
        schedulers.Triggerable(name="list", builderNames=["list"]),
        schedulers.Triggerable(name="file", builderNames=["file"]),
        schedulers.Triggerable(name="record", builderNames=["record"]),
    ]

    batch = util.BuildFactory([RunBatch(file_workers=names)])
    listing = util.BuildFactory([ListRecordings(settings["source"], settings["pattern"])])
    repair = util.BuildFactory([
        steps.FileDownload(mastersrc=os.path.join(here, HELPER), workerdest=HELPER,
                           name="send " + HELPER),
        steps.SetPropertyFromCommand(
            name="repair",
            command=[settings["worker_python"], HELPER,
                     "--source", settings["source"], "--target", settings["target"],
                     "--name", util.Property("recording"),
                     "--attempt", util.Interpolate("%(prop:workername)s-%(prop:buildnumber)s"),
                     "--program-drive", settings["program_drive"], "--"]
            + ombravel_command(settings),
            extract_fn=extract_result,
            # Ombravel bounds its run with /TIMEOUT; this only catches a run that outlives it.
            timeout=None, maxTime=settings["timeout"] + 900,
            env={"PYTHONIOENCODING": "utf-8"}),
    ])
    record = util.BuildFactory([
        WriteRecord(settings["target"], name="write the record"),
        steps.SetProperty(property="record_written", value=True),
    ])
    c["builders"] = [
        util.BuilderConfig(name="batch", workernames=[LOCAL_WORKER], factory=batch),
        util.BuilderConfig(name="list", workernames=names, factory=listing),
        util.BuilderConfig(name="file", workernames=names, factory=repair,
                           canStartBuild=not_avoided),
        util.BuilderConfig(name="record", workernames=names, factory=record),
    ]
    c["services"] = []
    return c
