"""Starts a batch now, as `buildbot sendchange` would, with the start password kept off the
command line (where other users of the machine could read it in the process list):

  python start_batch.py [--settings FILE] [--master HOST:PORT]

The password is OMBRAVEL_START_PASSWORD, or start_password in the settings file (settings.ini
beside this file, or the file that OMBRAVEL_BATCH_SETTINGS names); the user is start_user
(default batch). --master defaults to 127.0.0.1 and the settings' port. When the settings name
a tls_certificate, the master is reached over TLS and must show that certificate, for the name
or address given in --master. Needs Twisted with TLS (the master's machine has it). Exits with
0 when the master took the start.
"""
import argparse
import configparser
import os
import sys

from twisted.cred import credentials
from twisted.internet import defer, endpoints, error, ssl, task
from twisted.spread import pb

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
    args = parser.parse_args(argv)
    try:
        user, password, port, certificate = start_credentials(args.settings, os.environ)
    except (ValueError, OSError, configparser.Error) as error:
        print(error, file=sys.stderr)
        return 2
    master = args.master or "127.0.0.1:%d" % port
    if certificate and not os.path.isabs(certificate):  # as the master reads it: in its folder
        certificate = os.path.join(os.path.dirname(os.path.abspath(__file__)), certificate)
    task.react(send, [master, user, password, args.who, certificate])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
