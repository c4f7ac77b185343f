"""The example Buildbot batch's plain logic, without a master: Ombravel's command, the settings,
the names it runs, the record, the journal of a restarted batch, the pings, the bounded queue,
the stuck-build watch, the task file, and the worker-side helper's runs and file moves (which
run in a temporary folder, with a small Python program standing for Ombravel)."""
import argparse
import contextlib
import datetime
import io
import json
import os
import signal
import sqlite3
import sys
import tempfile
import time
import types
import unittest
from unittest import mock
from xml.etree import ElementTree

from twisted.internet import defer, task
from twisted.python.failure import Failure
from buildbot.process.properties import Properties

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples", "buildbot"))

import ombravel_batch  # noqa: E402
import repair_one  # noqa: E402
import start_batch  # noqa: E402

BASE = {"command_prefix": [], "ombravel": r"C:\m\Ombravel.exe", "timeout": 3600}


class CommandTest(unittest.TestCase):
    def test_switches(self):
        cases = [  # switches, the command's arguments after Ombravel.exe
            ("", ["/BATCH", "/TIMEOUT", "3600"]),
            ("/AT 2", ["/BATCH", "/AT", "2", "/TIMEOUT", "3600"]),
            ("/batch /SAT", ["/BATCH", "/SAT", "/TIMEOUT", "3600"]),
            ("/BATCH /Batch", ["/BATCH", "/TIMEOUT", "3600"]),
            ("/timeout 60", ["/BATCH", "/timeout", "60"]),
            ("/LOGONLY /TIMEOUT 10", ["/BATCH", "/LOGONLY", "/TIMEOUT", "10"]),
        ]
        for switches, expected in cases:
            with self.subTest(switches=switches):
                command = ombravel_batch.ombravel_command(dict(BASE, switches=switches))
                self.assertEqual(command, [BASE["ombravel"]] + expected)
        cases = [  # settle_minutes, switches, the command's arguments after /TIMEOUT's
            (10, "", ["/SETTLE", "10"]), (2.5, "", ["/SETTLE", "2"]), (0.5, "", []), (0, "", []),
            (10, "/settle 30", []),
        ]
        for settle, switches, expected in cases:
            with self.subTest(settle=settle, switches=switches):
                command = ombravel_batch.ombravel_command(
                    dict(BASE, switches=switches, settle_minutes=settle))
                at = command.index("/TIMEOUT") + 2
                self.assertEqual(command[at:], expected)

    def test_run_limit(self):
        cases = [("", 3600), ("/TIMEOUT 60", 60), ("/timeout 7200 /SAT", 7200),
                 ("/TIMEOUT x", 3600)]
        for switches, seconds in cases:
            with self.subTest(switches=switches):
                self.assertEqual(ombravel_batch.run_limit(dict(BASE, switches=switches)),
                                 seconds + ombravel_batch.RUN_GRACE_SECONDS)

    def test_prefix_comes_first(self):
        command = ombravel_batch.ombravel_command(
            dict(BASE, switches="", command_prefix=["/usr/lib/wine/wine64"], timeout=5))
        self.assertEqual(command, ["/usr/lib/wine/wine64", BASE["ombravel"], "/BATCH",
                                   "/TIMEOUT", "5"])


class SettingsTest(unittest.TestCase):
    def load(self, text, env=None):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "settings.ini")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            saved = dict(os.environ)
            os.environ.update(env or {})
            try:
                return ombravel_batch.load_settings(path)
            finally:
                os.environ.clear()
                os.environ.update(saved)

    GOOD = ("[batch]\nsource = S\ntarget = T\nombravel = O\nstart_password = s\n"
            "[workers]\nPC-1 = p1\n")

    def test_defaults_and_names(self):
        settings = self.load(self.GOOD)
        self.assertEqual(settings["workers"], {"PC-1": "p1"})
        self.assertEqual((settings["timeout"], settings["pattern"], settings["command_prefix"],
                          settings["program_drive"], settings["retry_minutes"],
                          settings["settle_minutes"]),
                         (3600, "*.mpg", [], "", 30, 10))
        self.assertEqual((settings["page_folder"], settings["page_seconds"]), ("T", 30))
        settings = self.load(self.GOOD.replace("[workers]", "page_folder = /mnt/t\n"
                                                            "page_seconds = 5\n[workers]"))
        self.assertEqual((settings["page_folder"], settings["page_seconds"]), ("/mnt/t", 5))

    def test_password_from_the_environment(self):
        settings = self.load(self.GOOD.replace("PC-1 = p1", "PC-1 ="),
                             {"OMBRAVEL_WORKER_PASSWORD_PC-1": "from-env"})
        self.assertEqual(settings["workers"]["PC-1"], "from-env")

    def test_refused(self):
        cases = {
            "a worker without password": self.GOOD.replace("PC-1 = p1", "PC-1 ="),
            "no start password": self.GOOD.replace("start_password = s\n", ""),
            "no worker": self.GOOD.replace("PC-1 = p1\n", ""),
            "a time limit of 0": self.GOOD.replace("[workers]", "timeout = 0\n[workers]"),
            "a retry wait of 0": self.GOOD.replace("[workers]", "retry_minutes = 0\n[workers]"),
            "a negative settle time": self.GOOD.replace("[workers]",
                                                        "settle_minutes = -1\n[workers]"),
            "pings every 0 s": self.GOOD.replace("[workers]", "ping_seconds = 0\n[workers]"),
            "a ping limit of 0": self.GOOD.replace("[workers]",
                                                   "ping_limit_seconds = 0\n[workers]"),
            "a page every 0.5 s": self.GOOD.replace("[workers]", "page_seconds = 0.5\n[workers]"),
            "logs kept 0 days": self.GOOD.replace("[workers]", "log_days = 0\n[workers]"),
            "a certificate without its key":
                self.GOOD.replace("[workers]", "tls_certificate = c.pem\n[workers]"),
            "a key without its certificate":
                self.GOOD.replace("[workers]", "tls_key = k.pem\n[workers]"),
        }
        for what, text in cases.items():
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    self.load(text)


    def test_janitor_horizon(self):
        for text, days in ((self.GOOD, 30), (self.GOOD.replace("[workers]", "log_days = 2.5\n"
                                                                "[workers]"), 2.5)):
            with self.subTest(days=days):
                config = ombravel_batch.make_config(self.load(text), ".")
                (janitor,) = config["configurators"]
                self.assertEqual(janitor.logHorizon, datetime.timedelta(days=days))

    def test_listen_endpoint(self):
        cases = [  # port, interface, certificate, key, the endpoint the master listens on
            (9989, "", "", "", "tcp:9989"),
            (9000, "10.0.0.5", "", "", "tcp:9000:interface=10.0.0.5"),
            (9989, "", "/etc/b/cert.pem", "/etc/b/key.pem",
             "ssl:9989:privateKey=/etc/b/key.pem:certKey=/etc/b/cert.pem"),
            (9989, "::1", r"C:\b\c.pem", r"C:\b\k.pem",
             r"ssl:9989:privateKey=C\:\\b\\k.pem:certKey=C\:\\b\\c.pem:interface=\:\:1"),
        ]
        for port, interface, cert, key, expected in cases:
            with self.subTest(expected):
                self.assertEqual(ombravel_batch.listen_endpoint(
                    {"port": port, "interface": interface, "tls_certificate": cert,
                     "tls_key": key}), expected)


