"""The Buildbot batch's report page and its progress figures, without a master or a browser.

  report_page_test.py [--figures]   (--figures prints the page's size and time for 5,000 rows)
"""
import datetime
import html.parser
import os
import shutil
import sys
import tempfile
import time
import types
import unittest
import unittest.mock

from twisted.internet import defer, task

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples", "buildbot"))

import report_page  # noqa: E402

T0 = 1767000000.0
HOSTILE = ["<b>x.mpg", "a&amp;.mpg", "\"quoted\" 'x'.mpg", "</svg><script>alert(1)</script>.mpg"]


def row(name, outcome, status="", worker="pc1", cause="", start=None, end=None, **more):
    r = {"name": name, "worker": worker, "status": status, "outcome": outcome,
         "meaning": more.pop("meaning", outcome), "cause": cause, "seconds": "",
         "files": more.pop("files", ""), "attempts": "%s: %s" % (worker, status)}
    if start is not None:
        r["runs"] = [{"worker": worker, "start": start, "end": end, "outcome": outcome}]
    r.update(more)
    return r


class Page(html.parser.HTMLParser):
    """What the page's markup holds: every element's tag with its attributes, and the text of
    the elements with an id (and of the table cells by class)."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.tags, self.texts, self.stack, self.cells = [], {}, [], []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append((tag, attrs))
        if tag != "meta":
            self.stack.append((tag, attrs.get("id"), attrs.get("class")))

    def handle_startendtag(self, tag, attrs):
        self.tags.append((tag, dict(attrs)))

    def handle_endtag(self, tag):
        while self.stack and self.stack.pop()[0] != tag:
            pass

    def handle_data(self, data):
        for _, ident, _ in self.stack:
            if ident:
                self.texts[ident] = self.texts.get(ident, "") + data
        if self.stack and self.stack[-1][0] == "td":
            self.cells.append((self.stack[-1][2], data))

    def count(self, tag, **attrs):
        return sum(1 for t, a in self.tags if t == tag and all(a.get(k) == v
                                                               for k, v in attrs.items()))


def sample():
    rows = [row("good.mpg", "repaired", 0, "pc1", start=T0, end=T0 + 60),
            row("ends.mpg", "failed", 5, "pc2", start=T0, end=T0 + 50,
                cause="mpeg2repair ended without reporting completion (exit code 3).",
                meaning="mpeg2repair failed", files="T/failed"),
            row("old.mpg", "skipped", "", "pc1", meaning="the output already exists"),
            row("six.mpg", "desktop blocked", 6, "pc2", start=T0 + 50, end=T0 + 55,
                meaning="the desktop could not be typed into"),
            row("gone.mpg", "no result", "", "pc1", meaning="the build ended without a result"),
            row("", report_page.SET_ASIDE, "", "pc1", files="T/failed/pc1-3")]
    pcs = [{"name": "pc1", "connected": True, "running": "next.mpg", "since": T0 + 60},
           {"name": "pc2", "connected": True, "running": "", "since": None},
           {"name": "pc3", "connected": False, "running": "", "since": None}]
    return rows, pcs


class RenderTest(unittest.TestCase):
    def test_running_and_final(self):
        rows, pcs = sample()
        for final in (False, True):
            with self.subTest(final=final):
                text = report_page.render_page(rows, pcs if not final else [
                    dict(p, running="") for p in pcs], T0 + 90, T0, 10, final,
                    refresh_seconds=30)
                page = Page(text)
                refresh = [a for t, a in page.tags
                           if t == "meta" and a.get("http-equiv") == "refresh"]
                self.assertEqual(refresh, [] if final else [{"http-equiv": "refresh",
                                                             "content": "30"}])
                self.assertIn("Final" if final else "Running", page.texts["state"])
                self.assertIn("5 of 10 done: 1 repaired, 3 failed, 1 skipped, 0 not run, %d running"
                              % (0 if final else 1), page.texts["progress"])
                self.assertEqual(page.count("g", **{"class": "lane"}), 3)
                self.assertEqual([a["data-pc"] for t, a in page.tags if t == "g"],
                                 ["pc1", "pc2", "pc3"])
                # Failures first, with what to do: three failed recordings, the set-aside
                # attempt and the skipped one are not failures.
                failures = page.texts["failures"]
                self.assertIn("mpeg2repair ended without reporting completion (exit code 3).",
                              failures)
                self.assertIn(report_page.TO_DO[5], failures)
                self.assertIn(report_page.TO_DO[6], failures)
                self.assertIn(report_page.TO_DO_NO_STATUS, failures)
                self.assertNotIn("old.mpg", failures)
                self.assertLess(text.index("id=\"failures\""), text.index("id=\"recordings\""))
                self.assertEqual(page.count("tr"), 2 + 1 + 3 + 1 + len(rows))
                bars = [a["class"] for t, a in page.tags if t == "rect" and
                        a.get("class", "").startswith("bar")]
                self.assertEqual(sorted(bars), sorted(
                    ["bar repaired", "bar failed", "bar failed"] +
                    ([] if final else ["bar running"])))
        running = Page(report_page.render_page(rows, pcs, T0 + 90, T0, 10, False))
        self.assertIn("runs next.mpg since", running.texts["lanes"])
        # Builds of 60, 50 and 5 s: 4 waiting at the mean and 30 s of 38.3 left of the running
        # one, shared by the 2 connected PCs.
        ends = [a["data-ends"] for t, a in running.tags if t == "p" and "data-ends" in a]
        self.assertEqual(ends, [str(int(T0 + 90 + (4 * 115 / 3 + 115 / 3 - 30) / 2))])
        self.assertIn("about 1 min 21 s left (2 PCs connected)", running.texts["times"])
        self.assertIn("not connected", running.texts["lanes"])

    def test_outside_text_adds_no_markup(self):
        rows = [row(n, "failed", 5, worker="pc<i>1", cause="cause " + n, files="T/" + n,
                    start=T0, end=T0 + 5) for n in HOSTILE]
        pcs = [{"name": "pc<i>1", "connected": True, "running": HOSTILE[0], "since": T0 + 5}]
        text = report_page.render_page(rows, pcs, T0 + 10, T0, 9, False,
                                       title="batch <u>7</u>", record="T/<r>.tsv")
        page = Page(text)
        self.assertEqual({t for t, _ in page.tags}, {
            "html", "head", "meta", "title", "style", "body", "h1", "h2", "p", "table", "tr",
            "th", "td", "svg", "line", "text", "g", "rect", "code", "span"})
        cells = [d for _, d in page.cells]
        for name in HOSTILE:
            self.assertIn(name, cells)
            self.assertIn("cause " + name, cells)
            self.assertIn("T/" + name, cells)
        self.assertIn("pc<i>1", cells)
        self.assertIn("runs <b>x.mpg since", page.texts["lanes"])
        self.assertNotIn("<b>", text)
        self.assertNotIn("<script>", text)
        self.assertIn("&lt;b&gt;x.mpg", text)
        self.assertIn("a&amp;amp;.mpg", text)

    def test_nothing_ended_yet(self):
        pcs = [{"name": "pc1", "connected": True, "running": "a.mpg", "since": T0}]
        page = Page(report_page.render_page([], pcs, T0 + 5, T0, None, False))
        self.assertIn("listing the recordings", page.texts["progress"])
        self.assertIn("time left not known", page.texts["times"])
        self.assertIn("No recording failed, and every one was run.", page.texts["failures"])


class RowsNotRunTest(unittest.TestCase):
    """Rows the batch gives without a repair of its own: recordings not run (names that are not
    plain, a letter-case clash), still being written, not delivered, not there."""

    ROWS = [  # the row, where the page counts it, what it tells a person to do
        (row("<b>x.mpg", "not run", meaning="not run: not a plain file name"),
         "not run", report_page.TO_DO_PLAIN_NAME),
        (row("A.mpg", "not run", meaning="not run: differs from a.mpg only in letter case"),
         "not run", report_page.TO_DO_LETTER_CASE),
        (row("new.mpg", "still being written", meaning="still being written"),
         "not run", report_page.TO_DO_UNSETTLED),
        (row("slow.mpg", "still being written", 7, meaning="the recording is still being written"),
         "not run", report_page.TO_DO_UNSETTLED),
        (row("d.mpg", "not delivered", 0, meaning="not delivered: [Errno 13] Permission denied",
             files="T/.ombravel-attempts/pc1-4"), "failed", report_page.TO_DO_NOT_DELIVERED),
        (row("gone.mpg", "not there", 1, meaning="the recording was not there"),
         "failed", report_page.TO_DO_NOT_THERE),
        (row("stop.mpg", "not run", worker="pc2", meaning="not run: not a plain file name"),
         "not run", report_page.TO_DO_PLAIN_NAME),
    ]

    def test_counted_and_told_what_to_do(self):
        rows = [r for r, _, _ in self.ROWS] + [row("ok.mpg", "repaired", 0)]
        c = report_page.counts(rows, 9, 1)
        self.assertEqual((c["done"], c["repaired"], c["failed"], c["not run"], c["waiting"]),
                         (8, 1, 2, 5, 0))
        page = Page(report_page.render_page(rows, [], T0 + 60, T0, 9, True))
        shown = {cls[len("count-"):]: d for cls, d in page.cells
                 if cls and cls.startswith("count-")}
        self.assertEqual((shown["done"], shown["failed"], shown["not-run"]),
                         ("8 of 9", "2", "5"))
        self.assertIn("8 of 9 done: 1 repaired, 2 failed, 0 skipped, 5 not run",
                      page.texts["progress"])
        todo = [d for cls, d in page.cells if cls == "todo"]
        names = [d for cls, d in page.cells if cls == "name"]
        # Failures first, then the recordings not run, each with its own advice.
        self.assertEqual(names, ["d.mpg", "gone.mpg", "<b>x.mpg", "A.mpg", "new.mpg", "slow.mpg",
                                 "stop.mpg"])
        wanted = {r["name"]: t for r, _, t in self.ROWS}
        self.assertEqual(todo, [wanted[n] for n in names])
        for r, where, _ in self.ROWS:
            with self.subTest(name=r["name"]):
                self.assertEqual(report_page.kind(r["outcome"]), where)

    def test_a_name_not_run_shown_as_text(self):
        text = report_page.render_page(
            [row("<b>x.mpg", "not run", meaning="not run: not a plain file name")], [],
            T0 + 5, T0, 1, True)
        self.assertNotIn("<b>", text)
        self.assertEqual(text.count("&lt;b&gt;x.mpg"), 2)  # its failures row and its record row
        self.assertNotIn("&amp;lt;", text)  # escaped once


class FiguresTest(unittest.TestCase):
    def test_counts(self):
        rows, _ = sample()
        cases = [  # total, running, expected counts
            (10, 1, {"total": 10, "done": 5, "repaired": 1, "failed": 3, "skipped": 1,
                     "not run": 0, "running": 1, "waiting": 4}),
            (5, 0, {"total": 5, "done": 5, "repaired": 1, "failed": 3, "skipped": 1,
                    "not run": 0, "running": 0, "waiting": 0}),
            (None, 2, {"total": None, "done": 5, "repaired": 1, "failed": 3, "skipped": 1,
                       "not run": 0, "running": 2, "waiting": 0}),
        ]
        for total, running, expected in cases:
            with self.subTest(total=total, running=running):
                self.assertEqual(report_page.counts(rows, total, running), expected)

    def test_time_left(self):
        cases = [  # durations, waiting, seconds the running ones have run, PCs, seconds left
            ([], 5, [], 2, None),
            ([10, 30], 4, [], 0, None),
            ([10, 30], 4, [], 2, 40.0),
            ([10, 30], 4, [5, 25], 2, 40.0 + (15 + 0) / 2),
            ([20], 0, [50], 1, 0.0),
            ([20], 3, [], 4, 15.0),
        ]
        for durations, waiting, running_for, pcs, left in cases:
            with self.subTest(durations=durations, waiting=waiting, pcs=pcs):
                self.assertEqual(report_page.time_left(durations, waiting, running_for, pcs),
                                 left)

    def test_due_and_names(self):
        for last, now, due in ((None, 5, True), (100, 129.9, False), (100, 130, True)):
            with self.subTest(last=last, now=now):
                self.assertEqual(report_page.page_due(last, now, 30), due)
        name = report_page.batch_file_name(T0, 12, "html")
        self.assertEqual(name, "ombravel-batch-%s-12.html" % time.strftime(
            "%Y%m%d-%H%M%S", time.localtime(T0)))
        self.assertEqual(report_page.in_folder("\\\\srv\\t\\", "x.html"), "\\\\srv\\t\\x.html")
        self.assertEqual(report_page.in_folder("/srv/t", "x.html"), "/srv/t/x.html")
        for seconds, words in ((42, "42 s"), (61, "1 min 1 s"), (599, "9 min 59 s"),
                               (601, "11 min"), (7200, "2 h 00 min")):
            self.assertEqual(report_page.duration(seconds), words)
        for status, outcome, text in (
                (5, "failed", report_page.TO_DO[5]),
                ("6", "desktop blocked", report_page.TO_DO[6]),
                (92, "failed", report_page.TO_DO_OTHER),
                ("", "no result", report_page.TO_DO_NO_STATUS),
                ("", "not run: not a plain Windows file name", report_page.TO_DO_NOT_RUN)):
            self.assertEqual(report_page.to_do({"status": status, "outcome": outcome}), text)


class FakeMaster:
    """What BatchPage uses of a Buildbot master: a clock, the data API (build requests'
    builds, workers, the file builds running now) and the connected workers."""

    def __init__(self):
        self.reactor = task.Clock()
        self.reactor.advance(T0)
        self.builds = {}  # build request id -> its builds
        self.running = []  # the file builds that run now
        self.running_answer = None  # a Deferred to answer the next "running" question with
        self.workers = types.SimpleNamespace(connections={"pc1": object()})
        self.data = self

    def get(self, path, filters=None):
        if path[0] == "buildrequests":
            return defer.succeed(self.builds.get(path[1], []))
        if path[0] == "workers":
            return defer.succeed({"name": "pc%d" % path[1]})
        if self.running_answer is not None:
            answer, self.running_answer = self.running_answer, None
            return answer
        return defer.succeed(list(self.running))


def build(brid, worker, start, end, results=0):
    return {"buildid": brid * 10, "buildrequestid": brid, "workerid": worker, "results": results,
            "started_at": datetime.datetime.fromtimestamp(start, datetime.timezone.utc),
            "complete_at": None if end is None else
            datetime.datetime.fromtimestamp(end, datetime.timezone.utc)}


class BatchPageTest(unittest.TestCase):
    """When the batch's page is written, and what from: at most once an interval while the
    batch runs (a change inside the interval is written when it ends), at once when final."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.path = os.path.join(self.folder, "ombravel-batch-1.html")
        self.master = FakeMaster()
        self.page = report_page.BatchPage(self.master, ["pc1", "pc2"], self.path, T0,
                                          interval=30, record="T/ombravel-batch-1.tsv")
        self.writes = []
        real = report_page.write_whole

        def counted(path, text):
            self.writes.append(self.master.reactor.seconds() - T0)
            real(path, text)
        patcher = unittest.mock.patch.object(report_page, "write_whole", counted)
        patcher.start()
        self.addCleanup(patcher.stop)

    def shown(self):
        with open(self.path, encoding="utf-8") as f:
            return Page(f.read())

    def end(self, brid, name, start, end, results=0, outcome="repaired"):
        self.page.requested((1, {7: brid}), name)
        self.master.builds[brid] = [build(brid, 1, T0 + start, T0 + end, results)]
        self.page.ended(row(name, outcome, 0 if outcome == "repaired" else 5, "pc1"))

    def test_rows_the_listing_held_back_shown_while_the_batch_runs(self):
        self.page.listed(3, [row("<b>x.mpg", "not run", meaning="not run: not a plain file name"),
                             row("new.mpg", "still being written")])
        self.master.reactor.advance(0)
        page = self.shown()
        self.assertIn("Running", page.texts["state"])
        self.assertIn("2 of 3 done: 0 repaired, 0 failed, 0 skipped, 2 not run",
                      page.texts["progress"])
        self.assertEqual([d for cls, d in page.cells if cls == "name"], ["<b>x.mpg", "new.mpg"])

    def test_written_at_most_once_an_interval_and_when_final(self):
        clock = self.master.reactor
        self.page.changed()
        clock.advance(0)
        self.assertEqual(self.writes, [0])
        self.assertIn("listing the recordings", self.shown().texts["progress"])
        self.page.listed(3)
        self.page.requested((1, {7: 3}), "c.mpg")
        self.master.running = [build(3, 1, T0 + 12, None)]
        clock.advance(10)
        self.end(1, "a.mpg", 0, 10)
        clock.advance(5)
        self.end(2, "b.mpg", 10, 15, outcome="failed")
        clock.advance(14.9)
        self.assertEqual(self.writes, [0])  # the listing and both ends wait for the interval
        clock.advance(0.1)
        self.assertEqual(self.writes, [0, 30])
        page = self.shown()
        self.assertIn("2 of 3 done: 1 repaired, 1 failed, 0 skipped, 0 not run, 1 running",
                      page.texts["progress"])
        self.assertIn("runs c.mpg since", page.texts["lanes"])
        self.assertIn("not connected", page.texts["lanes"])  # pc2
        self.assertEqual(page.count("meta", **{"http-equiv": "refresh"}), 1)
        clock.advance(100)
        self.assertEqual(self.writes, [0, 30])  # nothing changed: nothing written
        self.end(3, "c.mpg", 12, 130)
        clock.advance(0)
        self.assertEqual(self.writes, [0, 30, 130])  # due at once
        self.end(4, "d.mpg", 130, 131)
        self.assertEqual(self.finish(), "")
        self.assertEqual(self.writes, [0, 30, 130, 130])
        clock.advance(60)
        self.assertEqual(self.writes, [0, 30, 130, 130])  # the pending one was cancelled
        page = self.shown()
        self.assertEqual(page.count("meta", **{"http-equiv": "refresh"}), 0)
        self.assertIn("Final", page.texts["state"])
        self.assertEqual(sorted(a["class"] for t, a in page.tags if "bar" in a.get("class", "")),
                         ["bar failed"] + ["bar repaired"] * 3)
        # Nothing half written is left beside the page.
        self.assertEqual(os.listdir(self.folder), ["ombravel-batch-1.html"])

    def finish(self):
        done = []
        self.page.finish().addCallback(done.append)
        self.assertEqual(len(done), 1)
        return done[0]

    def test_a_late_running_page_never_replaces_the_final_one(self):
        self.page.listed(1)
        slow = defer.Deferred()
        self.master.running_answer = slow
        self.master.reactor.advance(0)  # the running page waits for its answer
        self.end(1, "a.mpg", 0, 5)
        self.assertEqual(self.finish(), "")
        slow.callback([])
        self.assertEqual(len(self.writes), 1)
        self.assertIn("Final", self.shown().texts["state"])

    def test_retried_and_lost_runs(self):
        self.page.listed(1)
        self.page.requested((1, {7: 1}), "a.mpg")
        self.page.requested((2, {7: 2}), "a.mpg")
        self.master.builds[1] = [build(1, 1, T0, T0 + 4, results=report_page.RETRY)]
        self.master.builds[2] = [build(2, 2, T0 + 5, T0 + 9)]
        self.page.ended(row("a.mpg", "repaired", 0, "pc2"))
        self.assertEqual([(r["worker"], r["outcome"]) for r in self.page.rows[0]["runs"]],
                         [("pc1", "lost"), ("pc2", "repaired")])

    def test_a_page_that_cannot_be_written(self):
        os.rmdir(self.folder)
        self.page.listed(1)
        self.master.reactor.advance(0)
        error = self.finish()
        self.assertIn("the report page could not be written", error)
        self.assertIn("set page_folder", error)
        os.makedirs(self.folder)


