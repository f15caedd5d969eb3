#!/usr/bin/env python3
"""Peak RSS of a whole `tarnwick restore-agents` run against management
servers that misbehave: an endless body, a 1 GiB body, a gzip transfer-coding
bomb, and applications lists built to cost the most memory within the body
cap. Each run is a fresh process; its peak RSS comes from wait4(). The bound
to hold is 256 MiB whatever the server sends.

usage: bench/run_restore_hostile_bench.py [--tarnwick build/tarnwick]"""
import argparse
import os
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import zlib

MIB = 1 << 20
CAP = 64 * MIB


def chunk(data):
    return b"%x\r\n" % len(data) + data + b"\r\n"


def endless(conn):
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
    block = chunk(b"[" * 65536)
    while True:
        conn.sendall(block)


def one_gib(conn):
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % (1 << 30))
    block = b" " * MIB
    for _ in range(1024):
        conn.sendall(block)


def gzip_bomb(conn):
    # 2 GiB of spaces in about 2 MB of gzip, sent as a transfer coding.
    squeeze = zlib.compressobj(9, zlib.DEFLATED, 31)
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: gzip, chunked\r\n\r\n")
    conn.sendall(chunk(squeeze.compress(b"[")))
    block = b" " * MIB
    for _ in range(2048):
        data = squeeze.compress(block)
        if data:
            conn.sendall(chunk(data))
    conn.sendall(chunk(squeeze.compress(b"]") + squeeze.flush()) + b"0\r\n\r\n")


def body(make):
    def send(conn):
        data = make()
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(data))
        conn.sendall(data)
    return send


def lists():
    """Applications lists just under the cap, each built to cost memory in
    its own way once decoded; made when served."""
    half = (CAP - 32) // 2
    return [("22 million empty objects (refused past 1,000,000)",
             body(lambda: b"[" + b",".join([b"{}"] * ((CAP - 2) // 3)) + b"]")),
            ("1,000,000 applications with 19-byte names",
             body(lambda: b"[" + b",".join(b'{"id":%d,"name":"application-%07d"}' % (i, i)
                                           for i in range(1_000_000)) + b"]")),
            ("one 64 MiB name", body(lambda: b'[{"id":1,"name":"' + b"x" * (CAP - 32) + b'"}]')),
            ("an ignored member nested 33 million deep",
             body(lambda: b'[{"other":' + b"[" * half + b"]" * half + b"}]"))]


class Server:
    def __init__(self, applications, login=None):
        self.applications = applications
        self.login = login
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            conn, _ = self.sock.accept()
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                data = conn.recv(65536)
                if not data:
                    return
                head += data
            line = head.split(b"\r\n", 1)[0]
            if line.startswith(b"POST") and self.login:
                self.login(conn)
            elif line.startswith(b"POST"):
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\ntok-1")
            else:
                self.applications(conn)
        except OSError:
            pass
        finally:
            conn.close()


def run_case(tarnwick, applications, address_space=None, login=None):
    """Exit status, peak RSS in MiB and the error line of one run. GNU time
    starts tarnwick, so the peak is tarnwick's own, not this script's."""
    server = Server(applications, login)
    args = [tarnwick, "restore-agents", "--oracle-host", "db.invalid", "--oracle-port", "1521",
            "--oracle-user", "u", "--oracle-password", "p", "--oracle-service-name", "s",
            "--dunmoor-url", "http://127.0.0.1:%d" % server.port, "--dunmoor-username", "admin",
            "--dunmoor-password", "pw"]
    # No Oracle client on the library path: a run that gets past the
    # applications ends at the database, which is all this needs.
    env = dict(os.environ, LD_LIBRARY_PATH="/nonexistent")
    with tempfile.NamedTemporaryFile() as report:
        limit = None
        if address_space:
            limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        child = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + args, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=limit)
        peak_kib = int(open(report.name).read().split()[-1])
    return child.returncode, peak_kib / 1024, child.stderr.decode(errors="replace").strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tarnwick", default=os.path.join(os.path.dirname(__file__), "..", "build", "tarnwick"))
    options = parser.parse_args()
    cases = [("endless chunked body", endless), ("1 GiB body", one_gib), ("gzip transfer-coding bomb", gzip_bomb)]
    cases += lists()
    worst = 0.0
    print("%-52s %6s %10s  %s" % ("server answer", "status", "peak MiB", "error line"))
    for name, applications in cases:
        status, rss, err = run_case(options.tarnwick, applications)
        worst = max(worst, rss)
        print("%-52s %6d %10.1f  %s" % (name, status, rss, err[:140]))
    # The login's answer is the token: it is read no further than 16 KiB.
    for name, login in [("login: endless chunked body", endless), ("login: 1 GiB body", one_gib),
                        ("login: 63 MiB token", body(lambda: b"t" * (CAP - MIB)))]:
        status, rss, err = run_case(options.tarnwick, None, login=login)
        worst_login = rss
        worst = max(worst, rss)
        print("%-52s %6d %10.1f  %s" % (name, status, rss, err[:140]))
        if worst_login >= 128:
            print("login answer passed the 128 MiB bound")
            return 1
    print("worst peak RSS: %.1f MiB (bound 256 MiB; 128 MiB for the login)" % worst)
    # Under a tight address-space limit (ulimit -v) the run still ends with
    # its failure line, not an abort.
    status, rss, err = run_case(options.tarnwick, endless, 96 * MIB)
    print("%-52s %6d %10.1f  %s" % ("endless body under ulimit -v 96 MiB", status, rss, err[:140]))
    return 0 if worst < 256 else 1


if __name__ == "__main__":
    sys.exit(main())