class QueueTest(unittest.TestCase):
    """The batch's own queue: no more recordings handed to Buildbot than the bound, a bound
    that follows the PCs, and a retry built before any new recording."""

    def run_feed(self, names, bound):
        clock = task.Clock()
        waiting = {}  # name -> its deferred, while it runs
        most = [0]

        def start(name):
            waiting[name] = defer.Deferred()
            most[0] = max(most[0], len(waiting))
            return waiting[name]

        done = ombravel_batch.feed(names, start, lambda: bound[0], clock)
        return clock, waiting, most, done

    def finish(self, waiting, name, value):
        waiting.pop(name).callback(value)

    def test_bound_and_order(self):
        names = ["r%d" % i for i in range(7)]
        bound = [2]
        clock, waiting, most, done = self.run_feed(names, bound)
        self.assertEqual(sorted(waiting), ["r0", "r1"])
        self.finish(waiting, "r1", "one")  # an end lets the next in at once
        self.assertEqual(sorted(waiting), ["r0", "r2"])
        bound[0] = 4  # two more PCs connected: taken up at the next look
        self.assertEqual(len(waiting), 2)
        clock.advance(ombravel_batch.RETRY_POLL_SECONDS)
        self.assertEqual(sorted(waiting), ["r0", "r2", "r3", "r4"])
        bound[0] = 2  # PCs gone: nothing more starts until fewer than two run
        for name in ("r0", "r2"):
            self.finish(waiting, name, name)
        self.assertEqual(sorted(waiting), ["r3", "r4"])
        for name in names[3:]:
            self.finish(waiting, name, name)
            clock.advance(ombravel_batch.RETRY_POLL_SECONDS)
        self.assertEqual(most[0], 4)
        self.assertEqual(self.successResultOf(done),
                         ["r0", "one", "r2", "r3", "r4", "r5", "r6"])

    def test_failure_after_the_rest(self):
        clock, waiting, most, done = self.run_feed(["a", "b", "c"], [1])
        waiting.pop("a").errback(ValueError("broken"))
        self.assertEqual(list(waiting), ["b"])  # the others still run
        self.finish(waiting, "b", 1)
        self.finish(waiting, "c", 2)
        failure = self.failureResultOf(done)
        self.assertTrue(failure.check(ValueError))

    def test_empty(self):
        clock, waiting, most, done = self.run_feed([], [2])
        self.assertEqual(self.successResultOf(done), [])

    def test_retries_first(self):
        def request(avoid=None):
            props = Properties()
            props.setProperty("recording", "x", "test")
            if avoid:
                props.setProperty("avoid_worker", avoid, "test")
            return types.SimpleNamespace(properties=props)

        new1, new2, retry1, retry2 = request(), request(), request("pc1"), request("pc2")
        cases = [  # the waiting requests, oldest first; the one built next
            ([new1, new2], new1),
            ([new1, retry1, new2], retry1),
            ([new1, new2, retry2, retry1], retry2),
            ([], None),
        ]
        for requests, expected in cases:
            with self.subTest(len(requests)):
                self.assertIs(ombravel_batch.retries_first(None, requests), expected)

    def successResultOf(self, d):
        results = []
        d.addBoth(results.append)
        self.assertEqual(len(results), 1, "not fired")
        self.assertNotIsInstance(results[0], Failure)
        return results[0]

    def failureResultOf(self, d):
        results = []
        d.addBoth(results.append)
        self.assertEqual(len(results), 1, "not fired")
        self.assertIsInstance(results[0], Failure)
        return results[0]


class StuckTest(unittest.TestCase):
    """A build whose worker went away while Buildbot started it is given up once it has been
    seen so for the grace time; a build that runs, or that ended, never is."""

    def build(self, buildid, finished=False, conn=None, worker=None):
        return types.SimpleNamespace(buildid=buildid, finished=finished, conn=conn,
                                     workerforbuilder=types.SimpleNamespace(worker=worker))

    def test_given_up_after_the_grace(self):
        stuck = self.build(1)
        builds = [stuck,
                  self.build(2, conn="conn", worker=None),   # ran: Buildbot ends it itself
                  self.build(3, worker="pc1"),               # its worker is being pinged
                  self.build(4, finished=True),              # ended
                  self.build(None)]                          # not in the database yet
        seen = {}
        self.assertEqual(ombravel_batch.stuck_in_start(builds, seen, 100.0, grace=10), [])
        self.assertEqual(ombravel_batch.stuck_in_start(builds, seen, 109.0, grace=10), [])
        self.assertEqual(ombravel_batch.stuck_in_start(builds, seen, 110.0, grace=10), [stuck])
        self.assertEqual(seen, {1: 100.0})

    def test_seen_again_starts_again(self):
        seen = {}
        ombravel_batch.stuck_in_start([self.build(1)], seen, 100.0, grace=10)
        ombravel_batch.stuck_in_start([], seen, 105.0, grace=10)  # gone from the builder
        self.assertEqual(seen, {})
        self.assertEqual(ombravel_batch.stuck_in_start([self.build(1)], seen, 111.0, grace=10),
                         [])


class BatchRunTest(unittest.TestCase):
    """The batch step as a whole, with Buildbot's parts faked: the bound on what is handed to
    Buildbot holds also when a restarted batch's journal shows recordings done, those are never
    run again, and the stuck-build watch and the pings run exactly as long as the batch."""

    PCS = ["pc1", "pc2"]

    def make(self, names, journal, held=()):
        clock = task.Clock()
        self.updates = mock.Mock()
        for call in ("setBuildStateString", "finishBuild", "unclaimBuildRequests"):
            getattr(self.updates, call).return_value = defer.succeed(None)
        started = datetime.datetime(2026, 12, 30, 22, 0, tzinfo=datetime.timezone.utc)
        data = types.SimpleNamespace(
            get=lambda path, **kw: defer.succeed({"started_at": started}),
            updates=self.updates)
        self.file_builder = types.SimpleNamespace(building=[])
        self.conns = {pc: FakeConnection(True) for pc in self.PCS}
        master = types.SimpleNamespace(
            reactor=clock, data=data, workers=types.SimpleNamespace(connections=self.conns),
            botmaster=types.SimpleNamespace(builders={"file": self.file_builder}))
        step = ombravel_batch.RunBatch(file_workers=self.PCS, target="T", retry_minutes=1,
                                       ping=(60, 30))
        step.master = master
        step.build = types.SimpleNamespace(
            buildid=42, requests=[types.SimpleNamespace(submittedAt=1700000000, id=7)])
        step.addCompleteLog = lambda name, text: defer.succeed(None)
        step.setProperty = lambda *a: None
        step.take_over = lambda: defer.succeed({})
        self.waiting = {}  # recording -> its file build's deferred, while it runs
        self.most = 0
        self.record = []

        def trigger(scheduler, props):
            if scheduler == "list":
                return defer.succeed(({"recordings": names, "journal": journal,
                                       "held_back": [list(h) for h in held]},
                                      "pc1", []))
            if scheduler == "record":
                self.record.append(props["record_text"])
                return defer.succeed(({"record_written": True}, "pc1", []))
            name = props["recording"]
            self.assertNotIn(name, self.waiting)
            self.waiting[name] = defer.Deferred()
            self.most = max(self.most, len(self.waiting))
            return self.waiting[name]

        step.trigger = trigger
        return step, clock

    def end(self, name, worker="pc1"):
        self.waiting.pop(name).callback(({"ombravel_result": {
            "name": name, "status": 0, "outcome": "repaired", "seconds": 3}}, worker, []))

    def run_step(self, step):
        got = []
        with mock.patch.object(ombravel_batch.report_page, "BatchPage", FakePage):
            step.run().addBoth(got.append)
        return got

    def test_journal_done_skipped_within_the_bound(self):
        names = ["r%d.mpg" % i for i in range(9)]
        done = {"r0.mpg", "r1.mpg", "r2.mpg", "r5.mpg"}
        journal = [{"name": n, "status": 0, "outcome": "repaired", "worker": "pc2",
                    "attempt": "pc2-%d-ab" % i, "seconds": 9} for i, n in enumerate(names)
                   if n in done]
        step, clock = self.make(names, journal, [("bad:.mpg", "not a plain file name")])
        got = self.run_step(step)
        bound = ombravel_batch.QUEUED_PER_PC * len(self.PCS)
        self.assertEqual(sorted(self.waiting), ["r3.mpg", "r4.mpg", "r6.mpg", "r7.mpg"])
        ran = set(self.waiting)
        while self.waiting:
            self.end(sorted(self.waiting)[0])
            ran |= set(self.waiting)
            clock.advance(ombravel_batch.RETRY_POLL_SECONDS)
        self.assertEqual(got, [ombravel_batch.WARNINGS])  # the name held back
        self.assertEqual(self.most, bound)
        self.assertEqual(ran, set(names) - done)
        rows = ombravel_batch.read_record(self.record[0])
        by_name = {r["recording"]: r for r in rows}
        self.assertEqual(sorted(by_name), sorted(names + ["bad:.mpg"]))
        self.assertEqual({n: by_name[n]["worker"] for n in done}, dict.fromkeys(done, "pc2"))

    def test_watches_run_while_the_batch_runs(self):
        step, clock = self.make(["a.mpg"], [])
        stuck = types.SimpleNamespace(buildid=5, finished=False, conn=None,
                                      workerforbuilder=types.SimpleNamespace(worker=None),
                                      requests=[types.SimpleNamespace(id=77)])
        self.file_builder.building.append(stuck)
        got = self.run_step(step)
        for _ in range(int(ombravel_batch.STUCK_SECONDS / ombravel_batch.STUCK_POLL_SECONDS) + 1):
            self.assertEqual(self.file_builder.building, [stuck])
            clock.advance(ombravel_batch.STUCK_POLL_SECONDS)
        self.updates.unclaimBuildRequests.assert_called_once_with([77])
        self.assertEqual((self.file_builder.building, stuck.finished), ([], True))
        clock.advance(60)
        self.assertEqual([c.pings for c in self.conns.values()], [1, 1])
        self.end("a.mpg")
        self.assertEqual(got, [ombravel_batch.SUCCESS])
        self.assertEqual(clock.getDelayedCalls(), [])  # both watches stopped with the batch

    def test_a_retry_is_built_first(self):
        # The status-6 retry of a recording carries avoid_worker, which the file builder's
        # chooser puts ahead of every new recording.
        step, clock = self.make([], [])
        started = []

        def start(scheduler, props):
            started.append(props)
            return defer.succeed((1, {"file": 9})), defer.succeed((0, {"file": 9}))

        step.start = start
        step.outcome = lambda brids: defer.succeed(({}, "pc2", []))
        step.trigger_retry({"recording": "x.mpg"}, "pc1")
        props = Properties()
        for key, value in started[0].items():
            props.setProperty(key, value, "batch")
        new = types.SimpleNamespace(properties=Properties())
        retry = types.SimpleNamespace(properties=props)
        self.assertIs(ombravel_batch.retries_first(None, [new, retry]), retry)


