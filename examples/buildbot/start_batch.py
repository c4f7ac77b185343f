"""Starts a batch now, as `buildbot sendchange` would, with the start password kept off the
command line (where other users of the machine could read it in the process list):

  python start_batch.py [--settings FILE] [--master HOST:PORT] [--master-dir DIR]
  python start_batch.py --status [--settings FILE] [--master-dir DIR]

The password is OMBRAVEL_START_PASSWORD, or start_password in the settings file (settings.ini
beside this file, or the file that OMBRAVEL_BATCH_SETTINGS names); the user is start_user
(default batch). --master defaults to 127.0.0.1 and the settings' port. When the settings name
a tls_certificate, the master is reached over TLS and must show that certificate, for the name
or address given in --master. Needs Twisted with TLS (the master's machine has it). Exits with
0 when the master took the start, and prints where the batch's report page will be.

--status prints, for a person at the master's console, how far the running batch (or the last
one) has come and the time it has left, read from the master's own database (state.sqlite in
--master-dir, which defaults to the settings file's folder).
"""
import argparse
import configparser
import json
import os
import sqlite3
import sys
import time
import urllib.request

from twisted.cred import credentials
from twisted.internet import defer, endpoints, error, ssl, task
from twisted.spread import pb

import report_page
from ombravel_batch import journal_rows

PROJECT = "ombravel-batch"


def start_credentials(path, env):
    """(user, password, port, certificate) from the settings file's [batch] and the
    environment; certificate is the master's TLS certificate file, or empty."""
    parser = configparser.ConfigParser(interpolation=None)
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            parser.read_file(f)
    batch = parser["batch"] if parser.has_section("batch") else {}
    password = env.get("OMBRAVEL_START_PASSWORD") or batch.get("start_password", "")
    if not password:
        raise ValueError("no start password: set OMBRAVEL_START_PASSWORD or start_password")
    return (batch.get("start_user", "batch"), password, int(batch.get("port", 9989)),
            batch.get("tls_certificate", ""))


def change(who):
    """The change that starts a batch, as `buildbot sendchange` sends it."""
    return {"project": PROJECT, "repository": "", "who": who, "files": [],
            "comments": "batch started by " + who, "branch": None, "revision": None,
            "category": None, "when": None, "properties": {}, "revlink": "", "src": None}


def master_endpoint(reactor, master, certificate):
    """The master's address HOST:PORT, over TLS that trusts only the given certificate."""
    host, _, port = master.rpartition(":")
    endpoint = endpoints.HostnameEndpoint(reactor, host, int(port))
    if not certificate:
        return endpoint
    with open(certificate, "rb") as f:
        trusted = ssl.Certificate.loadPEM(f.read())
    return endpoints.wrapClientTLS(ssl.optionsForClientTLS(host, trustRoot=trusted), endpoint)


