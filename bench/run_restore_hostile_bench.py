#!/usr/bin/env python3
"""Peak RSS of a whole `tarnwick restore-agents` run against management
servers that misbehave: an endless body, a 1 GiB body, a gzip transfer-coding
bomb, and applications lists built to cost the most memory within the body
cap. Each run is a fresh process; its peak RSS comes from wait4(). The bound
to hold is 256 MiB whatever the server sends.

usage: bench/run_restore_hostile_bench.py [--tarnwick build/tarnwick]"""
import argparse
import os
import socket
import subprocess
import sys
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


def body(data):
    def send(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(data))
        conn.sendall(data)
    return send


def lists():
    """Applications lists just under the cap, each built to cost memory in
    its own way once decoded."""
    empty = b"[" + b",".join([b"{}"] * ((CAP - 2) // 3)) + b"]"
    million = b"[" + b",".join(b'{"id":%d,"name":"application-%07d"}' % (i, i) for i in range(1_000_000)) + b"]"
    long_name = b'[{"id":1,"name":"' + b"x" * (CAP - 32) + b'"}]'
    deep = b'[{"other":' + b"[" * ((CAP - 32) // 2) + b"]" * ((CAP - 32) // 2) + b"}]"
    return [("22 million empty objects (refused past 1,000,000)", body(empty)),
            ("1,000,000 applications with 19-byte names", body(million)),
            ("one 64 MiB name", body(long_name)),
            ("an ignored member nested 33 million deep", body(deep))]


class Server:
    def __init__(self, applications):
        self.applications = applications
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
            if line.startswith(b"POST"):
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\ntok-1")
            else:
                self.applications(conn)
        except OSError:
            pass
        finally:
            conn.close()


def run_case(tarnwick, name, applications):
    # wait4 on our own child gives its peak RSS alone.
    server = Server(applications)
    args = [tarnwick, "restore-agents", "--oracle-host", "db.invalid", "--oracle-port", "1521",
            "--oracle-user", "u", "--oracle-password", "p", "--oracle-service-name", "s",
            "--dunmoor-url", "http://127.0.0.1:%d" % server.port, "--dunmoor-username", "admin",
            "--dunmoor-password", "pw"]
    env = dict(os.environ, LD_LIBRARY_PATH="/nonexistent")
    err_path = "/tmp/tarnwick-hostile-%d.err" % os.getpid()
    with open(err_path, "wb") as err_file:
        child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=err_file, env=env)
        _, status, usage = os.wait4(child.pid, 0)
    with open(err_path, "rb") as f:
        err = f.read().decode(errors="replace").strip()
    os.unlink(err_path)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss / 1024, err


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tarnwick", default=os.path.join(os.path.dirname(__file__), "..", "build", "tarnwick"))
    options = parser.parse_args()
    cases = [("endless chunked body", endless), ("1 GiB body", one_gib), ("gzip transfer-coding bomb", gzip_bomb)]
    cases += lists()
    worst = 0.0
    print("%-52s %6s %10s  %s" % ("server answer", "status", "peak MiB", "error line"))
    for name, applications in cases:
        status, rss, err = run_case(options.tarnwick, name, applications)
        worst = max(worst, rss)
        print("%-52s %6d %10.1f  %s" % (name, status, rss, err[:140]))
    print("worst peak RSS: %.1f MiB (bound 256 MiB)" % worst)
    return 0 if worst < 256 else 1


if __name__ == "__main__":
    sys.exit(main())