class FakePage:
    """The report page, reduced to the calls the batch makes."""

    def __init__(self, *args, **kwargs):
        self.rows = []

    def changed(self):
        pass

    def listed(self, total, held=()):
        self.rows.extend(held)

    def requested(self, ids, name):
        return ids

    def ended(self, row):
        return defer.succeed(None)

    def finish(self):
        return defer.succeed("")


class WorkerTaskTest(unittest.TestCase):
    """The Task Scheduler task that starts a PC's worker (schtasks /create /xml)."""
    NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}

    def setUp(self):
        path = os.path.join(HERE, "..", "..", "examples", "buildbot", "worker-task.xml")
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xff\xfe"), "UTF-16 with its byte order mark")
        self.assertNotIn(b"\n\x00", data.replace(b"\r\x00\n\x00", b""), "CR LF lines only")
        self.task = ElementTree.fromstring(data.decode("utf-16").split("?>", 1)[1])

    def text(self, path):
        found = self.task.findall(path, self.NS)
        self.assertEqual(len(found), 1, path)
        return found[0].text

    def test_settings(self):
        cases = [  # where, what it must be, why
            ("t:Triggers/t:LogonTrigger/t:Enabled", "true", "starts at the user's log-on"),
            ("t:Principals/t:Principal/t:LogonType", "InteractiveToken",
             "only when the user is logged on: on the user's desktop"),
            ("t:Principals/t:Principal/t:RunLevel", "LeastPrivilege", "no administrator"),
            ("t:Settings/t:ExecutionTimeLimit", "PT0S", "never stopped after 72 hours"),
            ("t:Settings/t:DisallowStartIfOnBatteries", "false", "no AC-power condition"),
            ("t:Settings/t:StopIfGoingOnBatteries", "false", "no AC-power condition"),
            ("t:Settings/t:RunOnlyIfIdle", "false", "no idle condition"),
            ("t:Settings/t:IdleSettings/t:StopOnIdleEnd", "false", "no idle condition"),
            ("t:Settings/t:RunOnlyIfNetworkAvailable", "false", "the worker waits for the net"),
            ("t:Settings/t:MultipleInstancesPolicy", "IgnoreNew", "one worker per PC"),
            ("t:Settings/t:Enabled", "true", "enabled"),
        ]
        for path, expected, why in cases:
            with self.subTest(why, path=path):
                self.assertEqual(self.text(path), expected)

    def test_restarted_when_it_fails(self):
        count = int(self.text("t:Settings/t:RestartOnFailure/t:Count"))
        interval = self.text("t:Settings/t:RestartOnFailure/t:Interval")
        self.assertTrue(1 <= count <= 255, count)
        self.assertRegex(interval, r"^PT([1-9][0-9]*)M$")  # at least the one minute allowed

    def test_the_user_and_no_console(self):
        self.assertEqual(self.text("t:Triggers/t:LogonTrigger/t:UserId"),
                         self.text("t:Principals/t:Principal/t:UserId"))
        command = self.text("t:Actions/t:Exec/t:Command")
        self.assertTrue(command.lower().endswith("\\pythonw.exe"), "no console window")
        folder = self.text("t:Actions/t:Exec/t:WorkingDirectory")
        self.assertEqual(self.text("t:Actions/t:Exec/t:Arguments"),
                         '-c "from buildbot_worker.scripts.runner import run; run()" start '
                         + folder)
        from buildbot_worker.scripts import runner
        self.assertTrue(callable(runner.run))


