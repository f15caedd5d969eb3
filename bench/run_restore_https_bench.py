#!/usr/bin/env python3
"""1,000 agents restored over HTTPS (500 deleted: 1,500 PUTs), side by side
with `curl` sending the same 1,500 PUTs over one reused connection. The fake
management server speaks HTTP/1.1 with keep-alive over TLS and counts the
connections and TLS handshakes of each client. The database is the test
suite's fake Oracle client (build/tests/fake_oci) over SQLite.

Both clients trust the server's self-signed certificate through --cacert;
the passwords reach tarnwick through its environment variables.

usage: bench/run_restore_https_bench.py [--tarnwick build/tarnwick]
       [--fake-oci build/tests/fake_oci/full] [--agents 1000]"""
import argparse
import os
import resource
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.connections = 0
        self.handshakes = 0
        self.puts = 0

    def reset(self):
        with self.lock:
            self.connections = self.handshakes = self.puts = 0


COUNTS = Counts()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        with COUNTS.lock:
            COUNTS.connections += 1

    def reply(self, status, body=b"", kind="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def do_POST(self):
        self.read_body()
        self.reply(200, b"tok-bench")

    def do_GET(self):
        self.reply(200, b'[{"id":10,"name":"Payments"}]', "application/json")

    def do_PUT(self):
        self.read_body()
        with COUNTS.lock:
            COUNTS.puts += 1
        self.reply(200)


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, context):
        super().__init__(address, Handler)
        self.context = context

    def get_request(self):
        sock, address = self.socket.accept()
        tls = self.context.wrap_socket(sock, server_side=True)  # the handshake happens here
        with COUNTS.lock:
            COUNTS.handshakes += 1
        return tls, address


def make_certificate(work):
    key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return key, cert


def make_database(path, agents):
    now_ms = int(time.time() * 1000) - 60_000
    db = sqlite3.connect(path)
    db.executescript("""
        CREATE TABLE INSTANCE (INSTANCE_ID NUMBER, NAME VARCHAR2(255), ALIAS_NAME VARCHAR2(255), DELETED NUMBER,
                               APPLICATION_ID NUMBER);
        CREATE TABLE INSTANCE_HISTORY (NAME VARCHAR2(255), APPLICATION_ID NUMBER, REV NUMBER);
        CREATE TABLE REVINFO (REV_ID NUMBER, REV_TIMESTAMP NUMBER);""")
    for i in range(agents):
        name = "n%d" % (1000 + i)
        db.execute("INSERT INTO INSTANCE VALUES (?, ?, ?, ?, NULL)", (1000 + i, name, "a%d" % i, i % 2))
        db.execute("INSERT INTO INSTANCE_HISTORY VALUES (?, 10, ?), (?, NULL, ?)", (name, 2 * i + 1, name, 2 * i + 2))
        db.execute("INSERT INTO REVINFO VALUES (?, ?)", (2 * i + 2, now_ms))
    db.commit()
    db.close()


def timed(command, env=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if result.returncode != 0:
        sys.exit("%s failed (%d): %s" % (command[0], result.returncode, result.stderr.decode(errors="replace")))
    return wall, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarnwick", default="build/tarnwick")
    parser.add_argument("--fake-oci", default="build/tests/fake_oci/full")
    parser.add_argument("--agents", type=int, default=1000)
    options = parser.parse_args()
    tarnwick = os.path.abspath(options.tarnwick)

    with tempfile.TemporaryDirectory() as work:
        key, cert = make_certificate(work)
        database = os.path.join(work, "server.db")
        make_database(database, options.agents)

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = TlsServer(("127.0.0.1", 0), context)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = "https://127.0.0.1:%d" % server.server_address[1]

        rows = []
        env = dict(os.environ, LD_LIBRARY_PATH=os.path.abspath(options.fake_oci), TARNWICK_FAKE_OCI_DB=database,
                   TARNWICK_FAKE_OCI_LOG=os.path.join(work, "calls.log"), TARNWICK_ORACLE_PASSWORD="p",
                   TARNWICK_DUNMOOR_PASSWORD="pw")
        run = [tarnwick, "restore-agents", "--execute", "--hours", "1", "--oracle-host", "db", "--oracle-user", "u",
               "--oracle-service-name", "S", "--dunmoor-url", base, "--dunmoor-username", "admin",
               "--cacert", cert]
        COUNTS.reset()
        wall, cpu = timed(run, env)
        rows.append(("tarnwick restore-agents --execute", COUNTS.puts, wall, cpu, COUNTS.connections,
                     COUNTS.handshakes))

        config = os.path.join(work, "curl.conf")
        with open(config, "w") as out:
            for i in range(options.agents):
                if i % 2:
                    out.write('url = "%s/api/instances/%d"\n' % (base, 1000 + i))
                out.write('url = "%s/api/instances/%d"\n' % (base, 1000 + i))
        COUNTS.reset()
        wall, cpu = timed(["curl", "-s", "-o", "/dev/null", "--cacert", cert, "-X", "PUT",
                           "-H", "Authorization: Bearer tok-bench", "-H", "Content-Type: application/json",
                           "--data", '{"applicationId":10}', "-K", config])
        rows.append(("curl -K (one connection)", COUNTS.puts, wall, cpu, COUNTS.connections, COUNTS.handshakes))
        server.shutdown()

    print("| client | PUTs | wall s | CPU s | connections | TLS handshakes |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, puts, wall, cpu, connections, handshakes in rows:
        print("| %s | %d | %.2f | %.2f | %d | %d |" % (name, puts, wall, cpu, connections, handshakes))


if __name__ == "__main__":
    main()
