#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The RTSP listener's shares, against an attacker that reopens every
connection it loses.

  listener_test.py --tool PATH --work-dir DIR [--emulator CMDLINE] GROUP

GROUP shares: one address holds as many connections as it can (at most
128, and never the places kept for addresses with few), and a client from
another address still plays. GROUP idle: connections that send nothing, or
a request that never ends, are closed after 10 s; one that completes a
request every few seconds, and one with a session that sends nothing, stay.
Every address is on 127.0.0.0/8.
"""

import argparse
import os
import select
import socket
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
from harness import Env, check, report  # noqa: E402
from harness.rtsp_client import Session  # noqa: E402
from rtsp_test import Server  # noqa: E402

PER_ADDRESS = 128
IDLE_SECONDS = 10


class Attacker:
    """Connections from one address, each reopened as soon as it is lost."""

    def __init__(self, url, address, most):
        host, port = url.split("//")[1].split("/")[0].rsplit(":", 1)
        self.target = (host, int(port))
        self.address = address
        self.most = most
        self.held = []
        self.reopened = 0

    def connect(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((self.address, 0))
        s.settimeout(2)
        try:
            s.connect(self.target)
        except OSError:
            s.close()
            return
        s.setblocking(False)
        self.held.append(s)

    def keep_up(self):
        """Drops what the server closed and opens again up to `most`."""
        if self.held:
            closed, _, _ = select.select(self.held, [], [], 0)
            for s in closed:
                try:
                    gone = s.recv(4096) == b""
                except OSError:
                    gone = True
                if gone:
                    self.held.remove(s)
                    s.close()
                    self.reopened += 1
        while len(self.held) < self.most:
            before = len(self.held)
            self.connect()
            if len(self.held) == before:
                break

    def hold_for(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            self.keep_up()
            # The attacker's pace: it reopens what it lost twenty times a
            # second for as long as the attack lasts.
            time.sleep(0.05)

    def alive(self, seconds):
        """The connections still open a moment after the last reopening,
        once reopening gains no more (within `seconds`): the server frees
        the place of a connection it closed a moment after the attacker
        sees the close, so that the reopening just after is refused."""
        deadline = time.time() + seconds
        held = None
        while True:
            # A closing cannot be seen coming: the moment is the time the
            # server is given to close what it refuses.
            time.sleep(0.5)
            self.keep_up_without_reopening()
            if len(self.held) == held or time.time() > deadline:
                return len(self.held)
            held = len(self.held)
            self.keep_up()

    def keep_up_without_reopening(self):
        most, self.most = self.most, 0
        self.keep_up()
        self.most = most

    def close(self):
        for s in self.held:
            s.close()
        self.held = []


def plays(url, address):
    """Whether a client from `address` sets up, plays and gets a document."""
    try:
        session = Session(0, url, "tcp", source=address)
        session.start()
    except (OSError, RuntimeError) as error:
        print("client from %s: %s" % (address, error))
        return False
    end = time.time() + 5
    while session.documents == 0 and time.time() < end:
        if select.select([session.sock], [], [], 0.2)[0]:
            try:
                session.readable_tcp(time.time())
            except EOFError:
                break
    session.sock.close()
    return session.documents > 0


def group_shares(env):
    # With descriptors for about a hundred connections, the places kept
    # for new addresses count; with the usual limit, the share per address.
    env.emulator = ["prlimit", "--nofile=400:400"] + env.emulator
    server = Server(env, "--speed", "4")
    try:
        attacker = Attacker(server.url, "127.0.0.2", 300)
        attacker.hold_for(3 * env.slow)
        held = attacker.alive(5 * env.slow)
        print("one address, few descriptors: holds %d connections (%d reopened)" %
              (held, attacker.reopened))
        check(0 < held < 112, "one address holds %d of the server's places" % held)
        attacker.keep_up()
        check(plays(server.url, "127.0.0.3"),
              "while one address holds all it may, a client from another gets nothing")
        attacker.close()
    finally:
        server.stop()
    env.emulator = env.emulator[2:]

    server = Server(env, "--speed", "4")
    try:
        attacker = Attacker(server.url, "127.0.0.2", 400)
        attacker.hold_for(3 * env.slow)
        held = attacker.alive(5 * env.slow)
        print("one address: holds %d connections (%d reopened)" % (held, attacker.reopened))
        check(held == PER_ADDRESS, "one address holds %d connections, not %d" %
              (held, PER_ADDRESS))
        attacker.keep_up()
        check(plays(server.url, "127.0.0.3"),
              "while one address holds its share, a client from another gets nothing")
        attacker.close()
    finally:
        server.stop()


def group_idle(env):
    server = Server(env, "--speed", "4")
    try:
        host, port = server.url.split("//")[1].split("/")[0].rsplit(":", 1)
        target = (host, int(port))
        silent = [socket.create_connection(target, timeout=5) for _ in range(5)]
        endless = socket.create_connection(target, timeout=5)
        endless.sendall(b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n")
        busy = socket.create_connection(target, timeout=5)
        # A session over UDP: its connection sends nothing after the PLAY.
        player = Session(0, server.url, "udp")
        player.start()
        began = time.time()
        cseq = 1
        while time.time() - began < IDLE_SECONDS + 3:
            try:
                endless.send(b"X")  # a header line that never ends
            except OSError:
                pass  # closed, as it should be by now
            cseq += 1
            busy.sendall(b"OPTIONS * RTSP/1.0\r\nCSeq: %d\r\n\r\n" % cseq)
            check(busy.recv(4096).startswith(b"RTSP/1.0 200"), "a busy connection unanswered")
            # The busy connection's pace is the case: a request every 2.5 s
            # keeps a connection open past the idle time.
            time.sleep(2.5)

        def closed(s):
            s.settimeout(3)
            try:
                while True:
                    data = s.recv(4096)
                    if not data:
                        return True
            except socket.timeout:
                return False
            except OSError:
                return True

        check(all(closed(s) for s in silent), "a silent connection is open after %d s" %
              (IDLE_SECONDS + 3))
        check(closed(endless), "a request that never ends keeps its connection")
        busy.sendall(b"OPTIONS * RTSP/1.0\r\nCSeq: 99\r\n\r\n")
        check(busy.recv(4096).startswith(b"RTSP/1.0 200"), "a busy connection was closed")
        player.sock.setblocking(True)
        player.sock.settimeout(5)
        try:
            player.expect("GET_PARAMETER", player.base, [("Session", player.session)])
            alive = True
        except (OSError, RuntimeError):
            alive = False
        check(alive, "a connection with a session that sent nothing was closed")
        for s in silent + [endless, busy, player.sock]:
            s.close()
    finally:
        server.stop()


GROUPS = {"shares": group_shares, "idle": group_idle}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--lsan-suppressions", default=os.path.join(HERE, "lsan.supp"))
    parser.add_argument("group", choices=sorted(GROUPS))
    args = parser.parse_args()
    GROUPS[args.group](Env(args))
    return report()


if __name__ == "__main__":
    sys.exit(main())
