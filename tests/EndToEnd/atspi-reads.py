#!/usr/bin/env python3
# What a screen reader finds in one of the application's windows, for the scripts that drive it by keyboard
# alone and want to know what the window shows without reading its pixels. Run with Debian's own Python (it
# holds python3-pyatspi), on a session bus with the accessibility bus and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
#
#   atspi-reads.py shows WINDOW TEXT [SECONDS]  a shown element of the window titled WINDOW is named TEXT, or its
#                                               name or text holds it, within SECONDS (10); else what was shown
#   atspi-reads.py focus WINDOW [SECONDS]       prints the name of the window's element that has the keyboard
#   atspi-reads.py press WINDOW NAME [SECONDS]  presses the window's shown element named NAME, as a screen
#                                               reader's user does, within SECONDS (10)
#   atspi-reads.py text WINDOW NAME [SECONDS]   prints the whole text of the window's shown element named NAME
#   atspi-reads.py enabled WINDOW NAME          the window's shown element named NAME takes input (else exits 1)
#   atspi-reads.py where WINDOW TEXT [SECONDS]  prints "X Y W H", the screen's box of each of the window's shown
#                                               elements whose name holds TEXT, a line each
#   atspi-reads.py follow FILE                  until ended, adds to FILE the name of each element taking the
#                                               keyboard: a popup's too, which no window lists
import sys
import time

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)


def shown(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def window(title):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or not app.name or "velt" not in app.name.lower():
            continue
        for each in app:
            try:
                if each is not None and each.name == title and shown(each):
                    return each
            except Exception:
                pass
    return None


def words(node):
    found = [node.name or ""]
    try:
        text = node.queryText()
        found.append(text.getText(0, text.characterCount))
    except Exception:
        pass
    return found


def first_shown(title, matches):
    """The first shown element of the window titled `title` that `matches`, or None (also without the window)."""
    root = window(title)
    if root is None:
        return None
    for node in walk(root):
        if shown(node) and matches(node):
            return node
    return None


def poll(seconds, look):
    end = time.time() + seconds
    while True:
        result = look()
        if result is not None or time.time() >= end:
            return result
        time.sleep(0.4)


def follow(path):
    def taken(event):
        if not event.detail1:
            return
        try:
            name = event.source.name or ""
        except Exception:
            name = ""
        with open(path, "a") as out:
            out.write(name.replace("\n", " ") + "\n")

    pyatspi.Registry.registerEventListener(taken, "object:state-changed:focused")
    pyatspi.Registry.start()
    return 0


def main():
    what, title = sys.argv[1], sys.argv[2]
    if what == "follow":
        return follow(title)
    if what == "shows":
        text = sys.argv[3]
        seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 10

        def look():
            return first_shown(title, lambda node: any(text in each for each in words(node)))

        if poll(seconds, look) is not None:
            return 0
        root = window(title)
        if root is None:
            print("no window titled %r was shown" % title)
        else:
            heard = [w for n in walk(root) if shown(n) for w in words(n) if w.strip()]
            print("shown instead: %s" % sorted(set(heard)))
        return 1
    if what == "focus":
        seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 5

        def look():
            root = window(title)
            if root is None:
                return None
            for node in walk(root):
                try:
                    if node.getState().contains(pyatspi.STATE_FOCUSED) and node.name:
                        return node.name
                except Exception:
                    pass
            return None

        print(poll(seconds, look) or "")
        return 0
    if what == "press":
        name = sys.argv[3]
        seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 10

        def pressed(node):
            if node.name != name:
                return False
            try:
                action = node.queryAction()
                return action.nActions > 0 and action.doAction(0)
            except Exception:
                return False

        def look():
            return first_shown(title, pressed)

        if poll(seconds, look):
            return 0
        print("nothing shown named %r could be pressed" % name)
        return 1
    if what in ("text", "enabled"):
        name = sys.argv[3]
        seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 10
        node = poll(seconds, lambda: first_shown(title, lambda each: each.name == name))
        if node is None:
            print("nothing shown named %r" % name)
            return 1
        if what == "enabled":
            return 0 if node.getState().contains(pyatspi.STATE_SENSITIVE) else 1
        text = node.queryText()
        print(text.getText(0, text.characterCount))
        return 0
    if what == "where":
        text = sys.argv[3]
        seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 10
        def look():
            root = window(title)
            found = [n for n in walk(root) if shown(n) and text in (n.name or "")] if root else []
            return found or None

        nodes = poll(seconds, look)
        if nodes is None:
            print("nothing shown named %r" % text)
            return 1
        for node in nodes:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print("%d %d %d %d" % (box.x, box.y, box.width, box.height))
        return 0
    print("unknown request %r" % what)
    return 2


if __name__ == "__main__":
    sys.exit(main())
