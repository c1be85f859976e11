#!/usr/bin/env python3
# The local model server of ollama-stub.py, also answering questions about the library and summing up selected
# notes, for trying Ask Notes and the notes summary by hand or from a script.
#
#   tests/EndToEnd/asknotes-stub.py [--port N] [--gap SECONDS] [--log FILE]
#
# Told apart by their system prompt, as the note passes are: a question about the library gets an answer that
# cites its first two sources as [1] and [2] by their titles, after two seconds of thought (so that what the
# question shows before the first words can be looked at) and streamed in small pieces `--gap` apart so that a
# half-written answer can be looked at; "answered" on standard output tells that its last piece went out; a summary gets the JSON object the summarizer asks for, each item tied
# to a note the request carries. The note passes are ollama-stub.py's own. Every request is appended to the log
# as one JSON line, so a word that never left the machine is in no line of it.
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


def answer(text):
    titles = re.findall(r'<source n="\d+" title="([^"]*)"', text)
    first = titles[0] if titles else "your notes"
    second = titles[1] if len(titles) > 1 else first
    return "\n\n".join([
        "Each value has one owner, and the value is dropped when its owner goes out of scope [1].",
        "A reference borrows a value without taking ownership of it; the borrow checker makes sure every "
        "reference stays valid [2].",
        "So the pages \u201c%s\u201d and \u201c%s\u201d say the same thing from two sides [1][2]." % (first, second),
    ])


def summary(text):
    notes = re.findall(r'<note id="([^"]*)" title="([^"]*)"', text)
    refs = [ref for ref, _ in notes] or ["n1"]
    return {
        "summary": "These %d notes explain how Rust keeps memory safe without a garbage collector." % len(notes),
        "keyPoints": [{"text": "The notes cover %s." % title, "note": ref} for ref, title in notes],
        "actions": [{"text": "Try the examples of the first note.", "owner": "Ferris", "note": refs[0]}],
        "questions": [{"text": "When does a value move rather than copy?", "note": refs[-1]}],
        "people": [{"name": "Ferris", "role": "the reader", "note": refs[0]}],
    }


class Handler(base.Handler):
    def chat(self, req):
        system, user = base.prompts(req)
        model = req.get("model", base.MODELS[0])
        if system.startswith("You answer questions about the user's own notes"):
            time.sleep(2)
            self.stream(model, answer(user), self.server.gap)
            print("answered", flush=True)
            return None
        if system.startswith("You summarize notes the person selected"):
            return self.stream(model, json.dumps(summary(user)), self.server.gap)
        return super().chat(req)


if __name__ == "__main__":
    sys.exit(base.main(Handler, gap=0.05, log="asknotes-stub.log"))