def read_settings(path):
    """(target, the PCs' worker names) from the settings file."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    workers = sorted(parser["workers"]) if parser.has_section("workers") else []
    return parser["batch"]["target"], workers


def query(db_path, sql, *params):
    # Read-only, so that a look at the progress can never change the master's state.
    db = sqlite3.connect("file:%s?mode=ro" % urllib.request.pathname2url(db_path), uri=True,
                         timeout=10)
    try:
        return db.execute(sql, params).fetchall()
    finally:
        db.close()


def batch_builds(db_path):
    """(id, started, completed or None, request id, request submitted) of the batch builds,
    oldest first."""
    return query(db_path, "SELECT b.id, b.started_at, b.complete_at, br.id, br.submitted_at "
                          "FROM builds b JOIN builders r ON r.id = b.builderid "
                          "JOIN buildrequests br ON br.id = b.buildrequestid "
                          "WHERE r.name = 'batch' ORDER BY b.id")


def page_path(target, build):
    """The page of the batch whose build this is: named by the batch's request, the same for a
    build that Buildbot runs again after a restart of the master."""
    return report_page.in_folder(target, report_page.batch_file_name(build[4], build[3], "html"))


def outcome_kind(result):
    """repaired, skipped, not run or failed, from a file build's result (None: it gave none),
    as the page counts it."""
    if not result:
        return "failed"
    kind = report_page.kind(result.get("outcome"))
    return "failed" if kind == "lost" else kind


def batch_state(db_path, build, pcs, now):
    """What the master's database tells of one batch build: the counts, the PCs, the estimate."""
    requests = query(db_path, """
        SELECT br.id, br.complete, p.property_value FROM buildsets bs
        JOIN buildrequests br ON br.buildsetid = bs.id JOIN builders r ON r.id = br.builderid
        LEFT JOIN buildset_properties p ON p.buildsetid = bs.id AND p.property_name = 'recording'
        WHERE bs.parent_buildid = ? AND r.name = 'file' ORDER BY br.id""", build[0])
    builds = query(db_path, """
        SELECT b.buildrequestid, w.name, b.started_at, b.complete_at, bp.value FROM builds b
        JOIN buildrequests br ON br.id = b.buildrequestid
        JOIN buildsets bs ON bs.id = br.buildsetid LEFT JOIN workers w ON w.id = b.workerid
        LEFT JOIN build_properties bp ON bp.buildid = b.id AND bp.name = 'ombravel_result'
        WHERE bs.parent_buildid = ? ORDER BY b.id""", build[0])
    by_request = {}
    for b in builds:
        by_request.setdefault(b[0], []).append(b)
    recordings = {}  # name -> its requests, oldest first (a retry comes later)
    for brid, complete, value in requests:
        name = json.loads(value)[0] if value else str(brid)
        recordings.setdefault(name, []).append((brid, complete))
    # What the listing found: the recordings to run (the batch hands Buildbot only a few at a
    # time, so the requests are not all of them), those it held back (not plain names,
    # letter-case clashes, still being written: done as soon as it ends, not run), and the
    # journal of a batch run again after a restart of the master, whose done recordings are
    # not run again.
    listed = {name: json.loads(value) for name, value in query(db_path, """
        SELECT bp.name, bp.value FROM builds b JOIN buildrequests br ON br.id = b.buildrequestid
        JOIN buildsets bs ON bs.id = br.buildsetid
        JOIN build_properties bp ON bp.buildid = b.id
        WHERE bs.parent_buildid = ? AND bp.name IN ('recordings', 'held_back', 'journal')
        ORDER BY b.id""", build[0])}
    held = len(listed.get("held_back") or [])
    names = listed.get("recordings")
    if names is None:  # still listing
        total = len(recordings) + held if recordings or held else None
    else:
        total = len(set(names) | set(recordings)) + held
    c = {"total": total, "done": held, "repaired": 0, "failed": 0, "skipped": 0,
         "not run": held, "running": 0}
    journal_done = journal_rows(listed.get("journal") or [])
    for name in set(names or []) - set(recordings):
        if name in journal_done:
            c["done"] += 1
            c[outcome_kind(journal_done[name])] += 1
    running = {}
    for name, reqs in recordings.items():
        ran = [b for brid, _ in reqs for b in by_request.get(brid, [])]
        if reqs[-1][1]:
            results = [json.loads(b[4]) for b in ran if b[4]]
            c["done"] += 1
            c[outcome_kind(results[-1] if results else None)] += 1
        for b in ran:
            if b[3] is None and b[1]:
                running[b[1]] = (name, b[2])
    c["running"] = len(running)
    c["waiting"] = max(0, (c["total"] or 0) - c["done"] - c["running"])
    connected = {r[0] for r in query(db_path, "SELECT w.name FROM connected_workers c "
                                              "JOIN workers w ON w.id = c.workerid")}
    connected = [pc for pc in pcs if pc in connected]
    file_requests = {r[0] for r in requests}
    durations = [b[3] - b[2] for b in builds if b[3] is not None and b[2] is not None
                 and b[0] in file_requests]
    left = None
    if build[2] is None:
        left = report_page.time_left(durations, c["waiting"],
                                     [now - since for _, since in running.values()],
                                     len(connected))
    return c, left, running, connected


