#!/usr/bin/env python3
# The local model server of ollama-stub.py, also answering the work during and after a call, for trying the
# call questions, the recording summary and the follow-up draft by hand or from a script.
#
#   tests/EndToEnd/followthrough-stub.py [--port N] [--gap SECONDS] [--log FILE]
#
# Told apart by their system prompt, as the note passes are: the call questions (four, from the transcript's
# last lines), the recording summary (an overview, next steps found in what was said, and a gap for each
# element of a <methodology> the transcript never names; the steps are also looked for in the note) and the
# follow-up draft (the SUBJECT/BODY form). The note passes are ollama-stub.py's own. Every request is appended
# to the log as one JSON line, so an empty log shows that nothing left the machine.
import importlib.util
import json
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("ollama_stub", os.path.join(here, "ollama-stub.py"))
base = importlib.util.module_from_spec(spec)
spec.loader.exec_module(base)

STEP = re.compile(r"\b(?P<owner>[A-Z][a-z]+)\s+will\s+(?P<what>[^.?!]*?)(?:\s+by\s+(?P<due>[A-Z][a-z]+day))?[.?!]")


def tagged(text, tag):
    m = re.search(r"<%s[^>]*>\n?(.*?)\n?</%s>" % (tag, tag), text, re.S)
    return m.group(1) if m else ""


def spoken(text):
    """The transcript's lines without their speaker and clock stamp, in order."""
    body = tagged(text, "transcript") or tagged(text, "transcript-summaries")
    out = []
    for line in body.splitlines():
        line = re.sub(r"^\s*(?:\[[0-9:]+\]\s*)?(?:\*\*)?(?:You|Them)(?:\*\*)?:\s*", "", line).strip()
        if line:
            out.append(line)
    return out


def questions(text):
    lines = spoken(text) or ["the notes so far"]
    asks = ["What is the budget for this?", "Who else needs to sign off?", "When do you need it live?",
            "What would make this a success for you?"]
    out = []
    for i, ask in enumerate(asks):
        out.append({"text": ask, "quote": lines[-1 - i % len(lines)]})
    return {"questions": out}


def summary(text):
    said = " ".join(spoken(text))
    # Speech recognition seldom keeps a name's capital: the steps are found in the notes as well.
    noted = " ".join(line.strip() for line in tagged(text, "note").splitlines() if line.strip())
    steps = []
    for m in STEP.finditer(noted + " " + said):
        step = {"text": m.group("what")[0].upper() + m.group("what")[1:] + ".", "owner": m.group("owner")}
        if m.group("due"):
            step["due"] = m.group("due")
        steps.append(step)
    gaps = []
    meth = re.search(r'<methodology name="[^"]*" elements="([^"]*)"/>', text)
    if meth:
        for element in [e.strip() for e in meth.group(1).split(",") if e.strip()]:
            if element.lower() not in said.lower():
                gaps.append({"element": element, "text": "Nobody said anything about %s yet." % element.lower()})
    # One short line whatever was heard, so that what follows it stands in the same place every time.
    overview = "A call about a pilot, %d lines long." % len(spoken(text))
    return {"overview": overview, "nextSteps": steps, "gaps": gaps}


def follow_up(text):
    return "\n".join([
        "SUBJECT: Thanks for today's call",
        "BODY:",
        "Hi all,",
        "",
        "Thank you for the time today.",
        "",
        "Decisions:",
        "- We start with a pilot.",
        "",
        "Action items:",
        "- Dana — send the pricing (by Friday)",
        "",
        "Next meeting:",
        "To be confirmed",
        "",
        "Open questions:",
        "- Who signs off on the budget?",
        "",
        "Best regards,",
    ])


class Handler(base.Handler):
    def chat(self, req):
        system, user = base.prompts(req)
        model = req.get("model", base.MODELS[0])
        if system.startswith("You help someone during a live meeting"):
            return self.stream(model, json.dumps(questions(user)), self.server.gap)
        if system.startswith("You read the transcript of a meeting"):
            return self.stream(model, json.dumps(summary(user)), self.server.gap)
        if system.startswith("You write follow-up emails"):
            return self.stream(model, follow_up(user), self.server.gap)
        return super().chat(req)


if __name__ == "__main__":
    sys.exit(base.main(Handler, gap=0.05, log="followthrough-stub.log"))
