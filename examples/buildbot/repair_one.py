"""Repairs one recording on a worker PC; the master sends this file to each PC it connects.

Runs on the worker's own Python (3.7 or later, nothing beyond its standard library):

  python repair_one.py --source DIR --target DIR --name NAME --attempt ID
                       [--program-drive Z:] [--settle-seconds S] -- PROGRAM [ARG...]
  python repair_one.py --set-aside-lost --target DIR --older-than SECONDS
  python repair_one.py --read-journal [--source DIR] --target DIR --batch KEY

PROGRAM [ARG...] is Ombravel's command without its two files (the master adds /BATCH and
/TIMEOUT); the input and the output are appended here, each as one argument.

Each attempt writes into a folder of its own, TARGET/.ombravel-attempts/ID, so no two runs ever
write one file, even when a run goes on after its build was given up (the worker process died,
the PC did not). A repaired output takes its final name TARGET/NAME only while that name is free
(a rename that never replaces), so a second attempt of the same recording can never overwrite
or mix with the first: the later one finds the name taken and removes its own copy. A run that
ends with any status but 0 (a negative one too: the program was ended by a signal) leaves its
files in TARGET/failed/ under the recording's names, beside those of earlier failures
(NAME (2).mpg, NAME (2).mpg.txt, ...), so the next batch repairs the recording again. With
/LOGONLY among the switches the log NAME.txt is all a run gives: it alone is claimed or set aside.

Only a whole recording is repaired: NAME must be a plain Windows file name (plain_file_name), and
the recording must not have changed for S seconds before the run, nor during it. The size and
time of the recording an output was made from are kept in TARGET/.ombravel-sources/NAME; an
output counts as done only while they match the recording as it is now. One made from an earlier
state of the recording is set aside in TARGET/failed/ and the recording repaired again (an output
without them, made by hand or before they were kept, counts as done).

A claim, a move or a folder that fails does not lose the run: the result says "not delivered",
the system's error, Ombravel's status and the folder its files are in, and the next batch repairs
the recording (its output is not in TARGET).

A PC lost in the middle of a run leaves its attempt's folder behind. --set-aside-lost moves
every attempt folder in which nothing has changed for SECONDS (longer than any run may last, so
no run still writes there) into TARGET/failed/ID, where its files keep the recording's names,
and names the recordings in it. It never touches TARGET/NAME, so the next batch repairs any
recording that has no output.

With --batch KEY (and --worker NAME), each run appends to the batch's journal, one JSON object
(ASCII only) a line: that it started, and its outcome when it ends, so that a batch run again
after its master was restarted knows what it had already done, and which runs were cut off.
The journal is a folder, TARGET/.ombravel-journal/KEY/, with a file for each attempt,
ID.txt: no two PCs ever append to one file (appends from two machines to one file on a share
can overwrite each other). --read-journal prints the journal's entries; a torn line (a run that
died while writing) is left out, and every entry starts on a line of its own, so a torn line
spoils only itself. With --source, a repaired entry whose output was made from an earlier state
of the recording than the one there now has the outcome "outdated".

A run that ends with any status but 0 names its cause: the last line Ombravel wrote to its
standard output (under /BATCH, each message it would show in a box, one line each, in the ANSI
code page). The journal's entry of the run keeps it too.

The outcome is printed as one line, "OMBRAVEL-RESULT " and a JSON object (ASCII only), and the
exit status is 0 whenever that line was printed.
"""
import argparse
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import time

