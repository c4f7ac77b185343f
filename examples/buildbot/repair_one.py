"""Repairs one recording on a worker PC; the master sends this file to each PC it connects.

Runs on the worker's own Python (3.7 or later, nothing beyond its standard library):

  python repair_one.py --source DIR --target DIR --name NAME --attempt ID
                       [--program-drive Z:] -- PROGRAM [ARG...]
  python repair_one.py --set-aside-lost --target DIR --older-than SECONDS

PROGRAM [ARG...] is Ombravel's command without its two files (the master adds /BATCH and
/TIMEOUT); the input and the output are appended here, each as one argument.

Each attempt writes into a folder of its own, TARGET/.ombravel-attempts/ID, so no two runs ever
write one file, even when a run goes on after its build was given up (the worker process died,
the PC did not). A repaired output takes its final name TARGET/NAME only while that name is free
(a rename that never replaces), so a second attempt of the same recording can never overwrite
or mix with the first: the later one finds the name taken and removes its own copy. A run that
ends with any status but 0 leaves its files in TARGET/failed/ under the recording's names, so the
next batch repairs the recording again.

A PC lost in the middle of a run leaves its attempt's folder behind. --set-aside-lost moves
every attempt folder in which nothing has changed for SECONDS (longer than any run may last, so
no run still writes there) into TARGET/failed/ID, where its files keep the recording's names,
and names the recordings in it. It never touches TARGET/NAME, so the next batch repairs any
recording that has no output.

The outcome is printed as one line, "OMBRAVEL-RESULT " and a JSON object (ASCII only), and the
exit status is 0 whenever that line was printed.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

ATTEMPTS = ".ombravel-attempts"
FAILED = "failed"
PROGRAM_OUTPUT = "ombravel-output.txt"
RECORDING_NAME = "ombravel-recording.txt"  # the recording's name, UTF-8, in its attempt's folder
OWN_FILES = {PROGRAM_OUTPUT, RECORDING_NAME}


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


def set_aside(attempt_dir, name, failed_dir):
    """Moves the run's output and its .txt into failed_dir. Returns the names moved."""
    moved = []
    for file_name in (name, name + ".txt"):
        path = os.path.join(attempt_dir, file_name)
        if os.path.exists(path):
            os.makedirs(failed_dir, exist_ok=True)
            os.replace(path, os.path.join(failed_dir, file_name))
            moved.append(file_name)
    return moved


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
        elif entry != PROGRAM_OUTPUT:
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


def repair(args):
    final = os.path.join(args.target, args.name)
    result = {"name": args.name, "attempt": args.attempt}
    if os.path.exists(final):
        result.update(outcome="skipped", detail="the output already exists")
        return result

    attempt_dir = os.path.join(args.target, ATTEMPTS, args.attempt)
    os.makedirs(attempt_dir)  # an attempt's id is never reused: an existing folder is an error
    with open(os.path.join(attempt_dir, RECORDING_NAME), "w", encoding="utf-8") as f:
        f.write(args.name)
    output = os.path.join(attempt_dir, args.name)
    command = list(args.program) + [
        program_path(os.path.join(args.source, args.name), args.program_drive),
        program_path(output, args.program_drive),
    ]
    started = time.monotonic()
    with open(os.path.join(attempt_dir, PROGRAM_OUTPUT), "wb") as out:
        status = subprocess.call(command, stdin=subprocess.DEVNULL, stdout=out, stderr=out)
    result.update(status=status, seconds=round(time.monotonic() - started, 1))

    if status != 0:
        failed_dir = os.path.join(args.target, FAILED)
        moved = set_aside(attempt_dir, args.name, failed_dir)
        result.update(outcome="failed", files=failed_dir if moved else "")
        if not remove_if_only_output(attempt_dir):
            result["left"] = attempt_dir
        return result

    if not claim(output, final):
        # Another attempt of this recording finished first: its output stands, this copy goes.
        shutil.rmtree(attempt_dir, ignore_errors=True)
        result.update(outcome="repaired elsewhere", files=args.target)
        return result
    log = output + ".txt"
    if os.path.exists(log) and not claim(log, final + ".txt"):
        result.update(outcome="repaired", files=args.target, left=attempt_dir,
                      detail="a log of this name was already in the target")
        return result
    result.update(outcome="repaired", files=args.target)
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
    parser.add_argument("--set-aside-lost", action="store_true")
    parser.add_argument("--older-than", type=float)
    parser.add_argument("program", nargs="*")
    args = parser.parse_args(argv)
    if args.set_aside_lost:
        if not args.older_than or args.older_than <= 0:
            parser.error("--set-aside-lost needs --older-than SECONDS (more than 0)")
        moved = set_aside_lost(args.target, args.older_than)
        say("OMBRAVEL-RESULT " + json.dumps({"set_aside": moved}, ensure_ascii=True,
                                            sort_keys=True))
        return 0
    if not (args.source and args.name and args.attempt and args.program):
        parser.error("--source, --name, --attempt and the program are needed")
    if os.sep in args.name or (os.altsep and os.altsep in args.name) or args.name in (".", ".."):
        say("repair_one: not a file name: " + ascii(args.name))
        return 2
    result = repair(args)
    say("OMBRAVEL-RESULT " + json.dumps(result, ensure_ascii=True, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
