#!/usr/bin/env python3
# A slow local model server on 127.0.0.1 for trying the AI panel by hand: it answers a meeting note's passes.
#
#   tests/EndToEnd/ollama-stub.py [--port N] [--gap SECONDS] [--log FILE]
#                                 [--pull-seconds S] [--pull-bytes N] [--pull-break-at FRACTION]
#                                 [--models NAME,NAME…]
#
# Speaks the local model server's wire: "api/version" answers, "api/tags" lists the models the catalog
# recommends, "api/generate" loads one, "api/chat" streams one JSON object per line (or answers with one
# object when the request says "stream": false). "api/pull" streams a model's download over
# `--pull-seconds`, a progress line every tenth of a second; a pull broken off (by `--pull-break-at`, once, or
# by the client) carries on from its bytes the next time, as the real server does, and a finished model joins
# the list (`--models` names the models it starts with; empty for a server that has none yet). Like the real
# server it also speaks the OpenAI-compatible wire under "v1/" ("models", "chat/completions"), for a service
# set up by its address; that wire wants a bearer key and answers 401 without one. The three pass exchanges are told apart by their
# system prompt (the subject, the clean-up, the advice); each answer is built from the page the request
# carries, so what the clean version's sources and the advice's quotes name is really on the page, and
# streams in small pieces `--gap` apart so that a half-finished pass can be looked at. Every request is
# appended to the log as one JSON line.
import argparse
import json
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODELS = ["gemma4:12b", "qwen3.5:9b"]


def page_of(text):
    """The page a pass message carries, or the note a subject message carries."""
    for tag in ("page", "note[^>]*"):
        m = re.search(r"<%s>\n(.*?)\n</%s>" % (tag, tag.split("[")[0]), text, re.S)
        if m:
            return m.group(1)
    m = re.search(r"<section [^>]*>\n(.*?)\n</section>", text, re.S)
    return m.group(1) if m else text


def sections(page, with_headings=False):
    """(heading, raw lines) in page order; lines before the first heading sit under "". With `with_headings`
    the heading line leads its lines, as a model quotes it among the lines a clean section rewrites."""
    out = [("", [])]
    for line in page.splitlines():
        if not line.strip() or line.strip() == "---":
            continue
        m = re.match(r"#{1,6}\s+(.*)", line)
        if m:
            out.append((m.group(1).strip(), [line] if with_headings else []))
        else:
            out[-1][1].append(line)
    return [(h, ls) for h, ls in out if h or ls]


def sentence(line):
    s = re.sub(r"^\s*(?:[-*+]\s+(?:\[[ xX]\]\s+)?|\d+[.)]\s+)", "", line).strip()
    if not s:
        return s
    s = s[0].upper() + s[1:]
    return s if s[-1] in ".?!:" else s + "."


def clean_up(page):
    polished = []
    for heading, lines in sections(page, with_headings=True):
        title = heading.title() if heading else "Summary"
        body = "\n".join("- " + sentence(l) for l in lines if sentence(l) and not l.lstrip().startswith("#"))
        polished.append({"heading": title, "markdown": body or "(nothing yet)", "source": lines})
    return {"polished": polished}


ACTION = re.compile(r"\b(will|to send|to book|to draft|action|todo|follow up)\b", re.I)
OWNER = re.compile(r"^\s*(?:[-*+]\s+(?:\[[ xX]\]\s+)?)?([A-Z][a-z]+)\s+(?:will|to)\b")
DUE = re.compile(r"\b(by [A-Z][a-z]+day|by \w+ \d+|next week|tomorrow|on [A-Z][a-z]+day)\b")