ATTEMPTS = ".ombravel-attempts"
FAILED = "failed"
PROGRAM_OUTPUT = "ombravel-output.txt"
RECORDING_NAME = "ombravel-recording.txt"  # the recording's name, UTF-8, in its attempt's folder
SOURCE_STAMP = "ombravel-source.json"  # the stamp, in its attempt's folder until it is kept
OWN_FILES = {PROGRAM_OUTPUT, RECORDING_NAME, SOURCE_STAMP}
CAUSE_CHARS = 1000  # a cause longer than this is cut (a line, not a log)
JOURNAL = ".ombravel-journal"
STARTED = "started"  # the journal's entry of a run that begins; its outcome follows
UNSETTLED = 7  # Ombravel's status when /SETTLE refuses a recording written to too lately
SOURCES = ".ombravel-sources"  # per output, the size and time of the recording it was made from
# Names Windows keeps for devices, with or without an extension (CON, CON.mpg, CON .mpg).
DEVICES = ({"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} |
           {p + d for p in ("COM", "LPT") for d in "123456789\u00b9\u00b2\u00b3"})
FORBIDDEN = set('<>:"/\\|?*')


def plain_file_name(name):
    """True when name is a plain Windows file name, one that stays inside the folder it is
    joined to: not empty, no character Windows forbids in a name (< > : " / \\ | ? * and
    control characters, so no drive, stream or path), no trailing dot or blank, not . or ..,
    and no device name with or without extension."""
    if not name or name in (".", ".."):
        return False
    if any(c in FORBIDDEN or ord(c) < 32 for c in name):
        return False
    if name[-1] in ". ":
        return False
    return name.split(".", 1)[0].rstrip(" ").upper() not in DEVICES


def log_only(program):
    """True when Ombravel's switches hold /LOGONLY: a run then writes only NAME.txt."""
    return any(arg.upper() == "/LOGONLY" for arg in program)


def source_stamp(path):
    """The recording's size and modification time (whole seconds), or None when it is not a
    file."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    if not stat.S_ISREG(st.st_mode):
        return None
    return {"size": st.st_size, "mtime": int(st.st_mtime)}


def made_from(target, name):
    """The stamp kept beside NAME's output, or None when there is none."""
    try:
        with open(os.path.join(target, SOURCES, name), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def made_from_now(kept, stamp):
    """Whether an output was made from the recording as it is now: the stamp kept beside it
    is the recording's stamp, or none was kept, or the recording is gone."""
    return kept is None or stamp is None or kept == stamp


def keep_made_from(target, name, stamp, attempt_dir):
    """Keeps the stamp of the recording NAME's output was made from (written in the attempt's
    folder, then moved over any earlier one)."""
    folder = os.path.join(target, SOURCES)
    os.makedirs(folder, exist_ok=True)
    written = os.path.join(attempt_dir, SOURCE_STAMP)
    with open(written, "w", encoding="utf-8") as f:
        json.dump(stamp, f, sort_keys=True)
    os.replace(written, os.path.join(folder, name))


def numbered(name, n):
    """NAME for n == 1, else NAME with " (n)" before its extension: "a.mpg" -> "a (2).mpg"."""
    if n == 1:
        return name
    stem, ext = os.path.splitext(name)
    return "%s (%d)%s" % (stem, n, ext)


def say(line):
    # The worker may be gone (killed while its run goes on): its pipe is then closed, and the
    # run must still be finished and its result kept.
    try:
        print(line, flush=True)
    except (OSError, ValueError):
        pass


def program_path(path, drive):
    """The path as the program sees it: on a worker that runs Windows programs through a loader
    (Wine), a Unix path /a/b is Z:\\a\\b when drive is "Z:". On Windows drive is empty."""
    if not drive:
        return path
    return drive + path.replace("/", "\\")


def claim(source, final):
    """Gives source the name final unless final exists. True when it did."""
    if os.name == "nt":
        try:
            os.rename(source, final)  # never replaces on Windows
        except FileExistsError:
            return False
        return True
    try:
        os.link(source, final)  # fails when final exists, atomically
    except FileExistsError:
        return False
    os.unlink(source)
    return True


def set_aside(attempt_dir, name, failed_dir, logonly=False):
    """Moves the run's output and its .txt (with logonly only the .txt) into failed_dir, never
    over earlier files there: under the recording's names, or the first "NAME (n)" whose output
    and .txt are both free. Returns the names they now have there."""
    suffixes = [s for s in ([".txt"] if logonly else ["", ".txt"])
                if os.path.exists(os.path.join(attempt_dir, name + s))]
    if not suffixes:
        return []
    os.makedirs(failed_dir, exist_ok=True)
    n = 0
    while True:
        n += 1
        base = numbered(name, n)
        if any(os.path.lexists(os.path.join(failed_dir, base + s)) for s in ("", ".txt")):
            continue
        moved = []
        for s in suffixes:
            if claim(os.path.join(attempt_dir, name + s), os.path.join(failed_dir, base + s)):
                moved.append(base + s)
        if moved:
            return moved  # a file that lost a race for its name stays where it was


def cause_of(output):
    """The last non-blank line of Ombravel's standard output (bytes in the ANSI code page), as
    text; "" when there is none."""
    lines = [line.strip() for line in output.replace(b"\r", b"\n").split(b"\n")]
    lines = [line for line in lines if line]
    if not lines:
        return ""
    codec = "mbcs" if os.name == "nt" else "cp1252"  # Wine's ANSI code page on a Linux worker
    text = lines[-1].decode(codec, errors="replace")
    return text if len(text) <= CAUSE_CHARS else text[:CAUSE_CHARS - 3] + "..."


def remove_if_only_output(attempt_dir):
    """Removes the attempt's folder when nothing but this helper's own files is left."""
    left = set(os.listdir(attempt_dir)) - OWN_FILES
    if left:
        return False
    shutil.rmtree(attempt_dir, ignore_errors=True)
    return True


def newest_change(folder):
    newest = os.stat(folder).st_mtime
    for root, dirs, files in os.walk(folder):
        for entry in dirs + files:
            try:
                newest = max(newest, os.stat(os.path.join(root, entry)).st_mtime)
            except OSError:
                pass
    return newest


def recordings_in(folder):
    """The recordings of an attempt's folder: the one it was made for, and any whose files it
    holds (an output and its .txt)."""
    names = set()
    for entry in os.listdir(folder):
        if entry == RECORDING_NAME:
            with open(os.path.join(folder, entry), encoding="utf-8") as f:
                names.add(f.read())
        elif entry not in OWN_FILES:
            names.add(entry[:-4] if entry.lower().endswith(".txt") else entry)
    return sorted(names)


def set_aside_lost(target, older_than, now=None):
    """Moves the attempt folders unchanged for older_than seconds into TARGET/failed/ID.
    Returns {ID: {"folder": where it went, "names": its recordings}}."""
    attempts = os.path.join(target, ATTEMPTS)
    now = time.time() if now is None else now
    moved = {}
    if not os.path.isdir(attempts):
        return moved
    for attempt in sorted(os.listdir(attempts)):
        folder = os.path.join(attempts, attempt)
        if not os.path.isdir(folder) or now - newest_change(folder) < older_than:
            continue
        place = os.path.join(target, FAILED, attempt)
        if os.path.exists(place):
            continue  # never replaces; the folder stays where it is and is tried again
        os.makedirs(os.path.join(target, FAILED), exist_ok=True)
        names = recordings_in(folder)
        os.rename(folder, place)
        moved[attempt] = {"folder": place, "names": names}
    return moved


def not_delivered(result, error, folder):
    """The run's files could not be put where they belong: the system's error, and where they
    are."""
    result.update(outcome="not delivered", detail=str(error), files=folder)
    return result


def set_aside_run(result, attempt_dir, name, failed_dir, logonly):
    """Sets the run's files aside in failed_dir; the result says where (or not delivered)."""
    try:
        moved = set_aside(attempt_dir, name, failed_dir, logonly)
    except OSError as error:
        return not_delivered(result, error, attempt_dir)
    result["files"] = os.path.join(failed_dir, moved[0]) if moved else ""
    if not remove_if_only_output(attempt_dir):
        result["left"] = attempt_dir
    return result


def journal_path(target, batch, attempt=None):
    """The batch's journal folder, or the file of one attempt in it."""
    if not re.fullmatch(r"[0-9]+-[0-9]+", batch):
        raise ValueError("not a batch key: " + ascii(batch))
    folder = os.path.join(target, JOURNAL, batch)
    if attempt is None:
        return folder
    if attempt in ("", ".", "..") or re.search(r'[\\/:*?"<>|\x00-\x1f]', attempt):
        raise ValueError("not an attempt's name: " + ascii(attempt))
    return os.path.join(folder, attempt + ".txt")


def append_journal(path, entry):
    """Appends the entry as one line. When the last line was torn (its writer died), it is ended
    first, so that it spoils only itself."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    line = json.dumps(entry, ensure_ascii=True, sort_keys=True).encode("ascii") + b"\n"
    with open(path, "a+b") as f:
        f.seek(0, os.SEEK_END)
        if f.tell():
            f.seek(-1, os.SEEK_END)
            if f.read(1) != b"\n":
                line = b"\n" + line
        f.write(line)


def read_journal(folder):
    """The entries of the journal's files, in the order of their times (each file's own in the
    order written)."""
    try:
        names = sorted(os.listdir(folder))
    except FileNotFoundError:
        return []
    entries = []
    for name in names:
        if name.endswith(".txt"):
            entries += read_journal_file(os.path.join(folder, name))
    entries.sort(key=lambda e: e["time"] if isinstance(e.get("time"), (int, float)) else 0)
    return entries


def read_journal_file(path):
    """The file's entries in the order written, without lines that are not whole entries."""
    with open(path, "rb") as f:
        data = f.read()
    entries = []
    for line in data.split(b"\n"):
        try:
            entry = json.loads(line.decode("ascii"))
        except ValueError:  # torn, empty, or not ASCII
            continue
        if isinstance(entry, dict) and isinstance(entry.get("name"), str):
            entries.append(entry)
    return entries


def mark_outdated(entries, source, target):
    """Marks "outdated" the repaired entries whose output was made from an earlier state of the
    recording than the one in source now (replaced after its run): the batch repairs it again."""
    for entry in entries:
        name = entry["name"]
        if entry.get("outcome") == "repaired" and plain_file_name(name) and not made_from_now(
                made_from(target, name), source_stamp(os.path.join(source, name))):
            entry["outcome"] = "outdated"
    return entries


def journal(args, entry):
    """Appends the entry, with the worker's name, to the batch's journal. Returns "" or why it
    could not (the run goes on: its result still reaches the master)."""
    if not args.batch:
        return ""
    try:
        append_journal(journal_path(args.target, args.batch, args.attempt),
                       dict(entry, worker=args.worker, time=round(time.time(), 3)))
    except (OSError, ValueError) as error:
        return "not written: %s" % error
    return ""


def repair(args):
    logonly = log_only(args.program)
    # What a run gives, the first being the one that says the recording is done.
    delivered = [args.name + ".txt"] if logonly else [args.name, args.name + ".txt"]
    final = os.path.join(args.target, delivered[0])
    result = {"name": args.name, "attempt": args.attempt}
    if not plain_file_name(args.name):
        result.update(outcome="not run", detail="not a plain file name")
        return result
    source = os.path.join(args.source, args.name)
    stamp = source_stamp(source)
    failed_dir = os.path.join(args.target, FAILED)
    notes = []
    if os.path.exists(final):
        kept = made_from(args.target, args.name)
        if made_from_now(kept, stamp):
            result.update(outcome="skipped", detail="the output already exists")
            return result
        # Made from an earlier state of the recording: set aside, and the recording run again.
        try:
            moved = set_aside(args.target, args.name, failed_dir, logonly)
            os.remove(os.path.join(args.target, SOURCES, args.name))
        except OSError as error:
            return not_delivered(result, error, args.target)
        if moved:
            notes.append("an output made from an earlier state of the recording set aside as "
                         + os.path.join(failed_dir, moved[0]))
    if stamp is None:
        result.update(outcome="not there", detail="the recording was not there", notes=notes)
        return result
    if time.time() - stamp["mtime"] < args.settle_seconds:
        result.update(outcome="still being written", notes=notes)
        return result

    attempt_dir = os.path.join(args.target, ATTEMPTS, args.attempt)
    try:
        os.makedirs(attempt_dir)  # an attempt's id is never reused: an existing folder is an error
        with open(os.path.join(attempt_dir, RECORDING_NAME), "w", encoding="utf-8") as f:
            f.write(args.name)
    except OSError as error:
        result["notes"] = notes
        return not_delivered(result, error, "")
    output = os.path.join(attempt_dir, args.name)
    command = list(args.program) + [
        program_path(source, args.program_drive),
        program_path(output, args.program_drive),
    ]
    started = time.monotonic()
    with open(os.path.join(attempt_dir, PROGRAM_OUTPUT), "w+b") as out:
        status = subprocess.call(command, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.DEVNULL)
        out.seek(0)
        said = out.read()
    result.update(status=status, seconds=round(time.monotonic() - started, 1), notes=notes)
    if status != 0:
        result["cause"] = cause_of(said)

    now = source_stamp(source)
    if status != 0 or now != stamp:
        set_aside_run(result, attempt_dir, args.name, failed_dir, logonly)
        if result.get("outcome") == "not delivered":
            return result
        if now is None:
            result.update(outcome="not there", detail="the recording was not there")
        elif status == 0:
            result.update(outcome="still being written",
                          detail="the recording changed while it was repaired")
        elif status == UNSETTLED:
            result["outcome"] = "still being written"  # Ombravel's own /SETTLE refused it
        else:
            result["outcome"] = "failed"
        return result

    try:
        first = claim(os.path.join(attempt_dir, delivered[0]), final)
    except OSError as error:
        return not_delivered(result, error, attempt_dir)
    if not first:
        # Another attempt of this recording finished first: its output stands, this copy goes.
        shutil.rmtree(attempt_dir, ignore_errors=True)
        result.update(outcome="repaired elsewhere", files=args.target)
        return result
    result.update(outcome="repaired", files=args.target)
    try:
        keep_made_from(args.target, args.name, stamp, attempt_dir)
    except OSError as error:
        result["detail"] = "the recording's size and time were not kept: %s" % error
    for file_name in delivered[1:]:
        log = os.path.join(attempt_dir, file_name)
        try:
            taken = os.path.exists(log) and not claim(log, os.path.join(args.target, file_name))
        except OSError as error:
            result.update(left=attempt_dir, detail="its log stayed: %s" % error)
            return result
        if taken:
            result.update(left=attempt_dir, detail="a log of this name was already in the target")
            return result
    if not remove_if_only_output(attempt_dir):
        result["left"] = attempt_dir
    return result


def main(argv):
    parser = argparse.ArgumentParser(description="Repairs one recording with Ombravel.")
    parser.add_argument("--source")
    parser.add_argument("--target", required=True)
    parser.add_argument("--name")
    parser.add_argument("--attempt")
    parser.add_argument("--program-drive", default="")
    parser.add_argument("--settle-seconds", type=float, default=0)
    parser.add_argument("--set-aside-lost", action="store_true")
    parser.add_argument("--older-than", type=float)
    parser.add_argument("--batch", default="")
    parser.add_argument("--worker", default="")
    parser.add_argument("--read-journal", action="store_true")
    parser.add_argument("program", nargs="*")
    args = parser.parse_args(argv)
    if args.set_aside_lost:
        if not args.older_than or args.older_than <= 0:
            parser.error("--set-aside-lost needs --older-than SECONDS (more than 0)")
        moved = set_aside_lost(args.target, args.older_than)
        say("OMBRAVEL-RESULT " + json.dumps({"set_aside": moved}, ensure_ascii=True,
                                            sort_keys=True))
        return 0
    if args.read_journal:
        entries = read_journal(journal_path(args.target, args.batch))
        if args.source:
            mark_outdated(entries, args.source, args.target)
        say("OMBRAVEL-RESULT " + json.dumps({"journal": entries}, ensure_ascii=True,
                                            sort_keys=True))
        return 0
    if not (args.source and args.name and args.attempt and args.program):
        parser.error("--source, --name, --attempt and the program are needed")
    started = journal(args, {"name": args.name, "attempt": args.attempt, "outcome": STARTED})
    result = repair(args)
    trouble = journal(args, result) or started
    if trouble:
        result["journal"] = trouble
    say("OMBRAVEL-RESULT " + json.dumps(result, ensure_ascii=True, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
