#!/usr/bin/env python3
"""A small HTTPS server for the download tests, on 127.0.0.1 only.

usage: https_server.py CERT KEY ROUTES_JSON PORT_FILE [RECORD_DIR]

Serves the routes of ROUTES_JSON, read anew at every request: path (with query) ->
{"status": 200, "type": "text/plain", "body": "...", "file": "path", "disposition": "...",
 "redirect": "URL", "stall": true, "huge": BYTES, "chunked": true}. An unknown path is a 404.
A POST is answered the same way (an unknown path with 200 "received") and, with RECORD_DIR,
recorded there as N.json, numbered from 1 in the order the requests were read whole:
{"path", "headers": [[name, value], ...], "body": the bytes as Latin-1 text}.
Writes the port it listens on to PORT_FILE once it accepts connections.
"""
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time

CERT, KEY, ROUTES, PORT_FILE = sys.argv[1:5]
RECORD_DIR = sys.argv[5] if len(sys.argv) > 5 else None
RECORDED = [0]
RECORD_LOCK = threading.Lock()


def record(path, headers, body):
    with RECORD_LOCK:
        RECORDED[0] += 1
        name = os.path.join(RECORD_DIR, "%d.json" % RECORDED[0])
        with open(name + ".part", "w", encoding="utf-8") as f:
            json.dump({"path": path, "headers": headers, "body": body.decode("latin-1")}, f)
        os.rename(name + ".part", name)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(ROUTES, encoding="utf-8") as f:
            route = json.load(f).get(self.path)
        if route is None:
            route = {"status": 404, "type": "text/html", "body": "<p>not found</p>"}
        if route.get("stall"):
            time.sleep(3600)
            return
        self.send_response(route.get("status", 200))
        if "redirect" in route:
            self.send_header("Location", route["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_header("Content-Type", route.get("type", "text/plain"))
        if "disposition" in route:
            self.send_header("Content-Disposition", route["disposition"])
        if "huge" in route:
            self.send_huge(route["huge"], route.get("chunked", False))
            return
        if "file" in route:
            with open(route["file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode("utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if RECORD_DIR:
            record(self.path, [[k, v] for k, v in self.headers.items()], body)
        with open(ROUTES, encoding="utf-8") as f:
            route = json.load(f).get(self.path) or {"body": "received"}
        answer = route.get("body", "").encode("utf-8")
        self.send_response(route.get("status", 200))
        self.send_header("Content-Type", route.get("type", "text/plain"))
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def send_huge(self, size, chunked):
        block = b"x" * (1 << 20)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        sent = 0
        try:
            while sent < size:
                piece = block[: min(len(block), size - sent)]
                if chunked:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                else:
                    self.wfile.write(piece)
                sent += len(piece)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    temporary = PORT_FILE + ".part"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(temporary, PORT_FILE)
    server.serve_forever()


if __name__ == "__main__":
    main()