def status_text(db_path, target, pcs, now=None):
    """The running batch's (or the last batch's) progress in a few lines."""
    now = time.time() if now is None else now
    if not os.path.exists(db_path):
        return "no master database at %s (is --master-dir the master's folder?)" % db_path
    builds = batch_builds(db_path)
    if not builds:
        return "no batch has run yet"
    build = builds[-1]
    c, left, running, connected = batch_state(db_path, build, pcs, now)
    lines = []
    if build[2] is None:
        lines.append("batch %d, started %s, is running" % (build[0], report_page.clock(build[1])))
    else:
        lines.append("no batch is running; the last one, batch %d, started %s and ended %s"
                     % (build[0], report_page.clock(build[1]), report_page.clock(build[2])))
    lines.append(report_page.progress_line(c, left))
    if left is not None:
        lines.append("ends about %s" % report_page.clock(now + left))
    if build[2] is None:
        lines.append("PCs connected: %d of %d" % (len(connected), len(pcs)))
        for pc in pcs:
            if pc in running:
                what = "runs %s since %s" % (running[pc][0], time.strftime(
                    "%H:%M:%S", time.localtime(running[pc][1])))
            else:
                what = "idle" if pc in connected else "not connected"
            lines.append("  %s: %s" % (pc, what))
    lines.append("report page: " + page_path(target, build))
    return "\n".join(lines)


def announce_page(db_path, target, before, seconds=30):
    """Prints where the new batch's page will be, once the master has started its build."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(db_path):
            new = [b for b in batch_builds(db_path) if b[0] > before]
            if new:
                print("report page: " + page_path(target, new[0]))
                return
        time.sleep(0.5)
    print("report page: %s, once the batch has started" % report_page.in_folder(
        target, "ombravel-batch-<date>-<time>-<n>.html"))


def last_batch_id(db_path):
    builds = batch_builds(db_path) if os.path.exists(db_path) else []
    return builds[-1][0] if builds else 0


@defer.inlineCallbacks
def send(reactor, master, user, password, who, certificate=""):
    try:
        factory = pb.PBClientFactory()
        login = factory.login(credentials.UsernamePassword(user.encode(), password.encode()))
        broker = yield master_endpoint(reactor, master, certificate).connect(factory)
        # A connection TLS closes (the master showed another certificate) ends no login.
        broker.notifyOnDisconnect(lambda: login.called or login.errback(error.ConnectionLost(
            "the connection closed before the login (is the certificate the master's?)")))
        remote = yield login.addTimeout(60, reactor)
        yield remote.callRemote("addChange", change(who))
        remote.broker.transport.loseConnection()
    except Exception as failure:  # the master refused the login or its certificate, or was not reached
        print("the batch was not started: %s" % failure, file=sys.stderr)
        raise SystemExit(1)
    print("batch started")


def main(argv):
    parser = argparse.ArgumentParser(description="Starts an Ombravel batch now.")
    parser.add_argument("--settings", default=os.environ.get("OMBRAVEL_BATCH_SETTINGS") or
                        os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                     "settings.ini"))
    parser.add_argument("--master", default="")
    parser.add_argument("--who", default="start_batch")
    parser.add_argument("--master-dir", default="",
                        help="the master's folder (default: the settings file's folder)")
    parser.add_argument("--status", action="store_true",
                        help="print the running batch's progress and time left")
    args = parser.parse_args(argv)
    db_path = os.path.join(args.master_dir or os.path.dirname(os.path.abspath(args.settings)),
                           "state.sqlite")
    try:
        target, pcs = read_settings(args.settings)
        if args.status:
            print(status_text(db_path, target, pcs))
            return 0
        user, password, port, certificate = start_credentials(args.settings, os.environ)
        before = last_batch_id(db_path)
    except (ValueError, OSError, KeyError, configparser.Error, sqlite3.Error) as error:
        print(error, file=sys.stderr)
        return 2
    master = args.master or "127.0.0.1:%d" % port
    if certificate and not os.path.isabs(certificate):  # as the master reads it: in its folder
        certificate = os.path.join(os.path.dirname(os.path.abspath(__file__)), certificate)
    try:
        task.react(send, [master, user, password, args.who, certificate])
    except SystemExit as done:
        if done.code:
            raise
    announce_page(db_path, target, before)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