class RecordTest(unittest.TestCase):
    def test_rows(self):
        cases = [  # the helper's result, the row's status, outcome, meaning and files
            ({"name": "a.mpg", "status": 0, "outcome": "repaired", "files": "T", "seconds": 9},
             0, "repaired", "repaired", "T"),
            ({"name": "a.mpg", "status": 5, "outcome": "failed", "files": "T/failed"},
             5, "failed", "mpeg2repair failed", "T/failed"),
            ({"name": "a.mpg", "status": 6, "outcome": "failed", "files": ""},
             6, "desktop blocked", "the desktop could not be typed into", ""),
            ({"name": "a.mpg", "status": 2, "outcome": "failed", "files": "", "left": "T/x"},
             2, "failed", "mpeg2repair could not be started or driven", "also T/x"),
            ({"name": "a.mpg", "outcome": "skipped", "detail": "the output already exists"},
             "", "skipped", "the output already exists", ""),
            ({"name": "a.mpg", "status": 0, "outcome": "repaired elsewhere", "files": "T"},
             0, "repaired elsewhere", "repaired elsewhere", "T"),
            ({"name": "a.mpg", "status": -9, "outcome": "failed", "files": "T/failed/a.mpg"},
             -9, "failed", "ended by signal 9", "T/failed/a.mpg"),
            ({"name": "a.mpg", "status": 3221225477, "outcome": "failed", "files": ""},
             3221225477, "failed", "unknown exit status", ""),
            ({"name": "a.mpg", "status": 0, "outcome": "not delivered", "files": "T/.a/pc1-2",
              "detail": "[Errno 13] Permission denied: 'T/a.mpg'"},
             0, "not delivered", "not delivered: [Errno 13] Permission denied: 'T/a.mpg'",
             "T/.a/pc1-2"),
            ({"name": "a.mpg", "outcome": "not delivered", "files": "",
              "detail": "[Errno 17] File exists: 'T/.a/pc1-2'"},
             "", "not delivered", "not delivered: [Errno 17] File exists: 'T/.a/pc1-2'", ""),
            ({"name": "a.mpg", "status": 1, "outcome": "not there", "files": "", "seconds": 2},
             1, "not there", "the recording was not there", ""),
            ({"name": "a.mpg", "outcome": "not there", "detail": "the recording was not there"},
             "", "not there", "the recording was not there", ""),
            ({"name": "a.mpg", "status": 0, "outcome": "still being written",
              "files": "T/failed/a.mpg"},
             0, "still being written", "still being written", "T/failed/a.mpg"),
            ({"name": "CON.mpg", "outcome": "not run", "detail": "not a plain file name"},
             "", "not run", "not run: not a plain file name", ""),
            ({"name": "a.mpg", "status": 0, "outcome": "repaired", "files": "T",
              "notes": ["an output made from an earlier state of the recording set aside as "
                        "T/failed/a (2).mpg"]},
             0, "repaired", "repaired", "T; an output made from an earlier state of the "
             "recording set aside as T/failed/a (2).mpg"),
        ]
        for result, status, outcome, meaning, files in cases:
            with self.subTest(result=result):
                row = ombravel_batch.row_from(result, "pc1", "pc1: x")
                self.assertEqual((row["status"], row["outcome"], row["meaning"], row["files"]),
                                 (status, outcome, meaning, files))

    def test_batch_result(self):
        cases = [  # the rows' outcomes, the batch's result
            (["repaired", "repaired elsewhere", "skipped", "set aside"], ombravel_batch.SUCCESS),
            (["repaired", "still being written"], ombravel_batch.SUCCESS),
            (["repaired", "not delivered"], ombravel_batch.WARNINGS),
            (["repaired", "not run"], ombravel_batch.WARNINGS),
            (["not there"], ombravel_batch.WARNINGS),
            (["failed"], ombravel_batch.WARNINGS),
            (["no result"], ombravel_batch.WARNINGS),
        ]
        for outcomes, result in cases:
            with self.subTest(outcomes=outcomes):
                self.assertEqual(ombravel_batch.batch_result([{"outcome": o} for o in outcomes]),
                                 result)

    def test_fields_escaped_and_read_back(self):
        names = [n["name"] for n in NAMES] + ["a\\b\\t.mpg", "\\", "x\r\n\t\\n"]
        rows = [{"name": n, "worker": "pc1", "status": 0, "meaning": "repaired",
                 "files": "\\\\srv\\t\\failed\\" + n, "attempts": "pc1: 0"} for n in names]
        text = ombravel_batch.record_text(rows)
        lines = text.split("\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(len(lines), len(names) + 2)  # the header, a line per row, the end
        self.assertTrue(all(line.count("\t") == 7 for line in lines[:-1]))
        self.assertEqual(ombravel_batch.record_text([{"name": "a\tb\\n.mpg"}]).splitlines()[1],
                         "a\\tb\\\\n.mpg\t\t\t\t\t\t\t")
        back = ombravel_batch.read_record(text)
        self.assertEqual([(r["recording"], r["files"]) for r in back],
                         [(r["name"], r["files"]) for r in rows])

    def test_text_and_summary(self):
        rows = [ombravel_batch.row_from({"name": "\u0417\u0430 b&c.mpg", "status": 0,
                                         "outcome": "repaired", "files": "T", "seconds": 1.5},
                                        "pc1", "pc1: 0"),
                ombravel_batch.row_from(None, "pc2", "pc2: no result"),
                ombravel_batch.row_from({"name": "t\tab\\x.mpg", "status": 5, "outcome": "failed",
                                         "files": "\\\\srv\\failed", "seconds": 2,
                                         "cause": "two\r\nlines"}, "pc1", "pc1: 5")]
        lines = ombravel_batch.record_text(rows).split("\n")
        self.assertEqual(lines[0], "recording\tworker\tstatus\tmeaning\tcause\tseconds\tfiles\t"
                                   "attempts")
        self.assertEqual(lines[1], "\u0417\u0430 b&c.mpg\tpc1\t0\trepaired\t\t1.5\tT\tpc1: 0")
        # Every field stays one field on one line: tab, CR, LF and backslash are escaped.
        self.assertEqual(lines[3].split("\t"), [
            "t\\tab\\\\x.mpg", "pc1", "5", "mpeg2repair failed", "two\\r\\nlines", "2",
            "\\\\\\\\srv\\\\failed", "pc1: 5"])
        self.assertEqual(lines[4:], [""])
        self.assertEqual(ombravel_batch.summary(rows),
                         "3 recordings: 1 failed, 1 no result, 1 repaired")

    def test_lost_attempts_set_aside(self):
        rows = [ombravel_batch.row_from({"name": "a.mpg", "status": 0, "outcome": "repaired",
                                         "files": "T"}, "pc1", "pc1: 0")]
        set_aside = {"pc2-5": {"folder": "T/failed/pc2-5", "names": ["a.mpg"]},
                     "pc1-3": {"folder": "T/failed/pc1-3", "names": ["b.mpg"]},
                     "pc1-4": {"folder": "T/failed/pc1-4", "names": []}}
        new = ombravel_batch.set_aside_rows(rows, set_aside)
        self.assertEqual(rows[0]["files"],
                         "T; an earlier lost attempt (pc2-5) set aside in T/failed/pc2-5")
        self.assertEqual([(r["name"], r["worker"], r["outcome"], r["files"]) for r in new],
                         [("b.mpg", "pc1", "set aside", "T/failed/pc1-3"),
                          ("", "pc1", "set aside", "T/failed/pc1-4")])
        self.assertEqual(ombravel_batch.summary(rows + new, len(set_aside)),
                         "1 recordings: 1 repaired; 3 lost attempts set aside in failed")

    def test_attempt_names(self):
        self.assertEqual(ombravel_batch.attempt_id("pc1", 5, ombravel_batch.attempt_tag(
            1798675200.7)), "pc1-5-6b359b00")
        cases = [("pc1-5-6b359b00", "pc1"), ("PC-1-12-6b359b00", "PC-1"), ("pc1-5", "pc1"),
                 ("PC-1-12", "PC-1"), ("odd", "odd")]
        for attempt, worker in cases:
            with self.subTest(attempt=attempt):
                self.assertEqual(ombravel_batch.attempt_worker(attempt), worker)

    def test_attempt_folder(self):
        cases = [("\\\\srv\\t", "\\\\srv\\t\\.ombravel-attempts\\pc1-2"),
                 ("C:\\t\\", "C:\\t\\.ombravel-attempts\\pc1-2"),
                 ("/srv/t/", "/srv/t/.ombravel-attempts/pc1-2")]
        for target, folder in cases:
            with self.subTest(target=target):
                self.assertEqual(ombravel_batch.attempt_folder(target, "pc1-2"), folder)

    def test_result_line(self):
        self.assertEqual(ombravel_batch.parse_result('x\nOMBRAVEL-RESULT {"a": 1}\n'), {"a": 1})
        self.assertIsNone(ombravel_batch.parse_result("OMBRAVEL-RESULT\n"))


with open(os.path.join(HERE, "file-names.json"), encoding="utf-8") as f:
    NAMES = json.load(f)["names"]


class NamesTest(unittest.TestCase):
    def test_plain_file_names(self):
        for case in NAMES:
            with self.subTest(name=case["name"], why=case.get("why")):
                self.assertEqual(repair_one.plain_file_name(case["name"]), case["plain"])

    def test_sort_out(self):
        now = 100000.0
        listed = [("A.MPG", 0), ("CON.mpg", 0), ("a.mpg", 0), ("b\tc.mpg", 0),
                  ("new.mpg", now - 599), ("old.mpg", now - 601), ("\u0101.mpg", 0),
                  ("\u0100.MPG", 0), ("NEW.mpg", 0)]
        run, held = ombravel_batch.sort_out(listed, 600, now)
        self.assertEqual(run, ["A.MPG", "old.mpg", "\u0101.mpg"])
        self.assertEqual(held, [
            ("CON.mpg", "not run: not a plain file name"),
            ("a.mpg", "not run: differs from A.MPG only in letter case"),
            ("b\tc.mpg", "not run: not a plain file name"),
            ("new.mpg", "still being written"),
            ("\u0100.MPG", "not run: differs from \u0101.mpg only in letter case"),
            ("NEW.mpg", "not run: differs from new.mpg only in letter case")])
        self.assertEqual([ombravel_batch.held_row(n, why)["outcome"] for n, why in held],
                         ["not run"] * 3 + ["still being written"] + ["not run"] * 2)


class HelperTest(unittest.TestCase):
    def test_program_path(self):
        self.assertEqual(repair_one.program_path("/a/b c/x.mpg", "Z:"), "Z:\\a\\b c\\x.mpg")
        self.assertEqual(repair_one.program_path(r"\\srv\s\x.mpg", ""), r"\\srv\s\x.mpg")

    def test_claim_never_replaces(self):
        with tempfile.TemporaryDirectory() as folder:
            first, second, final = (os.path.join(folder, n) for n in ("1", "2", "final"))
            for path, text in ((first, "one"), (second, "two")):
                with open(path, "w") as f:
                    f.write(text)
            self.assertTrue(repair_one.claim(first, final))
            self.assertFalse(repair_one.claim(second, final))
            with open(final) as f:
                self.assertEqual(f.read(), "one")
            self.assertFalse(os.path.exists(first))
            self.assertTrue(os.path.exists(second))

    def test_set_aside(self):
        with tempfile.TemporaryDirectory() as folder:
            attempt = os.path.join(folder, "attempt")
            failed = os.path.join(folder, "failed")
            os.makedirs(attempt)
            for name in ("a&b.mpg", "a&b.mpg.txt", repair_one.PROGRAM_OUTPUT,
                         repair_one.RECORDING_NAME):
                open(os.path.join(attempt, name), "w").close()
            moved = repair_one.set_aside(attempt, "a&b.mpg", failed)
            self.assertEqual(moved, ["a&b.mpg", "a&b.mpg.txt"])
            self.assertEqual(sorted(os.listdir(failed)), ["a&b.mpg", "a&b.mpg.txt"])
            self.assertTrue(repair_one.remove_if_only_output(attempt))
            self.assertFalse(os.path.exists(attempt))

    def test_set_aside_lost(self):
        with tempfile.TemporaryDirectory() as target:
            attempts = os.path.join(target, repair_one.ATTEMPTS)
            files = {"pc1-1": ["a&b.mpg", "a&b.mpg.txt", repair_one.PROGRAM_OUTPUT],
                     "pc1-2": [repair_one.RECORDING_NAME, repair_one.PROGRAM_OUTPUT,
                               repair_one.SOURCE_STAMP],
                     "pc2-2": ["young.mpg"], "pc3-3": ["taken.mpg"]}
            now = time.time()
            for attempt, names in files.items():
                os.makedirs(os.path.join(attempts, attempt))
                for name in names:
                    path = os.path.join(attempts, attempt, name)
                    with open(path, "w", encoding="utf-8") as f:
                        # A run lost before its output was written leaves only its name.
                        f.write("\u0417\u0430\u043f\u0438\u0441\u044c.mpg"
                                if name == repair_one.RECORDING_NAME else "")
                    # pc2-2's output was written a moment ago: its run may still go on.
                    age = 10 if attempt == "pc2-2" else 5000
                    os.utime(path, (now - age, now - age))
                os.utime(os.path.join(attempts, attempt), (now - 5000, now - 5000))
            os.makedirs(os.path.join(target, repair_one.FAILED, "pc3-3"))
            moved = repair_one.set_aside_lost(target, 1000, now)
            place = os.path.join(target, repair_one.FAILED, "pc1-1")
            self.assertEqual(moved, {
                "pc1-1": {"folder": place, "names": ["a&b.mpg"]},
                "pc1-2": {"folder": os.path.join(target, repair_one.FAILED, "pc1-2"),
                          "names": ["\u0417\u0430\u043f\u0438\u0441\u044c.mpg"]}})
            self.assertEqual(sorted(os.listdir(place)), sorted(files["pc1-1"]))
            self.assertEqual(sorted(os.listdir(attempts)), ["pc2-2", "pc3-3"])
            self.assertEqual(sorted(os.listdir(target)), [repair_one.ATTEMPTS,
                                                          repair_one.FAILED])

    def test_refuses_a_name_that_is_not_plain(self):
        with tempfile.TemporaryDirectory() as folder:
            source, target = os.path.join(folder, "s", "in"), os.path.join(folder, "t", "in")
            os.makedirs(source)
            os.makedirs(target)
            # Outside SOURCE: were the name joined, the program would read it and write beside it.
            open(os.path.join(folder, "s", "x.mpg"), "w").close()
            for name in ("../x.mpg", "..", "CON.mpg", "a.mpg:x"):
                with self.subTest(name=name):
                    result = repair_one.repair(argparse.Namespace(
                        source=source, target=target, name=name, attempt="pc1-1",
                        program=["false"], program_drive="", settle_seconds=0))
                    self.assertEqual((result["outcome"], result["detail"]),
                                     ("not run", "not a plain file name"))
            self.assertEqual(os.listdir(target), [])
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "t"))), ["in"])


