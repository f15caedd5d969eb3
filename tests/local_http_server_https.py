#!/usr/bin/env python3
"""Runs a test program with an HTTPS server beside it whose certificate is
self-signed, made afresh here and trusted by nobody: `openssl s_server` on
127.0.0.1. The program finds it through TARNWICK_TEST_UNTRUSTED_HTTPS_URL.
The Windows suite uses this under Wine, where the test server of the suite
speaks plain HTTP only.

usage: local_http_server_https.py PROGRAM [ARGS...]"""
import os
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    with tempfile.TemporaryDirectory() as work:
        key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        port = free_port()
        server = subprocess.Popen(["openssl", "s_server", "-accept", "127.0.0.1:%d" % port, "-cert", cert,
                                   "-key", key, "-www", "-quiet"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 10
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if time.monotonic() > deadline or server.poll() is not None:
                        sys.exit("openssl s_server did not start")
                    time.sleep(0.05)
            env = dict(os.environ, TARNWICK_TEST_UNTRUSTED_HTTPS_URL="https://127.0.0.1:%d" % port)
            return subprocess.call(sys.argv[1:], env=env)
        finally:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
