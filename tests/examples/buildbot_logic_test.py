"""The example Buildbot batch's plain logic, without a master: Ombravel's command, the settings,
the record, and the worker-side helper's file moves (which run in a temporary folder)."""
import datetime
import os
import sys
import tempfile
import time
import types
import unittest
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
                          settings["program_drive"], settings["retry_minutes"]),
                         (3600, "*.mpg", [], "", 30))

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
        ]
        for result, status, outcome, meaning, files in cases:
            with self.subTest(result=result):
                row = ombravel_batch.row_from(result, "pc1", "pc1: x")
                self.assertEqual((row["status"], row["outcome"], row["meaning"], row["files"]),
                                 (status, outcome, meaning, files))

    def test_text_and_summary(self):
        rows = [ombravel_batch.row_from({"name": "\u0417\u0430 b&c.mpg", "status": 0,
                                         "outcome": "repaired", "files": "T", "seconds": 1.5},
                                        "pc1", "pc1: 0"),
                ombravel_batch.row_from(None, "pc2", "pc2: no result")]
        lines = ombravel_batch.record_text(rows).splitlines()
        self.assertEqual(lines[1], "\u0417\u0430 b&c.mpg\tpc1\t0\trepaired\t1.5\tT\tpc1: 0")
        self.assertEqual(ombravel_batch.summary(rows), "2 recordings: 1 no result, 1 repaired")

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
                     "pc1-2": [repair_one.RECORDING_NAME, repair_one.PROGRAM_OUTPUT],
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

    def test_refuses_a_path_as_name(self):
        for name in ("../x.mpg", "a/b.mpg", ".."):
            with self.subTest(name=name):
                self.assertEqual(repair_one.main(
                    ["--source", "S", "--target", "T", "--name", name, "--attempt", "1",
                     "--", "true"]), 2)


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


if __name__ == "__main__":
    unittest.main()
