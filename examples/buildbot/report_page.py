"""The batch's report page and its progress figures, as pure functions of the record's rows.

Nothing here talks to Buildbot: the batch hands in the rows it has, the PCs and the time, and
writes the text it gets back; start_batch.py --status uses the same counts and estimate.

A row is the record's row (name, worker, status, meaning, cause, seconds, files, attempts,
outcome) and may carry "runs": its builds as [{"worker", "start", "end", "outcome"}], epoch
seconds, which become the bars of the PCs' lanes. A PC is {"name", "connected", "running",
"since"}: what it runs now (a recording's name, or "") and since when. BatchPage, at the end,
gathers these from the master for a running batch and writes its page.
"""
import html
import math
import os
import time

from twisted.internet import defer
from twisted.python import log

from buildbot.data import resultspec
from buildbot.process.results import RETRY

REPAIRED = ("repaired", "repaired elsewhere")
SKIPPED = ("skipped",)
# Recordings Ombravel was not given (or refused as still being written): nothing failed, but a
# person may have to put the name right; the next batch takes them.
NOT_RUN = ("not run", "still being written")
SET_ASIDE = "set aside"
# How often the page may be written while the batch runs (seconds); the last one is always.
PAGE_SECONDS = 30

# What a person does about a recording that was not repaired, by Ombravel's exit status.
TO_DO = {
    1: "Check the switches in settings.ini and the recording's name; start a batch again.",
    2: "Look at that PC: is mpeg2repair.exe beside Ombravel.exe, does another program hold the "
       "screen? Then start a batch again.",
    3: "The run was aborted on that PC; start a batch again.",
    4: "Read Ombravel.LOG on that PC for the error; start a batch again.",
    5: "Look at mpeg2repair's log next to the files (the recording's name and .txt); the next "
       "batch tries the recording again.",
    6: "Unlock that PC (log its user on, end the screen saver) and start a batch again.",
    7: "The recording was still being written; the next batch takes it.",
}
TO_DO_NO_STATUS = ("The build gave no result (a lost PC or a stopped build): look at that PC; "
                   "the next batch tries the recording again.")
TO_DO_OTHER = "Read Ombravel.LOG on that PC; start a batch again."
TO_DO_NOT_RUN = ("Ombravel did not run it: put right what the meaning says; the next batch "
                 "takes the recording again.")
# What to do about the rows that have a meaning of their own, whatever Ombravel's status.
TO_DO_PLAIN_NAME = ("Rename the recording in the source folder to a plain Windows file name (none "
                    "of < > : \" / \\ | ? * or control characters, no trailing dot or blank, no "
                    "device name such as CON); the next batch takes it.")
TO_DO_LETTER_CASE = ("Two recordings differ only in letter case and would be one file on the "
                     "share: rename one; the next batch takes it.")
TO_DO_UNSETTLED = ("Nothing: the recording was still being written; the next batch takes it once "
                   "it has stopped changing.")
TO_DO_NOT_DELIVERED = ("The run's files are in the folder under files: make the target "
                       "writable again (the share, its space, its rights); the next batch delivers "
                       "or repairs the recording.")
TO_DO_NOT_THERE = ("The recording was gone when its turn came: look at the source folder (a "
                   "share that went away, a file moved); the next batch takes it when it is back.")

COLOURS = {"repaired": "#2e8b3d", "skipped": "#9aa5b1", "failed": "#c62828", "not run": "#e0a100",
           "running": "#1e6fd9", "lost": "#7b1fa2"}

RECORD_COLUMNS = (("name", "recording"), ("worker", "PC"), ("status", "status"),
                  ("meaning", "meaning"), ("cause", "cause"), ("seconds", "seconds"),
                  ("files", "files"), ("attempts", "attempts"))


def kind(outcome):
    """repaired, skipped, not run, lost or failed: how the page counts and colours an outcome."""
    if outcome in REPAIRED:
        return "repaired"
    if outcome in SKIPPED:
        return "skipped"
    if outcome in NOT_RUN:
        return "not run"
    if outcome == "lost":
        return "lost"
    return "failed"


def recordings(rows):
    return [r for r in rows if r.get("outcome") != SET_ASIDE]


