"""Starts a batch now, as `buildbot sendchange` would, with the start password kept off the
command line (where other users of the machine could read it in the process list):

  python start_batch.py [--settings FILE] [--master HOST:PORT]

The password is OMBRAVEL_START_PASSWORD, or start_password in the settings file (settings.ini
beside this file, or the file that OMBRAVEL_BATCH_SETTINGS names); the user is start_user
(default batch). --master defaults to 127.0.0.1 and the settings' port. Needs Buildbot's
Python package (the master's machine has it). Exits with 0 when the master took the start.
"""
import argparse
import configparser
import os
import sys

from twisted.internet import defer, task

from buildbot.clients.sendchange import Sender

PROJECT = "ombravel-batch"


def start_credentials(path, env):
    """(user, password, port) from the settings file's [batch] and the environment."""
    parser = configparser.ConfigParser(interpolation=None)
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            parser.read_file(f)
    batch = parser["batch"] if parser.has_section("batch") else {}
    password = env.get("OMBRAVEL_START_PASSWORD") or batch.get("start_password", "")
    if not password:
        raise ValueError("no start password: set OMBRAVEL_START_PASSWORD or start_password")
    return batch.get("start_user", "batch"), password, int(batch.get("port", 9989))


@defer.inlineCallbacks
def send(reactor, master, user, password, who):
    try:
        yield Sender(master, (user, password)).send(
            None, None, "batch started by " + who, [], who=who, project=PROJECT)
    except Exception as error:  # the master refused the login, or was not reached
        print("the batch was not started: %s" % error, file=sys.stderr)
        raise SystemExit(1)
    print("batch started")


def main(argv):
    parser = argparse.ArgumentParser(description="Starts an Ombravel batch now.")
    parser.add_argument("--settings", default=os.environ.get("OMBRAVEL_BATCH_SETTINGS") or
                        os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                     "settings.ini"))
    parser.add_argument("--master", default="")
    parser.add_argument("--who", default="start_batch")
    args = parser.parse_args(argv)
    try:
        user, password, port = start_credentials(args.settings, os.environ)
    except (ValueError, OSError, configparser.Error) as error:
        print(error, file=sys.stderr)
        return 2
    master = args.master or "127.0.0.1:%d" % port
    task.react(send, [master, user, password, args.who])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