def advice(page):
    lines = [l for _, ls in sections(page) for l in ls]
    points = []
    for l in lines:
        quote = re.sub(r"^\s*(?:[-*+]\s+(?:\[[ xX]\]\s+)?)", "", l).strip()
        if ACTION.search(l):
            p = {"kind": "action", "source": "note", "text": sentence(l).rstrip("."), "quote": quote}
            if OWNER.match(l):
                p["owner"] = OWNER.match(l).group(1)
            if DUE.search(l):
                p["due"] = DUE.search(l).group(1).removeprefix("by ").removeprefix("on ")
            points.append(p)
        elif "?" in l:
            points.append({"kind": "question", "source": "note", "text": sentence(l), "quote": quote})
    first = lines[0] if lines else ""
    points.append({"kind": "gap", "source": "note", "text": "No decision is recorded for the budget.",
                   "quote": re.sub(r"^\s*[-*+]\s+", "", first).strip()})
    points.append({"kind": "question", "source": "suggestion", "text": "Who signs off on the final budget?",
                   "quote": re.sub(r"^\s*[-*+]\s+", "", first).strip()})
    points.append({"kind": "question", "source": "suggestion", "text": "When is the next review meeting?",
                   "quote": re.sub(r"^\s*[-*+]\s+", "", first).strip()})
    has_owner = all("owner" in p for p in points if p["kind"] == "action")
    has_due = all("due" in p for p in points if p["kind"] == "action")
    return {
        "read": "A project meeting about the spring launch: who attended, what was decided and who does what next.",
        "mode": "meeting",
        "checklist": [
            {"item": "Attendees listed", "present": any("attend" in h.lower() for h, _ in sections(page)),
             "note": "The page names who was there."},
            {"item": "Decisions recorded", "present": any("decid" in l.lower() for l in lines),
             "note": "One decision is written down."},
            {"item": "Every next step has an owner", "present": has_owner, "note": "Each action names a person."},
            {"item": "Every next step has a date", "present": has_due, "note": "Some actions have no date."},
        ],
        "points": points,
        "entities": [],
    }


def subject(page):
    return {"read": "A project meeting about the spring launch.", "mode": "meeting"}


def prompts(req):
    """A chat request's system prompt, by which the stubs tell the work apart, and its last message."""
    messages = req.get("messages", [])
    system = next((m["content"] for m in messages if m.get("role") == "system"), "")
    return system, messages[-1]["content"] if messages else ""


