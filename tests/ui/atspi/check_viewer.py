#!/usr/bin/python3
"""Reads the viewer through the real accessibility bus, as a screen reader
does: the tool buttons' names, the text, and the selection that "Erstes",
"Letztes" and "Vor" make, with the events that announce it; then a jump by
number and a find, typed as a user would.

Run inside an X server and a session bus started there:
  xvfb-run -a dbus-run-session -- check_viewer.py VIEWER_ON_BUS WORK_DIR
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

# Waiting is bounded and asserts only what must hold: a busy machine makes
# the bus slow, never wrong.
PATIENCE = 120


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, condition):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        pump()
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    sys.exit(f"FAIL: waited in vain for {what}")


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def main():
    program, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    page = os.path.join(work, "seite.html")
    with open(page, "wb") as f:
        f.write("Grüße\r\nMünchen".encode("cp1252"))

    selections = []

    def on_selection(event):
        try:
            text = event.source.queryText()
            if text.getNSelections() > 0:
                start, end = text.getSelection(0)
                selections.append(text.getText(start, end))
        except Exception:  # the source may be gone by now
            pass

    pyatspi.Registry.registerEventListener(on_selection, "object:text-selection-changed")

    env = dict(os.environ, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    viewer = subprocess.Popen([program, page], env=env)
    try:
        app = wait_for("the viewer on the bus", lambda: find_app(os.path.basename(program)))
        buttons = {}
        for name in ("Beenden", "Erstes", "Zurück", "Vor", "Letztes"):
            buttons[name] = wait_for(
                f'a button named "{name}"',
                lambda n=name: next(
                    (node for node in walk(app) if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == n),
                    None,
                ),
            )
        view = wait_for(
            "the text",
            lambda: next((node for node in walk(app) if node.name == "Text" and "Text" in pyatspi.utils.listInterfaces(node)), None),
        )
        text = view.queryText()
        content = text.getText(0, -1)
        if content != "Grüße\nMünchen":
            sys.exit(f"FAIL: the bus reads the text as {content!r}")

        def selected():
            if text.getNSelections() == 0:
                return None
            return text.getSelection(0)

        for name, want, letter in (("Letztes", (7, 8), "ü"), ("Erstes", (2, 3), "ü"), ("Vor", (3, 4), "ß")):
            selections.clear()
            buttons[name].queryAction().doAction(0)
            got = wait_for(f"the selection after {name}", lambda w=want: selected() == w and selected())
            if text.getText(*got) != letter:
                sys.exit(f"FAIL: after {name} the bus reads {text.getText(*got)!r}")
            if text.caretOffset != want[1]:
                sys.exit(f"FAIL: after {name} the caret stands at {text.caretOffset}")
            # A screen reader hears of the selected match.
            wait_for(f"the announced selection after {name}", lambda w=letter: w in selections)

        # A number typed into the field and Return go to that place.
        field = wait_for(
            'the field named "Stelle"', lambda: next(
                (node for node in walk(app) if node.name == "Stelle" and "EditableText" in pyatspi.utils.listInterfaces(node)),
                None,
            ),
        )
        field.queryComponent().grabFocus()
        wait_for("the focus in the field", lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
        field.queryEditableText().setTextContents("3")
        pyatspi.Registry.generateKeyboardEvent(0xFF0D, None, pyatspi.KEY_SYM)  # Return
        wait_for("the selection after the jump", lambda: selected() == (7, 8))

        # F3 with nothing to find opens the find bar; a word, F3: the find
        # bar selects the place found, regardless of case.
        view.queryComponent().grabFocus()
        wait_for("the focus in the text", lambda: view.getState().contains(pyatspi.STATE_FOCUSED))
        pyatspi.Registry.generateKeyboardEvent(0xFFC0, None, pyatspi.KEY_SYM)  # F3
        find = wait_for(
            "the find bar",
            lambda: next(
                (
                    node
                    for node in walk(app)
                    if node.name == "Suchen:"
                    and node.getState().contains(pyatspi.STATE_SHOWING)
                    and "EditableText" in pyatspi.utils.listInterfaces(node)
                ),
                None,
            ),
        )
        find.queryEditableText().setTextContents("MÜN")
        pyatspi.Registry.generateKeyboardEvent(0xFFC0, None, pyatspi.KEY_SYM)
        wait_for("the place found", lambda: selected() == (6, 9))
        if text.getText(6, 9) != "Mün":
            sys.exit(f"FAIL: the find selects {text.getText(6, 9)!r}")

        buttons["Beenden"].queryAction().doAction(0)
        viewer.wait(timeout=PATIENCE)
    finally:
        if viewer.poll() is None:
            viewer.kill()
            viewer.wait()
    print("the viewer reads the same through the accessibility bus")


if __name__ == "__main__":
    main()