# Stands for Ombravel: its last two arguments are the input and the output. It writes the output
# (a copy of the input) and its .txt, or with /LOGONLY only the .txt, then does what the input's
# first line asks: "exit N", "grow" (appends to the input), "vanish" (removes the input, exits
# with 1, as Ombravel does when the input is not there), "kill" (ends itself by SIGKILL).
PROGRAM = r"""
import os, signal, sys
source, output = sys.argv[-2], sys.argv[-1]
with open(source, "rb") as f:
    data = f.read()
if "/LOGONLY" not in sys.argv:
    with open(output, "wb") as f:
        f.write(data)
with open(output + ".txt", "w") as f:
    f.write("log of " + source)
word = data.split()[0].decode() if data.split() else ""
if word == "grow":
    with open(source, "ab") as f:
        f.write(b" more")
    os.utime(source, (0, 0))
elif word == "vanish":
    os.unlink(source)
    sys.exit(1)
elif word == "kill":
    os.kill(os.getpid(), signal.SIGKILL)
elif word == "exit":
    sys.exit(int(data.split()[1]))
"""


class RunTest(unittest.TestCase):
    """repair_one.py's runs, one recording at a time, in a temporary SOURCE and TARGET."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(__import__("shutil").rmtree, self.folder)
        self.source = os.path.join(self.folder, "source")
        self.target = os.path.join(self.folder, "target")
        os.makedirs(self.source)
        os.makedirs(self.target)
        self.program = os.path.join(self.folder, "program.py")
        with open(self.program, "w") as f:
            f.write(PROGRAM)
        self.runs = 0

    def recording(self, name, text, age=3600):
        path = os.path.join(self.source, name)
        with open(path, "w") as f:
            f.write(text)
        then = time.time() - age
        os.utime(path, (then, then))

    def run_one(self, name, switches=(), settle=600):
        self.runs += 1
        return repair_one.repair(argparse.Namespace(
            source=self.source, target=self.target, name=name, attempt="pc1-%d" % self.runs,
            program=[sys.executable, self.program] + list(switches), program_drive="",
            settle_seconds=settle))

    def read(self, *parts):
        with open(os.path.join(self.target, *parts)) as f:
            return f.read()

    def listing(self, *parts):
        return sorted(os.listdir(os.path.join(self.target, *parts)))

    def test_repaired_once_while_the_recording_stays(self):
        self.recording("a.mpg", "first")
        result = self.run_one("a.mpg")
        self.assertEqual((result["outcome"], result["status"], result["files"]),
                         ("repaired", 0, self.target))
        self.assertEqual(self.listing(), [repair_one.ATTEMPTS, repair_one.SOURCES, "a.mpg",
                                          "a.mpg.txt"])
        self.assertEqual(self.run_one("a.mpg")["outcome"], "skipped")
        # The same recording copied again (a new time, the same bytes) is repaired again.
        self.recording("a.mpg", "first", age=1800)
        self.assertEqual(self.run_one("a.mpg")["outcome"], "repaired")

    def test_a_replaced_recording_is_repaired_again(self):
        self.recording("a.mpg", "first")
        self.run_one("a.mpg")
        self.recording("a.mpg", "second, longer")
        result = self.run_one("a.mpg")
        stale = os.path.join(self.target, "failed", "a.mpg")
        self.assertEqual((result["outcome"], result["notes"]), ("repaired", [
            "an output made from an earlier state of the recording set aside as " + stale]))
        self.assertEqual(self.read("a.mpg"), "second, longer")
        self.assertEqual(self.read("failed", "a.mpg"), "first")
        self.assertEqual(self.listing("failed"), ["a.mpg", "a.mpg.txt"])
        self.assertEqual(self.run_one("a.mpg")["outcome"], "skipped")

    def test_an_output_without_its_recording_stamp_counts_as_done(self):
        self.recording("a.mpg", "first")
        for name in ("a.mpg", "a.mpg.txt"):
            open(os.path.join(self.target, name), "w").close()
        self.assertEqual(self.run_one("a.mpg")["outcome"], "skipped")

    def test_still_being_written(self):
        self.recording("young.mpg", "first", age=30)
        result = self.run_one("young.mpg")
        self.assertEqual(result["outcome"], "still being written")
        self.assertEqual(self.runs, 1)
        self.assertEqual(self.listing(), [])  # nothing ran, no attempt folder
        self.assertEqual(self.run_one("young.mpg", settle=10)["outcome"], "repaired")
        # Grown while it was repaired: the output is set aside, nothing is delivered.
        self.recording("late.mpg", "exit 7")  # refused by Ombravel's own /SETTLE
        self.assertEqual(self.run_one("late.mpg")["outcome"], "still being written")
        self.recording("grows.mpg", "grow")
        result = self.run_one("grows.mpg")
        self.assertEqual((result["outcome"], result["status"], result["files"]),
                         ("still being written", 0,
                          os.path.join(self.target, "failed", "grows.mpg")))
        self.assertNotIn("grows.mpg", self.listing())

    def test_not_there(self):
        result = self.run_one("none.mpg")
        self.assertEqual((result["outcome"], result.get("status")), ("not there", None))
        self.assertEqual(self.listing(), [])
        self.recording("gone.mpg", "vanish")
        result = self.run_one("gone.mpg")
        self.assertEqual((result["outcome"], result["status"]), ("not there", 1))

    def test_failures_kept_side_by_side(self):
        self.recording("bad.mpg", "exit 5")
        for n, expected in ((1, "bad.mpg"), (2, "bad (2).mpg"), (3, "bad (3).mpg")):
            result = self.run_one("bad.mpg")
            self.assertEqual((result["outcome"], result["status"], result["files"]),
                             ("failed", 5, os.path.join(self.target, "failed", expected)))
        self.assertEqual(self.listing("failed"), ["bad (2).mpg", "bad (2).mpg.txt",
                                                  "bad (3).mpg", "bad (3).mpg.txt",
                                                  "bad.mpg", "bad.mpg.txt"])
        # A name taken by another file moves the pair on to the next free number.
        self.recording("x.y.mpg", "exit 4")
        open(os.path.join(self.target, "failed", "x.y.mpg.txt"), "w").close()
        self.assertEqual(self.run_one("x.y.mpg")["files"],
                         os.path.join(self.target, "failed", "x.y (2).mpg"))

    def test_ended_by_a_signal_is_a_failure(self):
        self.recording("k.mpg", "kill")
        result = self.run_one("k.mpg")
        self.assertEqual((result["outcome"], result["status"]), ("failed", -signal.SIGKILL))
        self.assertNotIn("k.mpg", self.listing())
        self.assertEqual(self.listing("failed"), ["k.mpg", "k.mpg.txt"])

    def test_log_only(self):
        self.recording("a.mpg", "first")
        result = self.run_one("a.mpg", ["/LOGONLY"])
        self.assertEqual((result["outcome"], result["status"]), ("repaired", 0))
        self.assertNotIn("left", result)
        self.assertEqual(self.listing(), [repair_one.ATTEMPTS, repair_one.SOURCES, "a.mpg.txt"])
        self.assertEqual(self.run_one("a.mpg", ["/logonly"])["outcome"], "skipped")
        self.recording("bad.mpg", "exit 5")
        result = self.run_one("bad.mpg", ["/LOGONLY"])
        self.assertEqual((result["outcome"], result["files"]),
                         ("failed", os.path.join(self.target, "failed", "bad.mpg.txt")))
        self.assertEqual(self.listing("failed"), ["bad.mpg.txt"])
        self.assertEqual(self.listing(repair_one.ATTEMPTS), [])

    def test_not_delivered(self):
        self.recording("a.mpg", "first")
        final = os.path.join(self.target, "a.mpg")
        real = repair_one.claim

        def refused(source, to):
            if to == final:
                raise PermissionError(13, "Permission denied", to)
            return real(source, to)

        with mock.patch.object(repair_one, "claim", refused):
            result = self.run_one("a.mpg")
        attempt = os.path.join(self.target, repair_one.ATTEMPTS, "pc1-1")
        self.assertEqual((result["outcome"], result["status"], result["files"], result["detail"]),
                         ("not delivered", 0, attempt,
                          "[Errno 13] Permission denied: %r" % final))
        self.assertEqual(os.listdir(attempt).count("a.mpg"), 1)  # the good output is kept
        self.assertEqual(self.run_one("a.mpg")["outcome"], "repaired")  # the next batch
        # An attempt folder that exists already (its id used before): nothing runs.
        os.makedirs(os.path.join(self.target, repair_one.ATTEMPTS, "pc1-3"))
        self.recording("b.mpg", "first")
        result = self.run_one("b.mpg")
        self.assertEqual((result["outcome"], result.get("status"), result["files"]),
                         ("not delivered", None, ""))
        self.assertIn("File exists", result["detail"])


class JournalTest(unittest.TestCase):
    # Names that must come back exactly: a tab, a line break, a backslash, a quote, Cyrillic.
    NAMES = ["a\tb.mpg", "two\nlines.mpg", "back\\slash \".mpg",
             "\u0417\u0430\u043f\u0438\u0441\u044c.mpg"]

    def test_torn_lines_spoil_only_themselves(self):
        with tempfile.TemporaryDirectory() as target:
            path = repair_one.journal_path(target, "1700000000-12", "pc1-3")
            repair_one.append_journal(path, {"name": self.NAMES[0], "status": 0})
            with open(path, "ab") as f:
                f.write(b'{"name": "torn.mpg", "sta')  # its writer died here
            for name in self.NAMES[1:]:
                repair_one.append_journal(path, {"name": name, "status": 5})
            with open(path, "ab") as f:
                f.write(b'\n[1]\n{"status": 0}\n\xff\n')  # whole lines, but no entries
            repair_one.append_journal(path, {"name": "last.mpg", "status": 0})
            self.assertEqual([e["name"] for e in repair_one.read_journal_file(path)],
                             self.NAMES + ["last.mpg"])
            with open(path, "rb") as f:  # names escaped: what was appended is ASCII
                self.assertTrue(all(line.isascii() for line in f.read().split(b"\n")
                                    if line != b"\xff"))
        self.assertEqual(repair_one.read_journal(os.path.join(target, "none")), [])

    def test_a_file_for_each_attempt(self):
        # Each run appends only to its own file; the journal reads them in the order of time.
        with tempfile.TemporaryDirectory() as target:
            folder = repair_one.journal_path(target, "17-3")
            for attempt, name, when in (("pc2-9", "b.mpg", 20), ("pc1-10", "a.mpg", 10),
                                        ("pc2-9", "b.mpg", 40), ("pc1-10", "a.mpg", 30)):
                repair_one.append_journal(repair_one.journal_path(target, "17-3", attempt),
                                          {"name": name, "time": when})
            self.assertEqual(sorted(os.listdir(folder)), ["pc1-10.txt", "pc2-9.txt"])
            self.assertEqual([(e["name"], e["time"]) for e in repair_one.read_journal(folder)],
                             [("a.mpg", 10), ("b.mpg", 20), ("a.mpg", 30), ("b.mpg", 40)])

    def test_journal_names_are_checked(self):
        self.assertEqual(repair_one.journal_path("T", "17-3"),
                         os.path.join("T", repair_one.JOURNAL, "17-3"))
        self.assertEqual(repair_one.journal_path("T", "17-3", "pc1-4"),
                         os.path.join("T", repair_one.JOURNAL, "17-3", "pc1-4.txt"))
        for key in ("", "../17-3", "17-3/..", "17", "a-b", "17-3\n"):
            with self.subTest(key=key):
                with self.assertRaises(ValueError):
                    repair_one.journal_path("T", key)
        for attempt in ("", ".", "..", "../pc1-4", "a/b", "a\\b", "C:x", "pc1\n4"):
            with self.subTest(attempt=attempt):
                with self.assertRaises(ValueError):
                    repair_one.journal_path("T", "17-3", attempt)

    def run_helper(self, source, target, name, status, attempt, batch="1700000000-7"):
        """repair_one.py's main with a program that copies its input, writes a line to its
        standard output and exits with status."""
        program = [sys.executable, "-c", "import shutil, sys; shutil.copy(sys.argv[1], "
                   "sys.argv[2]); print('ended with %d'); sys.exit(%d)" % (status, status)]
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(repair_one.main(
                ["--source", source, "--target", target, "--name", name, "--attempt",
                 attempt, "--batch", batch, "--worker", "pc1",
                 "--"] + program), 0)
        return ombravel_batch.parse_result(out.getvalue())

    def test_every_run_is_journaled(self):
        name = "\u0417\u0430\u043f\u0438\u0441\u044c & b.mpg"
        with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as target:
            for file_name in (name, "bad.mpg"):
                open(os.path.join(source, file_name), "w").close()
            tag = "-6b359b00"
            self.assertEqual(self.run_helper(source, target, name, 0, "pc1-1" + tag)["outcome"],
                             "repaired")
            self.assertEqual(self.run_helper(source, target, name, 0, "pc1-2" + tag)["outcome"],
                             "skipped")
            self.assertEqual(self.run_helper(source, target, "bad.mpg", 5, "pc1-3" + tag)[
                "outcome"], "failed")
            self.assertEqual(self.run_helper(source, target, "a\tb.mpg", 0, "pc1-4" + tag)[
                "outcome"], "not run")
            entries = repair_one.read_journal(repair_one.journal_path(target, "1700000000-7"))
            self.assertEqual([(e["name"], e["attempt"], e["worker"], e.get("status"),
                               e["outcome"]) for e in entries],
                             [(name, "pc1-1" + tag, "pc1", None, "started"),
                              (name, "pc1-1" + tag, "pc1", 0, "repaired"),
                              (name, "pc1-2" + tag, "pc1", None, "started"),
                              (name, "pc1-2" + tag, "pc1", None, "skipped"),
                              ("bad.mpg", "pc1-3" + tag, "pc1", None, "started"),
                              ("bad.mpg", "pc1-3" + tag, "pc1", 5, "failed"),
                              ("a\tb.mpg", "pc1-4" + tag, "pc1", None, "started"),
                              ("a\tb.mpg", "pc1-4" + tag, "pc1", None, "not run")])
            # The failure's cause is journaled, so a batch run again after a restart keeps it.
            self.assertEqual([e.get("cause") for e in entries if "status" in e],
                             [None, "ended with 5"])
            self.assertEqual(ombravel_batch.journal_rows(entries)["bad.mpg"]["cause"],
                             "ended with 5")

            def read_back(*source_args):
                out = io.StringIO()
                with contextlib.redirect_stdout(out):
                    repair_one.main(["--read-journal", "--target", target,
                                     "--batch", "1700000000-7"] + list(source_args))
                return ombravel_batch.parse_result(out.getvalue())["journal"]

            self.assertEqual(read_back(), entries)
            self.assertEqual(read_back("--source", source), entries)
            # Replaced after its run: the repaired entry is outdated, so the batch run again
            # after a restart repairs it once more; the run still counts as ended.
            with open(os.path.join(source, name), "w") as f:
                f.write("another recording")
            outdated = read_back("--source", source)
            self.assertEqual([e["outcome"] for e in outdated],
                             [e["outcome"] for e in entries[:1]] + ["outdated"] +
                             [e["outcome"] for e in entries[2:]])
            self.assertNotIn(name, ombravel_batch.journal_rows(outdated))
            self.assertIn(name, ombravel_batch.journal_rows(entries))
            self.assertEqual(ombravel_batch.journal_killed(outdated), {})

    def test_rows_of_a_restarted_batch(self):
        def entry(name, worker, status, outcome=None):
            return {"name": name, "worker": worker, "status": status, "seconds": 3,
                    "outcome": outcome or ("repaired" if status == 0 else "failed")}
        entries = [{"name": "a.mpg", "attempt": "pc1-1", "outcome": "started"},
                   entry("a.mpg", "pc1", 0), entry("b.mpg", "pc1", 6), entry("b.mpg", "pc2", 0),
                   {"name": "b.mpg", "attempt": "pc1-7", "outcome": "skipped"},
                   entry("c.mpg", "pc2", 6), entry("d.mpg", "pc1", 5),
                   # A run that went on (a thawed PC) and failed after the output was given.
                   entry("e.mpg", "pc1", 0), entry("e.mpg", "pc2", 2),
                   # Runs that gave no output: run again (f, g, h), or failed (i).
                   entry("f.mpg", "pc1", 0, "not delivered"), entry("g.mpg", "pc1", 1, "not there"),
                   entry("h.mpg", "pc2", 7, "still being written"), entry("i.mpg", "pc2", -9),
                   entry("j.mpg", "pc1", 0, "outdated")]
        entries[6]["files"] = "\\\\srv\\t\\failed\\d (2).mpg"
        entries[6]["cause"] = "mpeg2repair ended\twithout reporting completion (exit code 3)."
        entries[6]["notes"] = ["an output made from an earlier state of the recording set aside"
                               " as \\\\srv\\t\\failed\\d.mpg"]
        rows = ombravel_batch.journal_rows(entries)
        self.assertEqual(
            {n: (r["worker"], r["status"], r["meaning"], r["seconds"], r["attempts"])
             for n, r in rows.items()},
            {"a.mpg": ("pc1", 0, "repaired", 3, "pc1: 0"),
             "b.mpg": ("pc2", 0, "repaired", 3, "pc1: 6; pc2: 0"),
             "d.mpg": ("pc1", 5, "mpeg2repair failed", 3, "pc1: 5"),
             "e.mpg": ("pc1", 0, "repaired", 3, "pc1: 0; pc2: 2"),  # c.mpg runs again
             "i.mpg": ("pc2", -9, "ended by signal 9", 3, "pc2: -9")})
        # Kept rows are written to the record as any other: escaped, read back exactly.
        self.assertEqual(rows["d.mpg"]["files"],
                         "\\\\srv\\t\\failed\\d (2).mpg; an output made from an earlier"
                         " state of the recording set aside as \\\\srv\\t\\failed\\d.mpg")
        back = ombravel_batch.read_record(ombravel_batch.record_text(list(rows.values())))
        self.assertEqual([(r["recording"], r["files"], r["cause"]) for r in back],
                         [(r["name"], r["files"], r["cause"]) for r in rows.values()])
        self.assertEqual(rows["d.mpg"]["cause"], entries[6]["cause"])  # the journal's cause kept
        self.assertEqual(ombravel_batch.batch_result(list(rows.values())),
                         ombravel_batch.WARNINGS)
        self.assertEqual(ombravel_batch.batch_result([rows["a.mpg"], rows["b.mpg"]]),
                         ombravel_batch.SUCCESS)

    def test_killed_attempts_named(self):
        entries = [  # the journal of a batch whose master was killed twice
            {"name": "a.mpg", "attempt": "pc1-1", "outcome": "started"},
            {"name": "a.mpg", "attempt": "pc1-1", "outcome": "repaired", "status": 0},
            {"name": "b.mpg", "attempt": "pc2-2", "outcome": "started"},  # the first kill
            {"name": "c.mpg", "attempt": "pc1-3", "outcome": "started"},
            {"name": "c.mpg", "attempt": "pc1-3", "outcome": "skipped"},
            {"name": "b.mpg", "attempt": "pc1-4", "outcome": "started"},  # the second kill
            {"name": "d.mpg", "attempt": 5, "outcome": "started"}]  # not an attempt's name
        killed = ombravel_batch.journal_killed(entries)
        self.assertEqual(killed, {"b.mpg": ["pc2-2", "pc1-4"]})
        killed["b.mpg"].append("pc1-4")  # Buildbot's builds name it too
        rows = [{"name": "a.mpg", "files": "T"}, {"name": "b.mpg", "files": "T"},
                {"name": "c.mpg", "files": ""}]
        ombravel_batch.killed_notes(rows, killed, "T")
        note = ("attempt that did not end before the master restarted, its folder left in "
                "T/.ombravel-attempts/")
        self.assertEqual([r["files"] for r in rows],
                         ["T", "T; %spc2-2; %spc1-4" % (note, note), ""])


class FakeConnection:
    """A worker's connection whose pings are answered at once, or never (a frozen PC)."""

    def __init__(self, answers):
        self.answers = answers
        self.pings = 0
        self.aborted = False
        transport = type("Transport", (), {"abortConnection": self.abort})()
        self.mind = type("Mind", (), {"broker": type("Broker", (), {"transport": transport})})

    def abort(self):
        self.aborted = True

    def remotePrint(self, message):
        self.pings += 1
        return defer.succeed(None) if self.answers else defer.Deferred()


