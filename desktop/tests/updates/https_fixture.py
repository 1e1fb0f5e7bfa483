#!/usr/bin/env python3
"""A release host for update tests: HTTPS on 127.0.0.1 at a port the system
picks, with a self-signed certificate made for this run.

Serves the files below --root; a file "redirects.json" there maps request
paths to addresses answered with "302 Found". Every request is appended to
--log as "METHOD PATH STATUS". When ready it writes --ready as JSON:
{"port": N, "authority": "<certificate path>"}. Runs until killed.
"""

import argparse
import http.server
import json
import os
import ssl
import subprocess
import sys


def make_certificate(folder):
    cert = os.path.join(folder, "authority.pem")
    key = os.path.join(folder, "authority-key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def handler_for(root, log_path):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = self.path.split("?", 1)[0]
            redirects = {}
            redirects_file = os.path.join(root, "redirects.json")
            if os.path.exists(redirects_file):
                with open(redirects_file) as f:
                    redirects = json.load(f)
            if path in redirects:
                self.answer(302, b"", {"Location": redirects[path]})
                return
            file = os.path.normpath(os.path.join(root, path.lstrip("/")))
            if not file.startswith(root + os.sep) or not os.path.isfile(file):
                self.answer(404, b"not found")
                return
            with open(file, "rb") as f:
                self.answer(200, f.read())

        def answer(self, status, body, headers=None):
            with open(log_path, "a") as log:
                log.write(f"{self.command} {self.path} {status}\n")
            self.send_response(status)
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    cert, key = make_certificate(os.path.dirname(os.path.realpath(args.ready)))

    class Server(http.server.ThreadingHTTPServer):
        # A client that refuses the certificate ends its connection
        # mid-handshake: that is a test's point, not a fault of the host.
        def handle_error(self, request, client_address):
            with open(args.log, "a") as log:
                log.write(f"connection from {client_address[0]} failed\n")

    server = Server(("127.0.0.1", 0), handler_for(root, args.log))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    temporary = args.ready + ".part"
    with open(temporary, "w") as f:
        json.dump({"port": server.server_address[1], "authority": cert}, f)
    os.rename(temporary, args.ready)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
