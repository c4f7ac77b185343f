"""The example Buildbot batch's plain logic, without a master: Ombravel's command, the settings,
the record, and the worker-side helper's file moves (which run in a temporary folder)."""
import contextlib
import io
import json
import os
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples", "buildbot"))

from twisted.internet import defer, task  # noqa: E402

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
            "pings every 0 s": self.GOOD.replace("[workers]", "ping_seconds = 0\n[workers]"),
            "a ping limit of 0": self.GOOD.replace("[workers]",
                                                   "ping_limit_seconds = 0\n[workers]"),
        }
        for what, text in cases.items():
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    self.load(text)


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
        """repair_one.py's main with a program that copies its input and exits with status."""
        program = [sys.executable, "-c", "import shutil, sys; shutil.copy(sys.argv[1], "
                   "sys.argv[2]); sys.exit(%d)" % status]
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(repair_one.main(
                ["--source", source, "--target", target, "--name", name, "--attempt",
                 attempt, "--batch", batch, "--worker", "pc1",
                 "--"] + program), 0)
        return ombravel_batch.parse_result(out.getvalue())

    def test_every_run_is_journaled(self):
        with tempfile.TemporaryDirectory() as source, tempfile.TemporaryDirectory() as target:
            for name in ("a\tb.mpg", "bad.mpg"):
                open(os.path.join(source, name), "w").close()
            self.assertEqual(self.run_helper(source, target, "a\tb.mpg", 0, "pc1-1")["outcome"],
                             "repaired")
            self.assertEqual(self.run_helper(source, target, "a\tb.mpg", 0, "pc1-2")["outcome"],
                             "skipped")
            self.assertEqual(self.run_helper(source, target, "bad.mpg", 5, "pc1-3")["outcome"],
                             "failed")
            entries = repair_one.read_journal(repair_one.journal_path(target, "1700000000-7"))
            self.assertEqual([(e["name"], e["attempt"], e["worker"], e.get("status"),
                               e["outcome"]) for e in entries],
                             [("a\tb.mpg", "pc1-1", "pc1", None, "started"),
                              ("a\tb.mpg", "pc1-1", "pc1", 0, "repaired"),
                              ("a\tb.mpg", "pc1-2", "pc1", None, "started"),
                              ("a\tb.mpg", "pc1-2", "pc1", None, "skipped"),
                              ("bad.mpg", "pc1-3", "pc1", None, "started"),
                              ("bad.mpg", "pc1-3", "pc1", 5, "failed")])
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                repair_one.main(["--read-journal", "--target", target,
                                 "--batch", "1700000000-7"])
            self.assertEqual(ombravel_batch.parse_result(out.getvalue()), {"journal": entries})

    def test_rows_of_a_restarted_batch(self):
        def entry(name, worker, status, outcome=None):
            return {"name": name, "worker": worker, "status": status, "seconds": 3,
                    "outcome": outcome or ("repaired" if status == 0 else "failed")}
        entries = [{"name": "a.mpg", "attempt": "pc1-1", "outcome": "started"},
                   entry("a.mpg", "pc1", 0), entry("b.mpg", "pc1", 6), entry("b.mpg", "pc2", 0),
                   {"name": "b.mpg", "attempt": "pc1-7", "outcome": "skipped"},
                   entry("c.mpg", "pc2", 6), entry("d.mpg", "pc1", 5),
                   # A run that went on (a thawed PC) and failed after the output was given.
                   entry("e.mpg", "pc1", 0), entry("e.mpg", "pc2", 2)]
        rows = ombravel_batch.journal_rows(entries)
        self.assertEqual(
            {n: (r["worker"], r["status"], r["meaning"], r["seconds"], r["attempts"])
             for n, r in rows.items()},
            {"a.mpg": ("pc1", 0, "repaired", 3, "pc1: 0"),
             "b.mpg": ("pc2", 0, "repaired", 3, "pc1: 6; pc2: 0"),
             "d.mpg": ("pc1", 5, "mpeg2repair failed", 3, "pc1: 5"),
             "e.mpg": ("pc1", 0, "repaired", 3, "pc1: 0; pc2: 2")})  # c.mpg runs again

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


class StartTest(unittest.TestCase):
    def test_credentials(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "settings.ini")
            with open(path, "w", encoding="utf-8") as f:
                f.write("[batch]\nport = 9000\nstart_user = night\nstart_password = file\n")
            cases = [  # the settings file, the environment, (user, password, port)
                (path, {}, ("night", "file", 9000)),
                (path, {"OMBRAVEL_START_PASSWORD": "env"}, ("night", "env", 9000)),
                (os.path.join(folder, "none.ini"), {"OMBRAVEL_START_PASSWORD": "env"},
                 ("batch", "env", 9989)),
            ]
            for settings, env, expected in cases:
                with self.subTest(settings=settings, env=env):
                    self.assertEqual(start_batch.start_credentials(settings, env), expected)
            with self.assertRaises(ValueError):
                start_batch.start_credentials(os.path.join(folder, "none.ini"), {})


if __name__ == "__main__":
    unittest.main()