def counts(rows, total, running):
    """{"total", "done", "repaired", "failed", "skipped", "not run", "running", "waiting"}; total
    is the number of recordings listed (None before the listing), running how many run now."""
    done = recordings(rows)
    c = {"total": total, "done": len(done), "running": running,
         "repaired": 0, "failed": 0, "skipped": 0, "not run": 0}
    for row in done:
        c["failed" if kind(row.get("outcome")) == "lost" else kind(row.get("outcome"))] += 1
    c["waiting"] = max(0, (total or 0) - len(done) - running)
    return c


def time_left(durations, waiting, running_for, pcs):
    """Seconds until the batch ends, estimated: the mean of the builds so far (durations) for
    each waiting recording and for what is left of each running one, shared by the PCs that are
    connected. None while nothing has ended or no PC is there."""
    if not durations or pcs < 1:
        return None
    mean = sum(durations) / len(durations)
    work = waiting * mean + sum(max(0.0, mean - s) for s in running_for)
    return work / pcs


def page_due(last_written, now, interval=PAGE_SECONDS):
    """Whether a page may be written now: the first one at once, then at most once an interval."""
    return last_written is None or now - last_written >= interval


def batch_file_name(started, number, extension):
    """ombravel-batch-<date>-<time>-<n>.<extension>, the date and time the batch was started
    (local time of the master), n its number (its build request's) in the master."""
    return "ombravel-batch-%s-%d.%s" % (time.strftime("%Y%m%d-%H%M%S", time.localtime(started)),
                                       number, extension)


def in_folder(folder, name):
    """FOLDER\\NAME with the separator the folder uses (a share's path as the PCs see it)."""
    sep = "\\" if "\\" in folder else "/"
    return folder.rstrip(sep) + sep + name