def five_thousand():
    """5,000 ended rows over 8 PCs, one in twenty failed, with PCs still running."""
    rows = []
    for i in range(5000):
        pc = "pc%d" % (i % 8 + 1)
        start = T0 + (i // 8) * 40.0
        failed = i % 20 == 7
        rows.append(row("recording %04d & more.mpg" % i, "failed" if failed else "repaired",
                        5 if failed else 0, pc, start=start, end=start + 38,
                        cause="mpeg2repair ended without reporting completion (exit code 3)."
                        if failed else "", files="\\\\srv\\repaired\\failed" if failed else
                        "\\\\srv\\repaired"))
    pcs = [{"name": "pc%d" % n, "connected": True, "running": "next %d.mpg" % n,
            "since": T0 + 625 * 40.0} for n in range(1, 9)]
    return rows, pcs


class LargeBatchTest(unittest.TestCase):
    def test_five_thousand_rows(self):
        rows, pcs = five_thousand()
        started = time.perf_counter()
        text = report_page.render_page(rows, pcs, T0 + 625 * 40.0 + 20, T0, 5200, False)
        seconds = time.perf_counter() - started
        page = Page(text)
        self.assertEqual(page.count("tr", **{"class": "failed"}), 2 * 250)
        self.assertEqual(page.count("g", **{"class": "lane"}), 8)
        self.assertIn("5000 of 5200 done: 4750 repaired, 250 failed", page.texts["progress"])
        size = len(text.encode("utf-8"))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "page.html")
            started = time.perf_counter()
            report_page.write_whole(path, text)
            written = time.perf_counter() - started
            self.assertEqual(os.path.getsize(path), size)
        # Generous bounds: the figure itself is printed with --figures.
        self.assertLess(size, 8 * 1024 * 1024)
        self.assertLess(seconds + written, 10)
        if FIGURES:
            print("figures: 5,000 rows: page %d bytes (%.2f MiB), rendered in %.3f s, written "
                  "in %.3f s" % (size, size / 1048576.0, seconds, written))


FIGURES = "--figures" in sys.argv
if __name__ == "__main__":
    if FIGURES:
        sys.argv.remove("--figures")
    unittest.main()
