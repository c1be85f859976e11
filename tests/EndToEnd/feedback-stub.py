#!/usr/bin/env python3
# The feedback service as a stub on 127.0.0.1: answers every POST with {"ok":true} (or the status given as
# the second argument) and appends each body as one line to the file given as the first argument. Prints its
# port once it listens.
import http.server
import sys

bodies = sys.argv[1]
status = int(sys.argv[2]) if len(sys.argv) > 2 else 200


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with open(bodies, "ab") as out:
            out.write(body + b"\n")
        reply = b'{"ok":true}' if status == 200 else b'{"ok":false,"error":"unavailable"}'
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