def duration(seconds):
    seconds = int(round(seconds))
    if seconds < 60:
        return "%d s" % seconds
    if seconds < 600:
        return "%d min %d s" % (seconds // 60, seconds % 60)
    minutes = int(math.ceil(seconds / 60.0))
    if minutes < 120:
        return "%d min" % minutes
    return "%d h %02d min" % (minutes // 60, minutes % 60)


def clock(epoch):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(epoch))


def progress_line(c, left):
    """The counts in words, as the page's title and start_batch.py --status print them."""
    if c["total"] is None:
        text = "listing the recordings"
    else:
        text = "%d of %d done: %d repaired, %d failed, %d skipped, %d not run, %d running" % (
            c["done"], c["total"], c["repaired"], c["failed"], c["skipped"], c["not run"],
            c["running"])
    if left is not None:
        text += "; about %s left" % duration(left)
    return text


def to_do(row):
    outcome, meaning = row.get("outcome"), row.get("meaning") or ""
    if outcome == "not run" and "not a plain file name" in meaning:
        return TO_DO_PLAIN_NAME
    if outcome == "not run" and "only in letter case" in meaning:
        return TO_DO_LETTER_CASE
    if outcome == "still being written":
        return TO_DO_UNSETTLED
    if outcome == "not delivered":
        return TO_DO_NOT_DELIVERED
    if outcome == "not there":
        return TO_DO_NOT_THERE
    if outcome == "not run":
        return TO_DO_NOT_RUN
    status = row.get("status")
    if isinstance(status, int) or (isinstance(status, str) and status.isdigit()):
        return TO_DO.get(int(status), TO_DO_OTHER)
    if row.get("outcome") == "no result":
        return TO_DO_NO_STATUS
    return TO_DO_NOT_RUN


def e(value):
    return html.escape("" if value is None else str(value), quote=True)


STYLE = """
body{font-family:system-ui,Segoe UI,Arial,sans-serif;margin:1.5em;color:#1b1f24}
h1{font-size:1.5em;margin:0 0 .3em}h2{font-size:1.15em;margin:1.4em 0 .4em}
.state{font-weight:bold;padding:.4em .7em;display:inline-block;border-radius:4px}
.running{background:#e3efff}.final{background:#e6f4e8}
table{border-collapse:collapse;font-size:.9em}td,th{border:1px solid #ccd3da;padding:.25em .5em;
text-align:left;vertical-align:top}th{background:#f0f3f6}
#counts td{font-size:1.2em;font-weight:bold;text-align:center}
tr.failed td{background:#fdecec}tr.not-run td{background:#fff6dc}.none{color:#5b6570}
svg text{font-size:12px;font-family:inherit}
"""


def counts_table(c):
    heads = ("done", "repaired", "failed", "skipped", "not run", "running", "waiting")
    cells = ["%d of %s" % (c["done"], "?" if c["total"] is None else c["total"])]
    cells += [str(c[k]) for k in heads[1:]]
    return ("<table id=\"counts\"><tr>%s</tr><tr>%s</tr></table>" % (
        "".join("<th>%s</th>" % h for h in heads),
        "".join("<td class=\"count-%s\">%s</td>" % (h.replace(" ", "-"), v)
                for h, v in zip(heads, cells))))


def lanes_svg(rows, pcs, start, now):
    """One lane per PC: its name and what it runs now, and its builds as bars on a time axis."""
    label_w, width, lane_h, top = 300, 1100, 34, 24
    span = max(1.0, now - start)

    def x(t):
        return label_w + (min(max(t, start), now) - start) / span * (width - label_w - 40)

    height = top + lane_h * max(1, len(pcs)) + 6
    out = ["<svg id=\"lanes\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
           "viewBox=\"0 0 %d %d\" role=\"img\">" % (width, height, width, height)]
    ticks = max(1, min(6, int(span)))  # no two ticks within one second
    for i in range(ticks + 1):
        t = start + span * i / ticks
        out.append("<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#dde2e7\"/>"
                   "<text x=\"%.1f\" y=\"14\" text-anchor=\"middle\">%s</text>" % (
                       x(t), top - 4, x(t), height, x(t),
                       time.strftime("%H:%M:%S", time.localtime(t))))
    lane = {pc["name"]: i for i, pc in enumerate(pcs)}
    for i, pc in enumerate(pcs):
        y = top + i * lane_h
        if pc.get("running"):
            now_text = "runs %s since %s" % (pc["running"], time.strftime(
                "%H:%M:%S", time.localtime(pc["since"])))
        else:
            now_text = "idle" if pc.get("connected") else "not connected"
        out.append("<g class=\"lane\" data-pc=\"%s\"><rect x=\"0\" y=\"%d\" width=\"%d\" "
                   "height=\"%d\" fill=\"%s\"/><text x=\"4\" y=\"%d\" font-weight=\"bold\">%s"
                   "</text><text x=\"4\" y=\"%d\" class=\"now\">%s</text></g>" % (
                       e(pc["name"]), y, width, lane_h - 2, "#f7f9fb" if i % 2 else "#ffffff",
                       y + 13, e(pc["name"]), y + 27, e(now_text)))
        if pc.get("running"):
            out.append(bar(x(pc["since"]), x(now), y, lane_h, "running",
                           "%s: running since %s" % (pc["running"], clock(pc["since"]))))
    for row in rows:
        for run in row.get("runs") or []:
            if run.get("worker") not in lane or run.get("start") is None:
                continue
            y = top + lane[run["worker"]] * lane_h
            out.append(bar(x(run["start"]), x(run.get("end") or now), y, lane_h,
                           kind(run.get("outcome")), "%s: %s, %s" % (
                               row.get("name", ""), run.get("outcome", ""),
                               duration((run.get("end") or now) - run["start"]))))
    out.append("</svg>")
    return "".join(out)


def bar(x1, x2, y, lane_h, what, title):
    return ("<rect class=\"bar %s\" x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" "
            "fill=\"%s\" stroke=\"#ffffff\"><title>%s</title></rect>" % (
                what, x1, y + 3, max(2.0, x2 - x1), lane_h - 8, COLOURS[what], e(title)))


def legend():
    return "<p id=\"legend\">%s</p>" % " ".join(
        "<span style=\"color:%s\">&#9632;</span> %s" % (COLOURS[k], k) for k in
        ("repaired", "failed", "not run", "skipped", "running", "lost"))


def failures_table(rows):
    """The failures, then the recordings not run, each with what to do."""
    done = recordings(rows)
    failed = ([r for r in done if kind(r.get("outcome")) == "failed"] +
              [r for r in done if kind(r.get("outcome")) == "not run"])
    if not failed:
        return "<p class=\"none\" id=\"failures\">No recording failed, and every one was run.</p>"
    out = ["<table id=\"failures\"><tr><th>recording</th><th>PC</th><th>status</th>"
           "<th>meaning</th><th>cause</th><th>files</th><th>what to do</th></tr>"]
    for r in failed:
        out.append("<tr class=\"%s\">%s</tr>" % (kind(r.get("outcome")).replace(" ", "-"), "".join(
            "<td class=\"%s\">%s</td>" % (k, e(v)) for k, v in (
                ("name", r.get("name")), ("worker", r.get("worker")),
                ("status", r.get("status")), ("meaning", r.get("meaning")),
                ("cause", r.get("cause")), ("files", r.get("files")), ("todo", to_do(r))))))
    out.append("</table>")
    return "".join(out)


def record_table(rows):
    out = ["<table id=\"recordings\"><tr>%s</tr>" % "".join(
        "<th>%s</th>" % h for _, h in RECORD_COLUMNS)]
    for r in rows:
        out.append("<tr class=\"%s\">%s</tr>" % (
            kind(r.get("outcome")).replace(" ", "-") if r.get("outcome") != SET_ASIDE
            else "set-aside",
            "".join("<td>%s</td>" % e(r.get(k)) for k, _ in RECORD_COLUMNS)))
    out.append("</table>")
    return "".join(out)


def render_page(rows, pcs, now, started, total, final, title="Ombravel batch",
                refresh_seconds=PAGE_SECONDS, durations=None, record=""):
    """The whole page: counts, lanes, failures, every recording. rows are the recordings that
    have ended; pcs the PCs with what each runs now; total the number of recordings listed;
    durations the seconds of the builds ended so far (for the estimate); record the record's
    path. While not final the page reloads itself every refresh_seconds."""
    running = sum(1 for pc in pcs if pc.get("running"))
    c = counts(rows, total, running)
    if durations is None:
        durations = [run["end"] - run["start"] for r in rows for run in (r.get("runs") or [])
                     if run.get("end") is not None and run.get("start") is not None]
    connected = sum(1 for pc in pcs if pc.get("connected"))
    left = None if final else time_left(durations, c["waiting"],
                                        [now - pc["since"] for pc in pcs if pc.get("running")],
                                        connected)
    words = progress_line(c, left)
    head = ["<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"]
    if not final:
        head.append("<meta http-equiv=\"refresh\" content=\"%d\">" % refresh_seconds)
    head.append("<title>%s: %s</title><style>%s</style></head><body>" % (
        e(title), e(words), STYLE))
    if final:
        state = ("<p class=\"state final\" id=\"state\">Final: the batch ended at %s. This page "
                 "no longer changes.</p>" % clock(now))
    else:
        state = ("<p class=\"state running\" id=\"state\">Running: this page reloads itself "
                 "every %d s (written %s).</p>" % (refresh_seconds, clock(now)))
    facts = ["<p id=\"progress\">%s</p>" % e(words),
             "<p id=\"times\">Started %s" % clock(started)]
    if final:
        facts[-1] += "; ended %s, after %s." % (clock(now), duration(now - started))
    elif left is not None:
        facts[-1] = "<p id=\"times\" data-ends=\"%d\">Started %s" % (now + left, clock(started))
        facts[-1] += "; about %s left (%d PCs connected), so ending about %s." % (
            duration(left), connected, clock(now + left))
    else:
        facts[-1] += "; time left not known until a recording has ended (%d PCs connected)." % (
            connected)
    facts[-1] += "</p>"
    if record:
        facts.append("<p>The record%s: <code>%s</code></p>" % (
            "" if final else " (written when the batch ends)", e(record)))
    body = ["<h1>%s</h1>" % e(title), state, counts_table(c)] + facts + [
        "<h2>PCs</h2>", legend(), lanes_svg(rows, pcs, started, now),
        "<h2>Failures and recordings not run</h2>", failures_table(rows),
        "<h2>Every recording</h2>", record_table(rows), "</body></html>\n"]
    return "".join(head + body)


def write_whole(path, text):
    """Writes the page under a temporary name beside it and renames it into place, so that a
    reader sees the old page or the new one, never a page half written."""
    folder, name = os.path.split(path)
    if not os.path.isdir(folder):
        # A target such as \\server\share given to a master that is not Windows joins to a
        # name in the master's own folder: refused, so that page_folder gets set.
        raise FileNotFoundError("the master has no folder %s (set page_folder)" % folder)
    unfinished = os.path.join(folder, ".%s.writing" % name)
    with open(unfinished, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(unfinished, path)


def epoch(value):
    """Seconds since the epoch from the data API's datetime (or None)."""
    return None if value is None else value.timestamp()


def run_outcome(build, last, outcome):
    """How a build of a recording is drawn: the last one with the recording's outcome, an earlier
    one lost (its PC went away) or failed (it was retried)."""
    if build["results"] == RETRY:
        return "lost"
    return outcome if last else "desktop blocked"


class BatchPage:
    """The page of one running batch, kept by the batch step on the master: it is told of the
    recordings requested and ended and writes the page at most once every `interval` seconds
    (a change within the interval is written when it ends), and once more when final.

    master is the Buildbot master (its data API and workers), pcs the names of the file builds'
    workers, path the page's place as the master reaches it."""

    def __init__(self, master, pcs, path, started, interval=PAGE_SECONDS, record="",
                 builder="file"):
        self.master, self.pcs, self.path, self.started = master, list(pcs), path, started
        self.interval, self.record, self.builder = interval, record, builder
        self.rows, self.total, self.final = [], None, False
        self.requests = {}  # build request id -> recording
        self.requests_of = {}  # recording -> its build request ids
        self.worker_names = {}
        self.last_written = None
        self.pending = None
        self.error = ""

    def requested(self, ids, name):
        """Callback of a triggered build's ids: notes which recording its requests are."""
        for brid in ids[1].values():
            if self.requests.get(brid) != name:
                self.requests[brid] = name
                self.requests_of.setdefault(name, []).append(brid)
        return ids

    def listed(self, total, held=()):
        """The listing is done: total recordings, of which the rows held are not run."""
        self.total = total
        self.rows.extend(held)
        self.changed()

    @defer.inlineCallbacks
    def ended(self, row):
        """A recording's row is final: its builds become its bars, and the page is due. Never
        fails: a row whose builds cannot be read has no bars."""
        brids = sorted(self.requests_of.get(row.get("name"), []))
        runs = []
        try:
            builds = []
            for brid in brids:
                builds += (yield self.master.data.get(("buildrequests", brid, "builds")))
            builds.sort(key=lambda b: b["buildid"])
            for i, b in enumerate(builds):
                runs.append({"worker": (yield self.worker_name(b["workerid"])),
                             "start": epoch(b["started_at"]), "end": epoch(b["complete_at"]),
                             "outcome": run_outcome(b, i == len(builds) - 1,
                                                    row.get("outcome"))})
        except Exception as error:
            log.err(error, "reading the builds of " + repr(row.get("name")))
        row["runs"] = runs
        self.rows.append(row)
        self.changed()

    @defer.inlineCallbacks
    def worker_name(self, workerid):
        if workerid not in self.worker_names:
            got = yield self.master.data.get(("workers", workerid))
            self.worker_names[workerid] = got["name"] if got else str(workerid)
        return self.worker_names[workerid]

    def changed(self):
        """Writes the page now when it is due, or when the interval since the last one ends."""
        if self.final or (self.pending and self.pending.active()):
            return
        now = self.master.reactor.seconds()
        wait = 0 if page_due(self.last_written, now, self.interval) else (
            self.last_written + self.interval - now)
        self.pending = self.master.reactor.callLater(wait, self.write)

    @defer.inlineCallbacks
    def now_running(self):
        """{PC: (recording, since)} for this batch's file builds that run now."""
        builds = yield self.master.data.get(
            ("builders", self.builder, "builds"),
            filters=[resultspec.Filter("complete", "eq", [False])])
        running = {}
        for b in builds:
            name = self.requests.get(b["buildrequestid"])
            if name is not None and b["workerid"] is not None:
                running[(yield self.worker_name(b["workerid"]))] = (name, epoch(b["started_at"]))
        return running

    @defer.inlineCallbacks
    def write(self, final=False):
        """Renders and writes the page; a page that cannot be written is noted and tried again
        at the next change (the batch goes on)."""
        self.last_written = self.master.reactor.seconds()
        try:
            running = {} if final else (yield self.now_running())
            if self.final and not final:
                return  # the final page is written, or about to be: this one is stale
            connected = self.master.workers.connections
            pcs = [{"name": pc, "connected": pc in connected,
                    "running": running.get(pc, ("", None))[0],
                    "since": running.get(pc, ("", None))[1]} for pc in self.pcs]
            now = self.master.reactor.seconds()
            text = render_page(self.rows, pcs, now, self.started, self.total, final,
                               refresh_seconds=max(5, int(self.interval)), record=self.record)
            write_whole(self.path, text)
            self.error = ""
        except Exception as error:  # the share is gone, full, or refused the name
            self.error = "the report page could not be written: %s" % error
            log.err(error, "writing " + self.path)

    @defer.inlineCallbacks
    def finish(self):
        """Writes the final page (the last one, without a refresh). Returns the error, or ""."""
        self.final = True
        if self.pending and self.pending.active():
            self.pending.cancel()
        yield self.write(final=True)
        return self.error
