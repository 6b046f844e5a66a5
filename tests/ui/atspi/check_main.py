#!/usr/bin/python3
"""Reads the main window through the real accessibility bus, as a screen
reader does: the file table and both entry lists by their labels, the
transfer buttons by what they do, and a viewer that, once closed, is no
longer in the tree.

Run inside an X server and a session bus started there:
  xvfb-run -a dbus-run-session -- check_main.py MAIN_ON_BUS WORK_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_viewer import find_app, pyatspi, wait_for, walk  # noqa: E402


def named(app, role, name):
    return next((node for node in walk(app) if node.getRole() == role and node.name == name), None)


def main():
    program, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    page = os.path.join(work, "seite.html")
    with open(page, "wb") as f:
        f.write("Grüße".encode("cp1252"))
    env = dict(os.environ, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    window = subprocess.Popen([program, page], env=env)
    try:
        # The application object names the program "veradiroz".
        app = wait_for("the window on the bus", lambda: find_app("veradiroz"))
        for role, name in ((pyatspi.ROLE_TABLE, "Dateien"), (pyatspi.ROLE_LIST, "Ersetzen"),
                           (pyatspi.ROLE_LIST, "Standard"),
                           (pyatspi.ROLE_PUSH_BUTTON, "Alle Standard-Einträge hinzufügen")):
            wait_for(f'"{name}" on the bus', lambda r=role, n=name: named(app, r, n))
        for node in walk(app):
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name in ("+", ">", ">>", "-", "- -"):
                sys.exit(f"FAIL: a button is read as {node.name!r}")

        def viewers():
            return [node.name for node in walk(app) if node.name.startswith("Betrachter")]

        show = wait_for("the button Anzeigen", lambda: named(app, pyatspi.ROLE_PUSH_BUTTON, "Anzeigen"))
        wait_for("the file listed", lambda: show.getState().contains(pyatspi.STATE_ENABLED))
        show.queryAction().doAction(0)
        wait_for("the viewer", viewers)
        close = wait_for("the viewer's Beenden", lambda: named(app, pyatspi.ROLE_PUSH_BUTTON, "Beenden"))
        close.queryAction().doAction(0)
        wait_for("the closed viewer to leave the tree", lambda: not viewers())
        exit_button = wait_for("Schließen", lambda: named(app, pyatspi.ROLE_PUSH_BUTTON, "Schließen"))
        exit_button.queryAction().doAction(0)
        window.wait(timeout=120)
    finally:
        if window.poll() is None:
            window.kill()
            window.wait()
    print("the main window reads by its labels through the accessibility bus")


if __name__ == "__main__":
    main()
