"""The example Buildbot batch's plain logic, without a master: Ombravel's command, the settings,
the record, and the worker-side helper's file moves (which run in a temporary folder)."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples", "buildbot"))

import ombravel_batch  # noqa: E402
import repair_one  # noqa: E402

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
                          settings["program_drive"]), (3600, "*.mpg", [], ""))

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
            for name in ("a&b.mpg", "a&b.mpg.txt", repair_one.PROGRAM_OUTPUT):
                open(os.path.join(attempt, name), "w").close()
            moved = repair_one.set_aside(attempt, "a&b.mpg", failed)
            self.assertEqual(moved, ["a&b.mpg", "a&b.mpg.txt"])
            self.assertEqual(sorted(os.listdir(failed)), ["a&b.mpg", "a&b.mpg.txt"])
            self.assertTrue(repair_one.remove_if_only_output(attempt))
            self.assertFalse(os.path.exists(attempt))

    def test_refuses_a_path_as_name(self):
        for name in ("../x.mpg", "a/b.mpg", ".."):
            with self.subTest(name=name):
                self.assertEqual(repair_one.main(
                    ["--source", "S", "--target", "T", "--name", name, "--attempt", "1",
                     "--", "true"]), 2)


if __name__ == "__main__":
    unittest.main()