def json_lines(obj):
    """The same answer as JSON Lines, for a request that did not ask for one object."""
    out = []
    for key, value in obj.items():
        if key == "polished":
            out += [json.dumps(s) for s in value]
        elif key == "points":
            out += [json.dumps({"point": p}) for p in value]
        elif key == "checklist":
            out += [json.dumps({"checklist": {"item": c["item"], "state": "done" if c["present"] else "missing",
                                              "note": c["note"]}}) for c in value]
        elif key != "entities":
            out.append(json.dumps({key: value}))
    return "\n".join(out) + "\n"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "stub"

    def log_message(self, *args):
        pass

    def record(self, body):
        with self.server.log_lock, open(self.server.log, "a") as f:
            f.write(json.dumps({"at": time.time(), "method": self.command, "path": self.path,
                                "body": body.decode("utf-8", "replace")}) + "\n")

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(n) if n else b""
        self.record(data)
        return data

    def send_json(self, obj, status=200):
        data = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.body()
        if self.path.startswith("/api/tags"):
            self.send_json({"models": [{"name": m, "model": m, "modified_at": "2026-01-01T00:00:00Z", "size": 7600000000,
                                        "digest": "0" * 64, "details": {"format": "gguf", "family": "gemma",
                                                                        "parameter_size": "12B",
                                                                        "quantization_level": "Q4_K_M"}}
                                       for m in MODELS]})
        elif self.path.startswith("/v1/models"):
            if not self.bearer():
                return self.send_json({"error": {"message": "missing API key"}}, 401)
            self.send_json({"object": "list", "data": [{"id": m, "object": "model", "owned_by": "stub"} for m in MODELS]})
        elif self.path.startswith("/api/version"):
            self.send_json({"version": "0.13.0"})
        elif self.path == "/":
            data = b"Ollama is running"
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        else:
            self.send_json({"error": "not found"}, 404)

    def do_POST(self):
        raw = self.body()
        try:
            req = json.loads(raw or b"{}")
        except ValueError:
            return self.send_json({"error": "invalid JSON"}, 400)
        if self.path.startswith("/api/generate"):
            return self.send_json({"model": req.get("model", ""), "created_at": "2026-01-01T00:00:00Z",
                                   "response": "", "done": True, "done_reason": "load"})
        if self.path.startswith("/api/pull"):
            return self.pull(req.get("model") or req.get("name") or "")
        if self.path.startswith("/v1/chat/completions"):
            return self.completion(req)
        if not self.path.startswith("/api/chat"):
            return self.send_json({"error": "not found"}, 404)
        self.chat(req)

    def bearer(self):
        auth = self.headers.get("Authorization") or ""
        return auth.startswith("Bearer ") and len(auth) > len("Bearer ")

    def completion(self, req):
        """An OpenAI-compatible answer: one object, or server-sent events when the request streams."""
        if not self.bearer():
            return self.send_json({"error": {"message": "missing API key"}}, 401)
        model = req.get("model", "")
        if model not in MODELS:
            return self.send_json({"error": {"message": "model not found", "code": "model_not_found"}}, 404)
        if not req.get("stream"):
            return self.send_json({"id": "stub", "object": "chat.completion", "model": model,
                                   "choices": [{"index": 0, "finish_reason": "stop",
                                                "message": {"role": "assistant", "content": "OK"}}]})
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        try:
            for data in (json.dumps({"id": "stub", "object": "chat.completion.chunk", "model": model,
                                     "choices": [{"index": 0, "delta": {"role": "assistant", "content": "ok"}}]}),
                         "[DONE]"):
                event = ("data: %s\n\n" % data).encode()
                self.wfile.write(b"%x\r\n%s\r\n" % (len(event), event))
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def start_lines(self):
        """The head of a reply that streams one JSON object per line."""
        self.send_response(200)
        self.send_header("Content-Type", "application/x-ndjson")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

    def line(self, obj):
        """One line of such a reply, as its own chunk, sent at once."""
        data = (json.dumps(obj) + "\n").encode()
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def pull(self, model):
        """Streams a paced download of `model`, starting from what an earlier pull of it left."""
        server = self.server
        total = server.pull_bytes
        digest = "sha256:" + (model.encode().hex() * 64)[:64]
        self.start_lines()
        chunk = self.line
        try:
            chunk({"status": "pulling manifest"})
            steps = max(1, int(server.pull_seconds / 0.1))
            done = server.pulled.get(model, 0)
            while done < total:
                done = min(total, done + total // steps + 1)
                with server.log_lock:
                    server.pulled[model] = done
                chunk({"status": "pulling " + digest[7:19], "digest": digest, "total": total, "completed": done})
                if server.pull_break_at is not None and done >= total * server.pull_break_at:
                    server.pull_break_at = None
                    self.close_connection = True
                    return  # no last chunk: the client sees the body break off
                time.sleep(server.pull_seconds / steps)
            for status in ("verifying sha256 digest", "writing manifest", "success"):
                chunk({"status": status})
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            with server.log_lock:
                if model not in MODELS:
                    MODELS.append(model)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def chat(self, req):
        """Streams the answer to one chat request; a stub built on this one answers more system prompts."""
        system, user = prompts(req)
        page = page_of(user)
        if system.startswith("You read notes"):
            answer = subject(page)
        elif system.startswith("Inside Velt you keep a clean version"):
            answer = clean_up(page)
        elif system.startswith("You are the note-taking partner"):
            answer = advice(page)
        else:
            answer = None
        if answer is None:
            text = "ok"
        elif "format" in req:
            text = json.dumps(answer)
        else:
            text = json_lines(answer)
        if req.get("stream") is False:
            # One object for the whole answer, as the setup's test question asks for.
            return self.send_json({"model": req.get("model", MODELS[0]), "created_at": "2026-01-01T00:00:00Z",
                                   "message": {"role": "assistant", "content": text}, "done": True,
                                   "done_reason": "stop"})
        self.stream(req.get("model", MODELS[0]), text, self.server.gap if answer is not None else 0)

    def stream(self, model, text, gap):
        self.start_lines()
        chunk = self.line
        try:
            step = 24
            for i in range(0, len(text), step):
                chunk({"model": model, "created_at": "2026-01-01T00:00:00Z",
                       "message": {"role": "assistant", "content": text[i:i + step]}, "done": False})
                time.sleep(gap)
            chunk({"model": model, "created_at": "2026-01-01T00:00:01Z",
                   "message": {"role": "assistant", "content": ""}, "done": True, "done_reason": "stop",
                   "total_duration": 1200000000, "eval_count": len(text) // 4})
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass


def main(handler=Handler, gap=0.15, log="ollama-stub.log"):
    """Serves `handler` (a stub built on this one passes its own) on the port the command line names."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=11434)
    ap.add_argument("--gap", type=float, default=gap)
    ap.add_argument("--log", default=log)
    ap.add_argument("--pull-seconds", type=float, default=20.0)
    ap.add_argument("--pull-bytes", type=int, default=3400000000)
    ap.add_argument("--pull-break-at", type=float, default=None)
    ap.add_argument("--models", default=None)
    a = ap.parse_args()
    if a.models is not None:
        MODELS[:] = [m for m in a.models.split(",") if m]
    server = ThreadingHTTPServer(("127.0.0.1", a.port), handler)
    server.gap, server.log, server.log_lock = a.gap, a.log, threading.Lock()
    server.pull_seconds, server.pull_bytes, server.pull_break_at = a.pull_seconds, a.pull_bytes, a.pull_break_at
    server.pulled = {}
    print("listening on http://127.0.0.1:%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
