#!/usr/bin/env python3
# The local model server of ollama-stub.py, also standing in for every host research and links reach, for
# trying research and links by hand or from a script with the application's research hosts pointed here.
#
#   tests/EndToEnd/research-stub.py [--port N] [--gap SECONDS] [--log FILE]
#
# The search service ("/search") finds three pages about whatever it is asked, a profile for a "LinkedIn"
# search and an investor-relations site for one that asks for it; each of research's searches takes
# three seconds, so that "Searching the web…" can be seen. The SEC's company list knows one registrant, Acme
# Robotics Inc. (ACME), whose submissions list a 10-K and a 10-Q. The model writes a research report from
# the results it is given (a company's sections, named after the subject asked about), and its advice on a
# page names the company and the attendees as its entities.
# Every request is appended to the log as one JSON line (method, path and body; never a header, so never a
# key), so an unchanged log shows that nothing more left the machine.
import importlib.util
import json
import os
import re
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("ollama_stub", os.path.join(here, "ollama-stub.py"))
base = importlib.util.module_from_spec(spec)
spec.loader.exec_module(base)

CIK = 1234567
SOURCES = [
    ("Acme Robotics - Warehouse robots", "https://acme-robotics.example/about"),
    ("Acme Robotics raises Series C", "https://news.example/acme-robotics-series-c"),
    ("Acme Robotics opens Austin plant", "https://news.example/acme-robotics-austin"),
]
SECTIONS = ["Overview", "What they do", "Size and revenue", "Leadership", "Recent news",
            "Security posture and tech-stack signals", "Relevance and suggested talking points"]


def hit(title, url, content):
    return {"title": title, "url": url, "content": content, "score": 0.9}


def search(query):
    if "LinkedIn" in query:
        return [hit("Jane Doe - VP Operations - Acme Robotics | LinkedIn", "https://www.linkedin.com/in/jane-doe",
                    "Jane Doe. VP Operations at Acme Robotics.")]
    if "investor relations" in query.lower():
        return [hit("Acme Robotics Investor Relations", "https://ir.acme-robotics.example/",
                    "Investor relations for Acme Robotics Inc.")]
    return [hit(t, u, "Acme Robotics builds warehouse robots.") for t, u in SOURCES]


def report(user):
    # The subject the research names, written up as a company whatever kind it was asked as: a subject
    # researched as the wrong kind fails its reply check, as a real model's company report would.
    found = re.search(r"<subject>(.*?)</subject>", user, re.S)
    name = found.group(1).strip() if found else "Acme Robotics"
    lines = ["## Research: " + name]
    for section in SECTIONS:
        lines += ["### " + section, "%s builds warehouse robots [1]." % name]
    lines.append("### Sources")
    lines += ["- [%s](%s) \u2014 what it supports" % (t, u) for t, u in SOURCES]
    return "\n".join(lines) + "\n"


def advice(page):
    answer = base.advice(page)
    answer["entities"] = [
        {"kind": "company", "name": "Acme Robotics", "quote": "Acme Robotics"},
        {"kind": "person", "name": "Jane Doe", "company": "Acme Robotics", "quote": "Jane Doe"},
    ]
    return answer


class Handler(base.Handler):
    def chat(self, req):
        system, user = base.prompts(req)
        if system.startswith("You research"):
            return self.stream(req.get("model", base.MODELS[0]), report(user), self.server.gap)
        if system.startswith("You are the note-taking partner"):
            answer = advice(base.page_of(user))
            if "format" in req:
                text = json.dumps(answer)
            else:
                text = base.json_lines(answer) + "".join(json.dumps({"entity": e}) + "\n" for e in answer["entities"])
            return self.stream(req.get("model", base.MODELS[0]), text, self.server.gap)
        return super().chat(req)

    def do_HEAD(self):
        self.body()
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/files/company_tickers.json":
            self.body()
            return self.send_json({"0": {"cik_str": CIK, "ticker": "ACME", "title": "Acme Robotics Inc."}})
        if path == "/submissions/CIK%010d.json" % CIK:
            self.body()
            return self.send_json({"cik": str(CIK), "name": "Acme Robotics Inc.", "filings": {"recent": {
                "form": ["10-Q", "10-K"], "filingDate": ["2026-11-05", "2026-03-01"],
                "accessionNumber": ["0001234567-26-000020", "0001234567-26-000010"],
                "primaryDocument": ["acme-10q.htm", "acme-10k.htm"], "items": ["", ""]}}})
        return super().do_GET()

    def do_POST(self):
        if self.path.split("?")[0] != "/search":
            return super().do_POST()
        try:
            query = json.loads(self.body() or b"{}").get("query", "")
        except ValueError:
            return self.send_json({"error": "invalid JSON"}, 400)
        if "LinkedIn" not in query and "investor" not in query.lower():
            time.sleep(3.0)
        self.send_json({"query": query, "answer": None, "results": search(query), "response_time": 0.4})


if __name__ == "__main__":
    sys.exit(base.main(Handler, gap=0.05, log="research-stub.log"))