class PingTest(unittest.TestCase):
    def master(self, connections):
        workers = type("Workers", (), {"connections": connections})()
        return type("Master", (), {"workers": workers, "reactor": task.Clock()})()

    def test_a_silent_worker_is_dropped(self):
        conns = {"pc1": FakeConnection(True), "pc2": FakeConnection(False),
                 "batch-master": FakeConnection(False)}
        master = self.master(conns)
        dropped = []
        loop = ombravel_batch.watch_workers(master, ["pc1", "pc2"], 60, 30, dropped)
        master.reactor.advance(59)
        self.assertEqual([c.pings for c in conns.values()], [0, 0, 0])
        master.reactor.advance(1)
        self.assertEqual([c.pings for c in conns.values()], [1, 1, 0])
        master.reactor.advance(29)
        self.assertEqual((dropped, conns["pc2"].aborted), ([], False))
        master.reactor.advance(1)
        self.assertEqual((dropped, [c.aborted for c in conns.values()]),
                         (["pc2"], [False, True, False]))
        del conns["pc2"]  # Buildbot sees the connection go
        master.reactor.advance(60)
        self.assertEqual((conns["pc1"].pings, dropped), (2, ["pc2"]))
        loop.stop()
        master.reactor.advance(600)
        self.assertEqual(conns["pc1"].pings, 2)

    def test_a_worker_connected_again_is_kept(self):
        old, new = FakeConnection(False), FakeConnection(True)
        conns = {"pc1": old}
        master = self.master(conns)
        dropped = []
        ombravel_batch.ping_workers(master, ["pc1"], 30, dropped)
        conns["pc1"] = new  # the old connection went, the PC connected again
        master.reactor.advance(30)
        self.assertEqual((dropped, old.aborted), ([], False))


class BatchAliveTest(unittest.TestCase):
    def test_requests_of_a_batch_that_is_over_never_start(self):
        cases = [  # the buildset's parent build (None: no parent), whether the request starts
            (None, True), ({"complete": False}, True), ({"complete": True}, False)]
        for parent, starts in cases:
            with self.subTest(parent=parent):
                data = {("buildsets", 7): {"parent_buildid": 3 if parent else None},
                        ("builds", 3): parent}
                builder = type("Builder", (), {"master": type("M", (), {
                    "data": type("D", (), {"get": lambda self, path: defer.succeed(
                        data[path])})()})})()
                request = type("Request", (), {"bsid": 7})()
                got = []
                ombravel_batch.batch_alive(builder, None, request).addCallback(got.append)
                self.assertEqual(got, [starts])


class CauseTest(unittest.TestCase):
    """The cause of a run: the last line Ombravel wrote to its standard output."""

    def test_cause(self):
        cases = [  # what the program wrote to standard output, the cause
            (b"", ""),
            (b"\r\n  \r\n", ""),
            (b"first\r\nmpeg2repair ended without reporting completion (exit code 3).\r\n",
             "mpeg2repair ended without reporting completion (exit code 3)."),
            (b"no line end", "no line end"),
            (b"caf\xe9 <b>x.mpg\r\n\r\n", "caf\u00e9 <b>x.mpg"),  # ANSI code page 1252
            (b"x" * 5000 + b"\r\n", "x" * (repair_one.CAUSE_CHARS - 3) + "..."),
        ]
        for output, cause in cases:
            with self.subTest(output=output[:40]):
                self.assertEqual(repair_one.cause_of(output), cause)

    def test_cause_reaches_the_result(self):
        # A program standing in for Ombravel: writes its output, two lines on stdout and noise
        # on stderr, and exits with the status.
        script = ("import sys; open(sys.argv[-1], 'w').close(); sys.stderr.write('noise\\n'); "
                  "sys.stdout.buffer.write("
                  "b'Starting\\r\\nThe output file exists: a&b.mpg\\r\\n'); sys.exit(%d)")
        with tempfile.TemporaryDirectory() as folder:
            source, target = os.path.join(folder, "s"), os.path.join(folder, "t")
            os.makedirs(source)
            os.makedirs(target)
            for status, cause in ((5, "The output file exists: a&b.mpg"), (0, None)):
                with self.subTest(status=status):
                    name = "a&b%d.mpg" % status
                    open(os.path.join(source, name), "w").close()
                    os.utime(os.path.join(source, name), (0, 0))
                    args = repair_one.argparse.Namespace(
                        source=source, target=target, name=name,
                        attempt="pc1-%d" % status, program_drive="", settle_seconds=0,
                        program=[sys.executable, "-c", script % status])
                    result = repair_one.repair(args)
                    self.assertEqual((result["status"], result.get("cause")), (status, cause))



class StartTest(unittest.TestCase):
    def test_credentials(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "settings.ini")
            with open(path, "w", encoding="utf-8") as f:
                f.write("[batch]\nport = 9000\nstart_user = night\nstart_password = file\n")
            tls = os.path.join(folder, "tls.ini")
            with open(tls, "w", encoding="utf-8") as f:
                f.write("[batch]\nstart_password = t\ntls_certificate = /m/cert.pem\n")
            cases = [  # the settings file, the environment, (user, password, port, certificate)
                (path, {}, ("night", "file", 9000, "")),
                (path, {"OMBRAVEL_START_PASSWORD": "env"}, ("night", "env", 9000, "")),
                (os.path.join(folder, "none.ini"), {"OMBRAVEL_START_PASSWORD": "env"},
                 ("batch", "env", 9989, "")),
                (tls, {}, ("batch", "t", 9989, "/m/cert.pem")),
            ]
            for settings, env, expected in cases:
                with self.subTest(settings=settings, env=env):
                    self.assertEqual(start_batch.start_credentials(settings, env), expected)
            with self.assertRaises(ValueError):
                start_batch.start_credentials(os.path.join(folder, "none.ini"), {})

    def test_status_reads_the_database_and_never_writes(self):
        # The running batch's counts come from the master's database; the real one is read in
        # buildbot_test.py. Here: no database, one without a batch, a folder name that a URI
        # would take apart, and a write that read-only refuses.
        with tempfile.TemporaryDirectory(suffix="a?b#c") as folder:
            path = os.path.join(folder, "state.sqlite")
            self.assertIn("no master database", start_batch.status_text(path, "T", ["pc1"]))
            db = sqlite3.connect(path)
            db.execute("CREATE TABLE builders (id INTEGER, name TEXT)")
            db.execute("CREATE TABLE builds (id INTEGER, builderid INTEGER, started_at INTEGER, "
                       "complete_at INTEGER, buildrequestid INTEGER)")
            db.execute("CREATE TABLE buildrequests (id INTEGER, submitted_at INTEGER)")
            db.commit()
            db.close()
            self.assertEqual(start_batch.status_text(path, "T", ["pc1"]), "no batch has run yet")
            with self.assertRaises(sqlite3.OperationalError):
                start_batch.query(path, "INSERT INTO builders VALUES (1, 'batch')")


if __name__ == "__main__":
    unittest.main()
